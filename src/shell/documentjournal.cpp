#include "shell/documentjournal.h"

#include "documents/documentcommands.h"
#include "documents/textfilereader.h"
#include "platform/prompter.h"
#include "recovery/journalfolder.h"
#include "recovery/recoveryjournal.h"
#include "recovery/recoveryscan.h"
#include "shell/frmeditor.h"
#include "textarea/textarea.h"

#include <QDir>
#include <QFile>

#include <sys/stat.h>

namespace {

const QString OpenError =
    QStringLiteral("Error encountered while trying to open file, please retry.");
const QString OpenErrorTitle = QStringLiteral("Text Editor");

// The document's file as the caption names it; only an absolute name is a file on disk (the
// others are Untitled and the guide).
DocumentOrigin originOf(frmEditor &editor)
{
    DocumentOrigin origin;
    origin.name = editor.caption();
    if (origin.name.startsWith(DocumentCommands::CaptionPrefix))
        origin.name.remove(0, DocumentCommands::CaptionPrefix.size());
    origin.format = editor.documents().format();
    if (!QDir::isAbsolutePath(origin.name))
        return origin;
    origin.path = origin.name;
    struct stat st {};
    if (::stat(QFile::encodeName(origin.path).constData(), &st) == 0 && S_ISREG(st.st_mode)) {
        origin.fileKnown = true;
        origin.fileSize = qint64(st.st_size);
        origin.fileModifiedNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    }
    return origin;
}

} // namespace

DocumentJournal::DocumentJournal(frmEditor &editor, const QString &folder)
    : m_editor(editor), m_folder(folder.isEmpty() ? JournalFolder::defaultPath() : folder),
      m_journal(new RecoveryJournal(
          m_folder, [&editor] { return editor.txtEdit().content(); },
          [&editor] { return originOf(editor); }, this))
{
    TextArea &area = editor.txtEdit();
    connect(&area, &TextArea::contentsChanged, m_journal, &RecoveryJournal::noteChange);
    connect(&area, &TextArea::modificationChanged, m_journal, &RecoveryJournal::noteModified);
    connect(&area, &TextArea::loaded, m_journal, &RecoveryJournal::noteLoaded);
}

DocumentJournal::~DocumentJournal() = default;

void DocumentJournal::discard()
{
    m_journal->discard();
}

void DocumentJournal::keepForRecovery()
{
    m_journal->keep();
}

void DocumentJournal::offerRecovery()
{
    const std::shared_ptr<JournalFolder> folder = JournalFolder::open(m_folder, false);
    if (!folder)
        return;
    const RecoveryScan scan(folder, TextFileReader::defaultSizeLimit());
    Prompter &prompter = *m_editor.services().prompter;
    int setAside = 0;
    bool refusedShown = false;
    for (const QString &name : scan.endedJournals()) {
        if (m_journal->isKept())
            return;
        RecoveryScan::Candidate candidate;
        switch (scan.load(name, &candidate)) {
        case RecoveryScan::Outcome::Nothing:
            continue;
        case RecoveryScan::Outcome::SetAside:
        case RecoveryScan::Outcome::Newer:
            ++setAside;
            continue;
        case RecoveryScan::Outcome::TooLarge:
            // As an oversized file is refused when opened.
            if (!refusedShown)
                prompter.msgBox(OpenError, MsgBox::Exclamation, OpenErrorTitle);
            refusedShown = true;
            continue;
        case RecoveryScan::Outcome::Offer:
            break;
        }
        const int answer = prompter.msgBox(RecoveryScan::question(candidate, setAside),
                                           MsgBox::YesNo | MsgBox::Question);
        setAside = 0;
        // Ended while the question was up: nobody answered it.
        if (m_journal->isKept())
            return;
        if (answer == MsgBox::No) {
            scan.decline(candidate);
            continue;
        }
        if (answer != MsgBox::Yes)
            continue;
        const DocumentOrigin &origin = candidate.contents.header.origin;
        m_editor.documents().restoreRecovered(origin.name.isEmpty() ? QStringLiteral("Untitled")
                                                                    : origin.name,
                                              candidate.contents.text, origin.format);
        m_journal->adopt(origin, candidate.fileName, candidate.contents.damaged);
        m_editor.txtEdit().setModified(true);
        return;
    }
}
