// SPDX-License-Identifier: GPL-3.0-or-later
#include "documents/documentcommands.h"

#include "documents/documenthost.h"
#include "documents/filelookup.h"

#include "documents/localfilename.h"
#include "documents/readmelocator.h"
#include "documents/saveerror.h"
#include "documents/textencoder.h"
#include "documents/textfilewriter.h"
#include "files/systemcalls.h"
#include "longwork/longtask.h"
#include "platform/appinfo.h"
#include "platform/filedialog.h"
#include "platform/prompter.h"
#include "platform/services.h"
#include "platform/textprinter.h"
#include "textarea/textarea.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QWidget>

#include <cerrno>
#include <new>
#include <optional>
#include <variant>

#include <sys/stat.h>

namespace {

const QString OpenError =
    QStringLiteral("Error encountered while trying to open file, please retry.");
const QString SaveError =
    QStringLiteral("Error occurred while trying to close file, please retry.");
const QString OverwriteQuestion = QStringLiteral("Overwrite existing file?");
const QString OtherChangeQuestion =
    QStringLiteral("The file has been changed by another program. Overwrite the other "
                   "program's changes?");
const QString ReloadQuestion =
    QStringLiteral("The file has been changed by another program. Reload it?");
const QString ReloadDroppingQuestion = QStringLiteral(
    "The file has been changed by another program. Reload it and drop your unsaved changes?");
const QString DeletedNotice = QStringLiteral(
    "The file has been deleted by another program. Its text is still here, unsaved.");
const QString DiscardQuestion = QStringLiteral("Save changes to the current document?");
const QString LostQuestion = QStringLiteral(
    "%1 characters of the document could not be read back from the file they were read from: "
    "another program has changed or cut short that file since it was opened. Save the document "
    "as \"%2\" with those characters written as \uFFFD?");
const QString PrintError = QStringLiteral("The document could not be printed.");
const QString OpenErrorTitle = QStringLiteral("Text Editor");
const QString Untitled = QStringLiteral("Untitled");
const QString ReadMeName = QStringLiteral("Readme File");
const QString PrintFont = QStringLiteral("Arial");

constexpr int OverwriteCode = MsgBox::YesNo | MsgBox::Question | MsgBox::DefaultButton2; // 292
constexpr int DiscardCode = MsgBox::YesNoCancel | MsgBox::Question;

// Set while the commands are in the middle of something with the file.
class BusyScope {
public:
    explicit BusyScope(bool &busy) : m_busy(busy), m_was(busy) { m_busy = true; }
    ~BusyScope() { m_busy = m_was; }
    BusyScope(const BusyScope &) = delete;
    BusyScope &operator=(const BusyScope &) = delete;

private:
    bool &m_busy;
    bool m_was;
};

} // namespace

const QString DocumentCommands::CaptionPrefix = QStringLiteral("Tarvik Text Editor: ");
const QString DocumentCommands::FileChangedNotice = QStringLiteral(
    "The file \"%1\" was changed by another program while it was open here. The parts of it "
    "that had not been read yet can no longer be shown: they are marked with \uFFFD, and the "
    "document cannot be saved over that file while it holds them; Save As writes it to another "
    "file, with them as \uFFFD. Open the file again to see what it holds now.");

const QString DocumentCommands::TextFilter =
    QStringLiteral("All Files (*.*)|*.*|Text Files (*.txt)|*.txt|Batch Files (*.bat)|*.bat");
const QString DocumentCommands::WebFilter =
    QStringLiteral("All Files (*.*)|*.*|HTML Files (*.html)|*.html|HTM Files (*.htm)|*.htm|");

DocumentCommands::DocumentCommands(DocumentHost &editor)
    : m_editor(editor),
      m_readMeFolders(ReadMeLocator::folders(QCoreApplication::applicationDirPath())),
      m_sizeLimit(TextFileReader::NoLimit),
      m_held([this](const QString &path) { fileChangedUnderText(path); }), m_tasks(editor.txtEdit())
{}

void DocumentCommands::fileChangedUnderText(const QString &path)
{
    m_editor.services().prompter->msgBox(FileChangedNotice.arg(path), MsgBox::Exclamation);
}

DocumentCommands::~DocumentCommands() = default;

void DocumentCommands::setCaptionName(const QString &name)
{
    m_editor.setCaption(CaptionPrefix + name);
    // The file the window now holds is where the next file dialog starts.
    if (QDir::isAbsolutePath(name))
        m_editor.services().fileDialog->setFileName(name);
    m_held.follow(name);
}

bool DocumentCommands::confirmDiscard()
{
    m_recoveryDropped = false;
    if (m_tasks.isReading())
        return true; // the text shown is the file's as read, and the one there was given up
    // No question in the middle of a save, nor a half-written file: the window closes (or asks)
    // once the save is over.
    QWidget *window = m_editor.txtEdit().widget()->window();
    if (m_tasks.deferUntilFree(window, [window] { window->close(); }))
        return false;
    // Text whose file another program deleted is held nowhere else: as good as unsaved.
    const bool fileGone =
        !m_held.file().isEmpty() && m_editor.caption() == CaptionPrefix + m_held.file() &&
        m_held.state(FileChangeWatch::Depth::Quick) == FileChangeWatch::State::Deleted;
    if (!m_editor.txtEdit().isModified() && !fileGone)
        return true;
    switch (m_editor.services().prompter->msgBox(DiscardQuestion, DiscardCode)) {
    case MsgBox::Yes:
        return save();
    case MsgBox::No:
        dropRecovery();
        return true;
    default:
        return false;
    }
}

void DocumentCommands::restoreRecovered(const QString &name, const Text &text,
                                        const TextFormat &format, const FileIdentity &file,
                                        bool changedSince)
{
    m_editor.txtEdit().loadContent(text);
    m_held.holdRecovered(name, file, format);
    m_currentFileName = name;
    setCaptionName(name);
    // Told of already: the window coming back does not ask again, but a save over it does.
    if (changedSince &&
        m_held.state(FileChangeWatch::Depth::Quick) != FileChangeWatch::State::Unchanged)
        m_held.watch().markReported();
}

void DocumentCommands::newDocument()
{
    if (!confirmDiscard())
        return;
    m_editor.txtEdit().loadText(QString());
    m_held.release();
    m_currentFileName = Untitled;
    setCaptionName(m_currentFileName);
}

void DocumentCommands::openChosen(const QString &filter)
{
    if (!confirmDiscard())
        return;
    const QString name = m_editor.services().fileDialog->showOpen(filter, FilterIndex);
    if (name.isEmpty())
        return;
    m_currentFileName = name;
    LoadTextFile(name);
}

void DocumentCommands::open()
{
    openChosen(TextFilter);
}

void DocumentCommands::openFile(const QString &path)
{
    if (!confirmDiscard())
        return;
    m_currentFileName = path;
    if (isNewFile(path)) {
        // As other editors do: the file is made by the first save.
        m_editor.txtEdit().loadText(QString());
        m_held.release();
        setCaptionName(path);
        return;
    }
    LoadTextFile(path);
}

bool DocumentCommands::isNewFile(const QString &path)
{
    struct stat st {};
    if (SystemCalls::stat(LocalFileName::encode(path).constData(), &st) == 0 || errno != ENOENT)
        return false;
    const QString folder = QFileInfo(path).path();
    return SystemCalls::stat(LocalFileName::encode(folder).constData(), &st) == 0 &&
           S_ISDIR(st.st_mode);
}

void DocumentCommands::openDropped(const QString &path)
{
    if (!confirmDiscard())
        return;
    m_currentFileName = path;
    LoadTextFile(path);
}

void DocumentCommands::viewWebpage()
{
    openChosen(WebFilter);
}

QString DocumentCommands::captionFile() const
{
    const QString caption = m_editor.caption();
    if (!caption.startsWith(CaptionPrefix))
        return QString();
    const QString name = caption.sliced(CaptionPrefix.size());
    return QDir::isAbsolutePath(name) ? name : QString();
}

bool DocumentCommands::save()
{
    const QString file = captionFile();
    if (file.isEmpty())
        return saveAs();
    m_currentFileName = file;
    return SaveTextFile(file, Overwrite::HeldFileSilently);
}

bool DocumentCommands::saveAs()
{
    const QString name = m_editor.services().fileDialog->showSave(TextFilter, FilterIndex);
    if (name.isEmpty())
        return false;
    m_currentFileName = name;
    return SaveTextFile(name);
}

void DocumentCommands::print()
{
    QString error;
    const Text text = m_editor.txtEdit().content();
    Text::SpanReader reader(text);
    if (m_editor.services().printer->printText([&reader] { return reader.next(); }, PrintFont,
                                               &error))
        return;
    m_editor.services().prompter->msgBox(
        error.isEmpty() ? PrintError : PrintError + QStringLiteral("\n\n") + error,
        MsgBox::Exclamation);
}

void DocumentCommands::exitProgram()
{
    if (confirmDiscard())
        m_editor.endProgram();
}

void DocumentCommands::readMe()
{
    if (!confirmDiscard())
        return;
    m_editor.txtEdit().loadText(QString());
    m_held.release();

    const QString path = ReadMeLocator::find(m_readMeFolders);
    const TextFileReader::TextResult read =
        path.isEmpty() ? TextFileReader::TextResult() : TextFileReader::readText(path, m_sizeLimit);
    if (!read.ok) {
        m_editor.services().prompter->msgBox(OpenError, MsgBox::Exclamation, AppInfo::Title);
        return;
    }
    m_editor.txtEdit().loadContent(read.decoded.text);
    m_held.release(read.decoded.format);
    m_currentFileName = ReadMeName;
    setCaptionName(m_currentFileName);
}

void DocumentCommands::openHistoryEntry(int index)
{
    // Element 0 is the separator, which names no file.
    if (index < 1 || index > m_history.count())
        return;
    const QString name = m_history.at(index - 1);
    if (holdsUnchanged(name))
        return; // open already: nothing would be read, so nothing is dropped either
    if (!confirmDiscard())
        return;
    m_currentFileName = name;
    LoadTextFile(name);
}

bool DocumentCommands::deferUntilFree(QObject *context, std::function<void()> command)
{
    return m_tasks.deferUntilFree(context, std::move(command));
}

bool DocumentCommands::LoadTextFile(const QString &path)
{
    if (holdsUnchanged(path))
        return false;
    TextFileReader::Options options;
    options.sizeLimit = m_sizeLimit;
    options.holdLimit = m_holdLimit;
    const FileIdentity file = FileIdentity::ofPath(path);
    if (!m_tasks.readsInBackground(file))
        return takeRead(path, TextFileReader::readText(path, options));

    // A large file: read on other threads while the window paints and its beginning is shown;
    // what needs the whole text waits till the end, and then for the open error, should the
    // file be refused.
    const BusyScope busy(m_busy);
    std::unique_ptr<LongTask> held; // what was input meanwhile, handed on as this returns
    const TextFileReader::TextResult read = m_tasks.read(path, options, file.size, &held);
    if (read.stopped)
        return false; // the program is ending: nobody is left to tell
    return takeRead(path, read);
}

void DocumentCommands::dropRecovery()
{
    m_editor.discardRecovery();
    m_recoveryDropped = true;
}

void DocumentCommands::putBack()
{
    TextArea &area = m_editor.txtEdit();
    // What was there comes back as it was, its undo history with it; a document put back with
    // unsaved changes is journalled again at once.
    if (area.hasAside()) {
        area.restoreAside();
    } else if (m_recoveryDropped && area.isModified()) {
        // None of the file was shown: the text never left, but its journal went with the
        // question's No, and the text is unsaved still.
        m_editor.resumeRecovery();
    }
    m_recoveryDropped = false;
}

bool DocumentCommands::takeRead(const QString &path, const TextFileReader::TextResult &read)
{
    TextArea &area = m_editor.txtEdit();
    if (!read.ok) {
        putBack();
        m_editor.services().prompter->msgBox(OpenError, MsgBox::Exclamation, OpenErrorTitle);
        return false;
    }
    // The beginning shown was read as UTF-8: the whole text begins with it when the whole file
    // is, and the view stays where it is. The document there was goes once the file's text is
    // in place: memory may yet run out for showing it.
    try {
        if (area.hasAside() && read.decoded.format.encoding == TextFormat::Encoding::Utf8)
            area.growContent(read.decoded.text);
        else
            area.loadContent(read.decoded.text);
        area.dropAside();
    } catch (const std::bad_alloc &) {
        putBack();
        m_editor.services().prompter->msgBox(OpenError, MsgBox::Exclamation, OpenErrorTitle);
        return false;
    }
    m_recoveryDropped = false;
    m_held.hold(path, read.identity, read.decoded.format);
    m_held.watchSources(read.decoded.text, path);
    AddFileHistory();
    setCaptionName(path);
    return true;
}

bool DocumentCommands::SaveTextFile(const QString &path, Overwrite overwrite)
{
    // Looked up once: what is there decides the questions and is what the writer writes over.
    const FileLookup target = FileLookup::of(path);
    if (!confirmOverwrite(target, overwrite))
        return false;
    const BusyScope busy(m_busy);
    Prompter &prompter = *m_editor.services().prompter;

    const Text content = m_editor.txtEdit().content();
    TextFormat written = TextEncoder::formatFor(content, m_held.format());
    // Part of the file the text reads from went (another program cut it short or wrote over
    // it): never written over that file itself, which holds what is left of it, but written to
    // another after the user has been told how much, as U+FFFD.
    TextEncoder::LostPages lostPages = TextEncoder::LostPages::Fail;
    if (!TextFileReader::readsFrom(content, target.identity()) &&
        TextFileReader::mayHaveLost(content)) {
        const qint64 lost = TextFileReader::lostCharacters(content);
        if (lost > 0) {
            if (prompter.msgBox(
                    LostQuestion.arg(QLocale().toString(lost), LocalFileName::displayed(path)),
                    MsgBox::YesNo | MsgBox::Exclamation) != MsgBox::Yes)
                return false;
            lostPages = TextEncoder::LostPages::AsReplacement;
            written.encoding = TextFormat::Encoding::Utf8; // what holds U+FFFD
        }
    }
    // This program's own write is no change by another.
    m_held.watch().suspend();
    std::unique_ptr<LongTask> held; // what was input meanwhile, handed on as this returns
    const LongFileTasks::Saved saved = m_tasks.save(target, content, written, lostPages,
                                                    m_saveNotice ? m_saveNotice() : nullptr, &held);
    if (!saved.ok) {
        if (saved.outcome.file == TextFileWriter::Outcome::File::NotConfirmed) {
            // The file holds this text, which is no change by another program; but the text
            // counts as unsaved, and stays in the journal, until a save is confirmed.
            m_held.hold(path, saved.identity, written);
            setCaptionName(path);
        } else {
            m_held.watch().resume();
        }
        if (saved.ended)
            return false; // the program is ending: the journal keeps the text
        prompter.msgBox(SaveError + QStringLiteral("\n\n") + SaveErrorText::detail(saved.outcome),
                        MsgBox::Exclamation);
        return false;
    }
    m_editor.txtEdit().setModified(false);
    m_held.hold(path, saved.identity, written);
    setCaptionName(path);
    return true;
}

bool DocumentCommands::confirmOverwrite(const FileLookup &target, Overwrite overwrite)
{
    const QString &path = target.path;
    Prompter &prompter = *m_editor.services().prompter;
    const QWidget *window = m_editor.txtEdit().widget()->window();
    const bool shown = window->isVisible();
    const bool changed = m_held.isFile(path, target.identity()) &&
                         heldFileStateBeforeSave(target) == FileChangeWatch::State::Changed;
    // Ended while the file was compared (a logout): nothing is asked, nothing saved.
    if (shown && !window->isVisible())
        return false;
    // Saving the file in place asks whenever someone else has changed it, even when told
    // before: the save would drop those changes for good.
    const bool inPlace = overwrite == Overwrite::HeldFileSilently && path == m_held.file();
    if (changed && (inPlace || !m_held.watch().isReported())) {
        // This question takes the place of the plain one: Yes overwrites the file as well.
        m_held.watch().markReported();
        const BusyScope busy(m_busy);
        return prompter.msgBox(OtherChangeQuestion, OverwriteCode) == MsgBox::Yes;
    }
    // The document's own file, as it was read or saved (or deleted since): nothing to lose.
    if (inPlace || !target.mayExist())
        return true;
    const BusyScope busy(m_busy);
    return prompter.msgBox(OverwriteQuestion, OverwriteCode) == MsgBox::Yes;
}

FileChangeWatch::State DocumentCommands::heldFileStateBeforeSave(const FileLookup &target)
{
    const std::variant<FileChangeWatch::State, FileChangeWatch::Comparison> begun =
        m_held.beginState(FileChangeWatch::Depth::Full, &target);
    if (const auto *state = std::get_if<FileChangeWatch::State>(&begun))
        return *state;
    // The identity cannot tell: the bytes are read through on a thread of their own, the window
    // alive, as the save's first step (what needs the document waits for it).
    const BusyScope busy(m_busy);
    const FileChangeWatch::Comparison &comparison = std::get<FileChangeWatch::Comparison>(begun);
    return m_held.watch().settle(comparison, m_tasks.compare(comparison));
}

void DocumentCommands::checkFileOnDisk()
{
    if (m_busy || m_held.file().isEmpty() || m_editor.caption() != CaptionPrefix + m_held.file())
        return;
    const FileChangeWatch::State state = m_held.state(FileChangeWatch::Depth::Quick);
    if (state == FileChangeWatch::State::Unchanged || m_held.watch().isReported())
        return;
    m_held.watch().markReported();
    const BusyScope busy(m_busy);
    Prompter &prompter = *m_editor.services().prompter;
    TextArea &text = m_editor.txtEdit();
    if (state == FileChangeWatch::State::Deleted) {
        prompter.msgBox(DeletedNotice, MsgBox::Exclamation);
        // No file holds the text any more: closing must not drop it without a question.
        text.setModified(true);
        return;
    }
    const bool modified = text.isModified();
    // Asked unasked, as the window comes back to the user, who may be typing already: a stray
    // key does not answer it (No, the default, keeps the text).
    if (prompter.msgBox(modified ? ReloadDroppingQuestion : ReloadQuestion,
                        OverwriteCode | MsgBox::Unasked) != MsgBox::Yes)
        return;
    m_recoveryDropped = false;
    if (modified)
        dropRecovery();
    // A copy: the read replaces what the document holds.
    LoadTextFile(QString(m_held.file()));
}

bool DocumentCommands::holdsUnchanged(const QString &path)
{
    // The caption alone is not enough: edits dropped by answering No, or a failed ReadMe that
    // emptied the text, leave it naming a file whose text is no longer there.
    return m_editor.caption() == CaptionPrefix + path && m_held.file() == path &&
           !m_editor.txtEdit().isModified() &&
           m_held.state(FileChangeWatch::Depth::Quick) == FileChangeWatch::State::Unchanged;
}

void DocumentCommands::AddFileHistory()
{
    m_editor.showHistorySeparator();
    if (m_history.add(m_currentFileName))
        m_editor.addHistoryEntry(m_currentFileName);
}
