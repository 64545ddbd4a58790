// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/documentjournal.h"

#include "documents/documentcommands.h"
#include "documents/localfilename.h"
#include "documents/savebackup.h"
#include "documents/textfilereader.h"
#include "platform/appinfo.h"
#include "platform/prompter.h"
#include "recovery/journalfolder.h"
#include "recovery/journalrecords.h"
#include "recovery/recoveryjournal.h"
#include "shell/frmeditor.h"
#include "textarea/textarea.h"

#include <QDateTime>
#include <QDir>
#include <QLocale>
#include <QTimer>

#include <vector>

namespace {

const QString OpenError =
    QStringLiteral("Error encountered while trying to open file, please retry.");
const QString OpenErrorTitle = QStringLiteral("Text Editor");

// What the list of several journals offers for each.
enum ListAnswer { Recover = 0, Keep = 1, Discard = 2 };

// The document as the caption names it, and the file it is held from: the journal of such a
// document records the file's identity and then only the edits.
DocumentOrigin originOf(frmEditor &editor)
{
    // The held file counts only while the caption still names it. Otherwise an absolute name gives
    // a path without an identity, and a name such as "Untitled" gives neither.
    DocumentOrigin origin;
    origin.name = editor.caption();
    if (origin.name.startsWith(DocumentCommands::CaptionPrefix))
        origin.name.remove(0, DocumentCommands::CaptionPrefix.size());
    origin.format = editor.documents().format();
    const QString &held = editor.documents().heldFile();
    if (!held.isEmpty() && held == origin.name) {
        origin.path = held;
        origin.file = editor.documents().heldIdentity();
    } else if (QDir::isAbsolutePath(origin.name)) {
        origin.path = origin.name;
    }
    return origin;
}

} // namespace

DocumentJournal::DocumentJournal(frmEditor &editor, const QString &folder)
    : m_editor(editor), m_folder(folder.isEmpty() ? JournalFolder::defaultPath() : folder),
      m_journal(new RecoveryJournal(
          m_folder, [&editor] { return editor.txtEdit().content(); },
          [&editor] { return originOf(editor); }, this)),
      m_sizeLimit(TextFileReader::defaultSizeLimit())
{
    TextArea &area = editor.txtEdit();
    connect(&area, &TextArea::contentsChanged, m_journal, &RecoveryJournal::noteChange);
    connect(&area, &TextArea::modificationChanged, m_journal, &RecoveryJournal::noteModified);
    connect(&area, &TextArea::loaded, m_journal, &RecoveryJournal::noteLoaded);
    connect(&area, &TextArea::unsavedTextRestored, m_journal, &RecoveryJournal::noteUnsavedText);
    // A save marks the journal before it puts the file in place: a start after a crash then
    // knows the text saved, and asks nothing of it.
    editor.documents().setSaveNotice([this] { return m_journal->saveNotice(); });
    // Found while typing, it is said once the flush that found it is over; never while the
    // program ends.
    connect(m_journal, &RecoveryJournal::unavailable, this, [this](const QString &reason) {
        QTimer::singleShot(0, this, [this, reason] { sayUnavailable(reason); });
    });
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

void DocumentJournal::sayUnavailable(const QString &reason)
{
    if (m_unavailableSaid || m_journal->isKept())
        return;
    // Set before the box opens, so a second report arriving while it is up does not open another.
    m_unavailableSaid = true;
    // The three values go into one arg call, which fills them in a single pass; a folder name that
    // contains "%2" is therefore shown as it is.
    m_editor.services().prompter->msgBox(
        tr("Unsaved changes cannot be kept for recovery in %1: %2.\n\nIf %3 ends before the text "
           "is saved, the unsaved changes will be lost.")
            .arg(QDir::toNativeSeparators(m_folder), reason, AppInfo::Title),
        MsgBox::Exclamation);
}

void DocumentJournal::putBackInterruptedSaves()
{
    Prompter &prompter = *m_editor.services().prompter;
    const QList<SaveBackup::Leftover> leftovers = SaveBackup::leftovers();
    if (leftovers.isEmpty())
        return;
    // A save that got as far as marking its journal wrote the file whole: its backup goes.
    QList<JournalRecords::SavedFile> saved;
    if (const std::shared_ptr<JournalFolder> folder = JournalFolder::open(m_folder, false))
        saved = RecoveryScan(folder, m_sizeLimit).completedSaves();
    for (const SaveBackup::Leftover &leftover : leftovers) {
        if (m_journal->isKept())
            return;
        if (std::any_of(saved.cbegin(), saved.cend(), [&](const JournalRecords::SavedFile &s) {
                return s.path == leftover.filePath;
            })) {
            SaveBackup::drop(leftover);
            continue;
        }
        const QString file = LocalFileName::displayed(leftover.filePath);
        const QString backup =
            QDir::toNativeSeparators(LocalFileName::displayed(leftover.backupPath));
        const int answer = prompter.msgBox(
            tr("%1 ended while it was saving \"%2\" over itself, and the file may be left "
               "half-written. A copy of what it held before that save was kept.\n\nPut that "
               "back?")
                .arg(AppInfo::Title, file),
            MsgBox::YesNo | MsgBox::Question);
        if (m_journal->isKept())
            return;
        if (answer != MsgBox::Yes) {
            SaveBackup::keepLeftover(leftover);
            prompter.msgBox(tr("The file is left as it is. The copy of what it held before is "
                               "kept in:\n\n%1")
                                .arg(backup),
                            MsgBox::Exclamation);
            continue;
        }
        QString error;
        if (!SaveBackup::putBack(leftover, &error)) {
            SaveBackup::keepLeftover(leftover);
            prompter.msgBox(tr("\"%1\" could not be put back (%2). The copy of what it held "
                               "before is kept in:\n\n%3")
                                .arg(file, error, backup),
                            MsgBox::Exclamation);
        }
    }
}

void DocumentJournal::offerRecovery()
{
    // A save over the file itself that a crash or a power cut broke off comes first: the text
    // offered after may be that file's.
    putBackInterruptedSaves();
    const QString unavailable = JournalFolder::unavailableReason(m_folder);
    if (!unavailable.isEmpty())
        sayUnavailable(unavailable);
    const std::shared_ptr<JournalFolder> folder = JournalFolder::open(m_folder, false);
    if (!folder)
        return;
    const RecoveryScan scan(folder, m_sizeLimit);
    Findings found;
    if (!examineEndedRuns(scan, found))
        return;
    if (found.offers.empty())
        tellOfTheRest(scan, found.notes);
    else if (found.offers.size() == 1)
        askOfOne(scan, found.offers.front(), found.notes);
    else
        askOfEach(scan, found.offers, found.notes);
}

bool DocumentJournal::examineEndedRuns(const RecoveryScan &scan, Findings &found)
{
    Prompter &prompter = *m_editor.services().prompter;
    RecoveryScan::Notes &notes = found.notes;
    bool refusedShown = false;
    for (const QString &name : scan.endedJournals()) {
        if (m_journal->isKept())
            return false;
        RecoveryScan::Candidate candidate;
        // The text first offered is the one most likely wanted: its file is read while the
        // rest are examined and the question is up.
        switch (scan.examine(name, &candidate, found.offers.empty())) {
        case RecoveryScan::Outcome::Nothing:
            continue;
        case RecoveryScan::Outcome::SetAside:
            notes.setAsideFiles << QDir::toNativeSeparators(scan.setAsidePath(name));
            ++notes.setAside;
            continue;
        case RecoveryScan::Outcome::Newer:
            ++notes.setAside;
            continue;
        case RecoveryScan::Outcome::ReadFailed:
            ++notes.readFailed;
            continue;
        case RecoveryScan::Outcome::TooLarge:
        case RecoveryScan::Outcome::NoMemory: // left for a later start
            // As an oversized file is refused when opened.
            if (!refusedShown)
                prompter.msgBox(OpenError, MsgBox::Exclamation, OpenErrorTitle);
            refusedShown = true;
            continue;
        case RecoveryScan::Outcome::FileChanged:
            notes.changed << RecoveryScan::documentName(candidate);
            continue;
        case RecoveryScan::Outcome::FileUnreadable:
            notes.unreadable << RecoveryScan::documentName(candidate);
            notes.unreadableJournals << candidate.fileName;
            continue;
        case RecoveryScan::Outcome::Offer:
            found.offers.push_back(std::move(candidate));
            break;
        }
    }
    return true;
}

void DocumentJournal::tellOfTheRest(const RecoveryScan &scan, const RecoveryScan::Notes &notes)
{
    Prompter &prompter = *m_editor.services().prompter;
    if (!notes.unreadable.isEmpty()) {
        // A file on a disk that is not there now may come back; one deleted never will.
        const int answer = prompter.msgBox(RecoveryScan::keepQuestion(notes),
                                           MsgBox::YesNo | MsgBox::Question | MsgBox::Unasked);
        if (!m_journal->isKept() && answer == MsgBox::No) {
            for (const QString &name : std::as_const(notes.unreadableJournals))
                scan.setAside(name);
        }
    } else if (notes.needNotice()) {
        prompter.msgBox(RecoveryScan::notice(notes), MsgBox::Exclamation);
    }
}

void DocumentJournal::askOfOne(const RecoveryScan &scan, RecoveryScan::Candidate &offer,
                               const RecoveryScan::Notes &notes)
{
    const int answer = m_editor.services().prompter->msgBox(
        RecoveryScan::question(offer, notes), MsgBox::YesNo | MsgBox::Question | MsgBox::Unasked);
    // Ended while the question was up: nobody answered it.
    if (m_journal->isKept())
        return;
    if (answer == MsgBox::No)
        scan.decline(offer);
    else if (answer == MsgBox::Yes)
        recover(scan, offer);
}

void DocumentJournal::askOfEach(const RecoveryScan &scan,
                                std::vector<RecoveryScan::Candidate> &offers,
                                const RecoveryScan::Notes &notes)
{
    ChoiceList question;
    question.text = RecoveryScan::listQuestion(notes);
    question.columns = {tr("Text"), tr("Size"), tr("Last changed")};
    const QLocale locale;
    for (const RecoveryScan::Candidate &offer : offers) {
        question.rows << QStringList{
            RecoveryScan::documentName(offer),
            offer.contents.size == 1
                ? tr("1 character")
                : tr("%1 characters").arg(locale.toString(qint64(offer.contents.size))),
            locale.toString(QDateTime::fromMSecsSinceEpoch(offer.modifiedMs),
                            QLocale::ShortFormat)};
        question.initial << (question.initial.isEmpty() ? Recover : Keep);
    }
    question.answers = {tr("Recover"), tr("Keep for later"), tr("Discard")};
    question.single = Recover;
    question.displaced = Keep;
    question.allCaption = tr("Discard All");
    question.allAnswer = Discard;
    question.unasked = true;
    const QList<int> answers = m_editor.services().prompter->chooseEach(question);
    if (m_journal->isKept() || answers.size() != qsizetype(offers.size()))
        return;
    RecoveryScan::Candidate *chosen = nullptr;
    for (std::size_t i = 0; i < offers.size(); ++i) {
        if (answers[qsizetype(i)] == Discard)
            scan.decline(offers[i]);
        else if (answers[qsizetype(i)] == Recover && !chosen)
            chosen = &offers[i];
    }
    if (chosen)
        recover(scan, *chosen);
}

void DocumentJournal::recover(const RecoveryScan &scan, RecoveryScan::Candidate &candidate)
{
    Prompter &prompter = *m_editor.services().prompter;
    RecoveryScan::Notes notes;
    switch (scan.load(candidate)) {
    case RecoveryScan::Outcome::Offer:
        break;
    case RecoveryScan::Outcome::TooLarge:
    case RecoveryScan::Outcome::NoMemory: // the journal stays for a later start
        prompter.msgBox(OpenError, MsgBox::Exclamation, OpenErrorTitle);
        return;
    case RecoveryScan::Outcome::FileChanged:
        notes.changed << RecoveryScan::documentName(candidate);
        prompter.msgBox(RecoveryScan::notice(notes), MsgBox::Exclamation);
        return;
    case RecoveryScan::Outcome::FileUnreadable:
        notes.unreadable << RecoveryScan::documentName(candidate);
        prompter.msgBox(RecoveryScan::notice(notes), MsgBox::Exclamation);
        return;
    case RecoveryScan::Outcome::ReadFailed:
        ++notes.readFailed;
        prompter.msgBox(RecoveryScan::notice(notes), MsgBox::Exclamation);
        return;
    case RecoveryScan::Outcome::SetAside:
        notes.setAside = 1;
        notes.setAsideFiles << QDir::toNativeSeparators(scan.setAsidePath(candidate.fileName));
        prompter.msgBox(RecoveryScan::notice(notes), MsgBox::Exclamation);
        return;
    default:
        return;
    }
    const JournalContents &contents = candidate.contents;
    const DocumentOrigin &origin = contents.header.origin;
    // The file's own text, saved in place as such, where the journal stood on the file its name
    // names and the text came back whole.
    const bool fileText = origin.path == origin.name && !contents.partialBase && !contents.damaged;
    m_editor.documents().restoreRecovered(RecoveryScan::documentName(candidate), contents.text,
                                          origin.format, fileText ? origin.file : FileIdentity(),
                                          candidate.fileChanged);
    if (contents.partialBase) {
        // Only the beginning of its base is there: this run's journal starts from a copy of the
        // text as recovered, and the old one is set aside once that is written.
        m_journal->replaceWhenWritten(candidate.fileName, origin);
        m_editor.txtEdit().setModified(true);
        return;
    }
    JournalAdoption adoption;
    adoption.fileName = candidate.fileName;
    // One cut short or damaged is set aside, once what was read of it is this run's.
    const bool spoilt = contents.damaged || contents.cutShort;
    adoption.inPlace = !spoilt && contents.version == JournalRecords::Version;
    adoption.damaged = spoilt;
    adoption.recordsStart = contents.recordsStart;
    adoption.intactEnd = contents.intactEnd;
    adoption.origin = origin;
    adoption.fileBased = contents.base == JournalContents::Base::File;
    m_journal->adopt(adoption);
    m_editor.txtEdit().setModified(true);
}
