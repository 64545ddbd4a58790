#include "documents/documentcommands.h"

#include "documents/documenthost.h"

#include "documents/localfilename.h"
#include "documents/longtask.h"
#include "documents/readmelocator.h"
#include "documents/textencoder.h"
#include "documents/textfilereader.h"
#include "documents/textfilewriter.h"
#include "platform/appinfo.h"
#include "platform/filedialog.h"
#include "platform/prompter.h"
#include "platform/services.h"
#include "platform/textprinter.h"
#include "textarea/textarea.h"

#include "documents/openprogress.h"
#include "engine/textsource.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMetaObject>
#include <QWidget>

#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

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
const QString RestoreFailed =
    QStringLiteral("The file could not be saved, and its old contents could not be put back. "
                   "A copy of the old contents is kept in:\n\n%1");
const QString DiscardQuestion = QStringLiteral("Save changes to the current document?");
const QString PrintError = QStringLiteral("The document could not be printed.");
const QString OpenErrorTitle = QStringLiteral("Text Editor");
const QString Untitled = QStringLiteral("Untitled");
const QString ReadMeName = QStringLiteral("Readme File");
const QString PrintFont = QStringLiteral("Arial");

constexpr int OverwriteCode = MsgBox::YesNo | MsgBox::Question | MsgBox::DefaultButton2; // 292
constexpr int DiscardCode = MsgBox::YesNoCancel | MsgBox::Question;

bool pathExists(const QString &path)
{
    struct stat st {};
    return ::stat(LocalFileName::encode(path).constData(), &st) == 0;
}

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
    "document cannot be saved while it holds them. Open the file again to see what it holds "
    "now.");

struct DocumentCommands::SourceWatch {
    DocumentCommands *commands = nullptr;
    // Sources already reported, so that each is told once.
    std::vector<const TextSource *> told;
};
const QString DocumentCommands::TextFilter =
    QStringLiteral("All Files (*.*)|*.*|Text Files (*.txt)|*.txt|Batch Files (*.bat)|*.bat");
const QString DocumentCommands::WebFilter =
    QStringLiteral("All Files (*.*)|*.*|HTML Files (*.html)|*.html|HTM Files (*.htm)|*.htm|");

DocumentCommands::DocumentCommands(DocumentHost &editor)
    : m_editor(editor),
      m_readMeFolders(ReadMeLocator::folders(QCoreApplication::applicationDirPath())),
      m_sizeLimit(TextFileReader::NoLimit), m_sourceWatch(std::make_shared<SourceWatch>()),
      m_watch(std::make_unique<FileChangeWatch>())
{
    m_sourceWatch->commands = this;
}

void DocumentCommands::watchSources(const Text &text, const QString &path)
{
    m_sourceWatch->told.clear();
    const std::weak_ptr<SourceWatch> watch = m_sourceWatch;
    for (const auto &source : text.sources()) {
        const TextSource *which = source.get();
        source->setDamageHandler([watch, which, path] {
            // Any thread: the notice waits for the event loop.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [watch, which, path] {
                    const std::shared_ptr<SourceWatch> alive = watch.lock();
                    if (!alive)
                        return;
                    if (std::find(alive->told.begin(), alive->told.end(), which) !=
                        alive->told.end())
                        return;
                    alive->told.push_back(which);
                    alive->commands->fileChangedUnderText(path);
                },
                Qt::QueuedConnection);
        });
    }
}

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
    // Changes by others are watched for in the file the caption names, from the state in which
    // it was read or saved.
    if (name == m_heldFile && m_heldIdentity.known)
        m_watch->watch(m_heldFile, m_heldIdentity);
    else
        m_watch->stop();
}

bool DocumentCommands::confirmDiscard()
{
    if (m_task && m_task->task() == OpenProgress::Task::Reading)
        return true; // the text shown is the file's as read, and the one there was given up
    if (m_task) {
        // No question in the middle of a save, nor a half-written file: the window closes (or
        // asks) once the save is over.
        QWidget *window = m_editor.txtEdit().widget()->window();
        m_task->gate().defer(window, [window] { window->close(); });
        return false;
    }
    // Text whose file another program deleted is held nowhere else: as good as unsaved.
    const bool fileGone =
        !m_heldFile.isEmpty() && m_editor.caption() == CaptionPrefix + m_heldFile &&
        heldFileState(FileChangeWatch::Depth::Quick) == FileChangeWatch::State::Deleted;
    if (!m_editor.txtEdit().isModified() && !fileGone)
        return true;
    switch (m_editor.services().prompter->msgBox(DiscardQuestion, DiscardCode)) {
    case MsgBox::Yes:
        return save();
    case MsgBox::No:
        m_editor.discardRecovery();
        return true;
    default:
        return false;
    }
}

void DocumentCommands::restoreRecovered(const QString &name, const Text &text,
                                        const TextFormat &format)
{
    m_editor.txtEdit().loadContent(text);
    m_format = format;
    m_currentFileName = name;
    setCaptionName(name);
}

void DocumentCommands::newDocument()
{
    if (!confirmDiscard())
        return;
    m_editor.txtEdit().loadText(QString());
    m_format = TextFormat();
    m_heldFile.clear();
    m_heldIdentity = FileIdentity();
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
        m_format = TextFormat();
        m_heldFile.clear();
        m_heldIdentity = FileIdentity();
        setCaptionName(path);
        return;
    }
    LoadTextFile(path);
}

bool DocumentCommands::isNewFile(const QString &path)
{
    struct stat st {};
    if (::stat(LocalFileName::encode(path).constData(), &st) == 0 || errno != ENOENT)
        return false;
    const QString folder = QFileInfo(path).path();
    return ::stat(LocalFileName::encode(folder).constData(), &st) == 0 && S_ISDIR(st.st_mode);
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
    if (m_editor.services().printer->printText(m_editor.txtEdit().content(), PrintFont, &error))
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
    m_format = TextFormat();
    m_heldFile.clear();
    m_heldIdentity = FileIdentity();

    const QString path = ReadMeLocator::find(m_readMeFolders);
    const TextFileReader::TextResult read =
        path.isEmpty() ? TextFileReader::TextResult() : TextFileReader::readText(path, m_sizeLimit);
    if (!read.ok) {
        m_editor.services().prompter->msgBox(OpenError, MsgBox::Exclamation, AppInfo::Title);
        return;
    }
    m_editor.txtEdit().loadContent(read.decoded.text);
    m_format = read.decoded.format;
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

namespace {

// A beginning of a file being read, as a text, and how many of the file's bytes it holds.
struct Beginning {
    TextDecoder::Result decoded;
    qint64 bytes = 0;
};

// How many bytes a text is about to take in a file: its pages' bytes where it is a file's, a
// byte a unit for what was typed. Counts pages, decodes none.
qint64 estimatedBytes(const Text &text)
{
    qint64 bytes = 0;
    text.forEachRun(0, text.size(), [&bytes](const Text::Run &run) {
        if (!run.source) {
            bytes += run.length;
            return true;
        }
        const TextSource::Page &page = run.source->page(run.page);
        bytes += page.units > 0 ? qint64(double(page.bytes) * double(run.length) / page.units)
                                : run.length;
        return true;
    });
    return std::max<qint64>(bytes, 1);
}

// Points `slot` at `value` for as long as it lives.
template <typename T> class Installed {
public:
    Installed(T *&slot, T *value) : m_slot(slot) { m_slot = value; }
    ~Installed() { m_slot = nullptr; }
    Installed(const Installed &) = delete;
    Installed &operator=(const Installed &) = delete;

private:
    T *&m_slot;
};

} // namespace

bool DocumentCommands::deferUntilFree(QObject *context, std::function<void()> command)
{
    if (!m_task)
        return false;
    m_task->gate().defer(context, std::move(command));
    return true;
}

TextFileReader::TextResult DocumentCommands::readShowingProgress(const QString &path,
                                                                 TextFileReader::Options options,
                                                                 qint64 size)
{
    struct Shared {
        std::mutex mutex;
        std::optional<Beginning> first;
        std::optional<Beginning> more;
        std::optional<TextFileReader::TextResult> result;
        std::atomic<qint64> done{0};
        std::atomic<bool> stop{false};
    };
    const auto shared = std::make_shared<Shared>();
    options.partBytes = m_backgroundPartBytes;
    options.threads = m_readingThreads;
    options.morePagesInterval = m_readingInterval;
    options.progress = [shared, afterPart = m_afterPart](qint64 done, qint64 total) {
        shared->done = done;
        if (afterPart)
            afterPart(done, total);
        return !shared->stop.load();
    };
    options.firstPages = [shared](const TextDecoder::Result &first, qint64 bytes) {
        {
            const std::lock_guard lock(shared->mutex);
            shared->first = Beginning{first, bytes};
        }
        LongTask::wake();
    };
    options.morePages = [shared](const TextDecoder::Result &more, qint64 bytes) {
        {
            const std::lock_guard lock(shared->mutex);
            shared->more = Beginning{more, bytes};
        }
        LongTask::wake();
    };
    std::thread reader([shared, path, options] {
        TextFileReader::TextResult result = TextFileReader::readText(path, options);
        {
            const std::lock_guard lock(shared->mutex);
            shared->result = std::move(result);
        }
        LongTask::wake();
    });

    TextArea &area = m_editor.txtEdit();
    // The scroll bar takes the rest of the file as text like its beginning.
    const auto estimate = [&area, size](const Beginning &beginning) {
        if (beginning.bytes > 0)
            area.setLengthHint(qsizetype(double(beginning.decoded.text.size()) * double(size) /
                                         double(beginning.bytes)));
    };
    m_task->waitUntil([&] {
        std::optional<Beginning> first;
        std::optional<Beginning> more;
        bool finished = false;
        {
            const std::lock_guard lock(shared->mutex);
            finished = shared->result.has_value();
            first = std::exchange(shared->first, std::nullopt);
            more = std::exchange(shared->more, std::nullopt);
        }
        if (first) {
            area.loadContentAside(first->decoded.text);
            estimate(*first);
        }
        if (more && area.hasAside() && more->decoded.text.size() > area.length()) {
            area.growContent(more->decoded.text);
            estimate(*more);
        }
        // The window closed meanwhile (the program is ending): the rest is not wanted.
        if (m_task->ending())
            shared->stop = true;
        m_task->setProgress(shared->done.load(), size);
        return finished;
    });
    reader.join();
    TextFileReader::TextResult result = std::move(*shared->result);
    result.stopped = shared->stop.load();
    return result;
}

bool DocumentCommands::LoadTextFile(const QString &path)
{
    if (holdsUnchanged(path))
        return false;
    TextFileReader::Options options;
    options.sizeLimit = m_sizeLimit;
    options.holdLimit = m_holdLimit;
    TextArea &area = m_editor.txtEdit();
    const FileIdentity file = FileIdentity::ofPath(path);
    if (!file.known || file.size < m_backgroundBytes)
        return takeRead(path, TextFileReader::readText(path, options));

    // A large file: read on other threads while the window paints and its beginning is shown;
    // what needs the whole text waits till the end, and then for the open error, should the
    // file be refused.
    const BusyScope busy(m_busy);
    LongTask task(area, OpenProgress::Task::Reading);
    const Installed<LongTask> installed(m_task, &task);
    const TextFileReader::TextResult read = readShowingProgress(path, options, file.size);
    if (read.stopped) {
        task.gate().drop();
        return false; // the program is ending: nobody is left to tell
    }
    return takeRead(path, read);
}

bool DocumentCommands::takeRead(const QString &path, const TextFileReader::TextResult &read)
{
    TextArea &area = m_editor.txtEdit();
    if (!read.ok) {
        // What was there comes back as it was, its undo history with it.
        area.restoreAside();
        m_editor.services().prompter->msgBox(OpenError, MsgBox::Exclamation, OpenErrorTitle);
        return false;
    }
    // The beginning shown was read as UTF-8: the whole text begins with it when the whole file
    // is, and the view stays where it is.
    if (area.hasAside() && read.decoded.format.encoding == TextFormat::Encoding::Utf8) {
        area.growContent(read.decoded.text);
        area.dropAside();
    } else {
        area.dropAside();
        area.loadContent(read.decoded.text);
    }
    m_format = read.decoded.format;
    m_heldFile = path;
    m_heldIdentity = read.identity;
    watchSources(read.decoded.text, path);
    AddFileHistory();
    setCaptionName(path);
    return true;
}

bool DocumentCommands::writeShowingProgress(const QString &path, const Text &content,
                                            const TextFormat &format,
                                            const TextFileWriter::Options &options,
                                            FileIdentity *identity,
                                            TextFileWriter::Outcome *outcome, bool *ended,
                                            std::unique_ptr<LongTask> *held)
{
    struct Shared {
        std::mutex mutex;
        std::condition_variable over;
        bool finished = false;
        bool ok = false;
        FileIdentity identity;
        TextFileWriter::Outcome outcome;
        std::atomic<qint64> written{0};
        std::atomic<bool> stop{false};
    };
    const auto shared = std::make_shared<Shared>();
    const TextFileWriter::Producer produce =
        [shared, content, format, beforeBlock = m_beforeBlock](const TextFileWriter::Sink &sink) {
            shared->written = 0;
            return TextEncoder::encode(content, format, [&](QByteArrayView block) {
                if (beforeBlock)
                    beforeBlock(shared->written.load());
                // Given up: the writer leaves the file as it was.
                if (shared->stop.load())
                    return false;
                shared->written += block.size();
                return sink(block);
            });
        };
    std::thread writer([shared, path, produce, options] {
        FileIdentity written;
        TextFileWriter::Outcome outcome;
        const bool ok = TextFileWriter::write(path, produce, nullptr, &written, options, &outcome);
        {
            const std::lock_guard lock(shared->mutex);
            shared->ok = ok;
            shared->identity = written;
            shared->outcome = outcome;
            shared->finished = true;
        }
        shared->over.notify_all();
        LongTask::wake();
    });
    bool finished = false;
    {
        // Most saves are over before anybody could tell that the window stood still.
        std::unique_lock lock(shared->mutex);
        finished = shared->over.wait_for(lock, std::chrono::milliseconds(QuietSaveMs),
                                         [&shared] { return shared->finished; });
    }
    *ended = false;
    if (!finished) {
        auto task = std::make_unique<LongTask>(m_editor.txtEdit(), OpenProgress::Task::Saving);
        const Installed<LongTask> installed(m_task, task.get());
        const qint64 total = estimatedBytes(content);
        task->waitUntil([&] {
            // A logout or the close box of a window that was made to wait: the journal holds
            // the text, and the file stays as it was.
            if (task->ending())
                shared->stop = true;
            task->setProgress(std::min(shared->written.load(), total * 99 / 100), total);
            const std::lock_guard lock(shared->mutex);
            return shared->finished;
        });
        *ended = shared->stop.load();
        if (*ended)
            task->gate().drop();
        // The input held meanwhile follows once the save's own outcome (a message) is over.
        *held = std::move(task);
    }
    writer.join();
    *identity = shared->identity;
    *outcome = shared->outcome;
    return shared->ok;
}

bool DocumentCommands::SaveTextFile(const QString &path, Overwrite overwrite)
{
    if (!confirmOverwrite(path, overwrite))
        return false;
    const BusyScope busy(m_busy);
    Prompter &prompter = *m_editor.services().prompter;

    const Text content = m_editor.txtEdit().content();
    const TextFormat written = TextEncoder::formatFor(content, m_format);
    FileIdentity identity;
    TextFileWriter::Outcome outcome;
    // A text read on demand from the very file it is saved over reads from the save's backup
    // copy before the file is overwritten in place.
    TextFileWriter::Options options;
    const FileIdentity target = FileIdentity::ofPath(TextFileWriter::resolveTarget(path));
    options.producerReadsTarget = TextFileReader::readsFrom(content, target);
    options.backupReady = [content, target](const QString &backup) {
        return TextFileReader::readFromBackup(content, target, backup);
    };
    // This program's own write is no change by another.
    m_watch->suspend();
    bool ended = false;
    std::unique_ptr<LongTask> held; // what was input meanwhile, handed on as this returns
    if (!writeShowingProgress(path, content, written, options, &identity, &outcome, &ended,
                              &held)) {
        m_watch->resume();
        if (ended)
            return false; // the program is ending: the journal keeps the text
        prompter.msgBox(outcome.keptBackup.isEmpty()
                            ? SaveError
                            : RestoreFailed.arg(LocalFileName::displayed(outcome.keptBackup)),
                        MsgBox::Exclamation);
        return false;
    }
    m_format = written;
    m_editor.txtEdit().setModified(false);
    m_heldFile = path;
    m_heldIdentity = identity;
    setCaptionName(path);
    return true;
}

bool DocumentCommands::confirmOverwrite(const QString &path, Overwrite overwrite)
{
    Prompter &prompter = *m_editor.services().prompter;
    // Saving the file in place asks whenever someone else has changed it, even when told
    // before: the save would drop those changes for good.
    const bool inPlace = overwrite == Overwrite::HeldFileSilently && path == m_heldFile;
    if (isHeldFile(path) &&
        heldFileState(FileChangeWatch::Depth::Full) == FileChangeWatch::State::Changed &&
        (inPlace || !m_watch->isReported())) {
        // This question takes the place of the plain one: Yes overwrites the file as well.
        m_watch->markReported();
        const BusyScope busy(m_busy);
        return prompter.msgBox(OtherChangeQuestion, OverwriteCode) == MsgBox::Yes;
    }
    // The document's own file, as it was read or saved (or deleted since): nothing to lose.
    if (inPlace || !pathExists(path))
        return true;
    const BusyScope busy(m_busy);
    return prompter.msgBox(OverwriteQuestion, OverwriteCode) == MsgBox::Yes;
}

bool DocumentCommands::isHeldFile(const QString &path) const
{
    if (m_heldFile.isEmpty())
        return false;
    return path == m_heldFile || FileIdentity::ofPath(path).sameFile(m_heldIdentity);
}

FileChangeWatch::State DocumentCommands::heldFileState(FileChangeWatch::Depth depth) const
{
    if (m_heldFile.isEmpty() || !m_heldIdentity.known)
        return FileChangeWatch::State::Unchanged;
    if (m_watch->path() != m_heldFile)
        m_watch->watch(m_heldFile, m_heldIdentity);
    return m_watch->check(depth);
}

void DocumentCommands::checkFileOnDisk()
{
    if (m_busy || m_heldFile.isEmpty() || m_editor.caption() != CaptionPrefix + m_heldFile)
        return;
    const FileChangeWatch::State state = heldFileState(FileChangeWatch::Depth::Quick);
    if (state == FileChangeWatch::State::Unchanged || m_watch->isReported())
        return;
    m_watch->markReported();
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
    if (modified)
        m_editor.discardRecovery();
    LoadTextFile(m_heldFile);
}

bool DocumentCommands::holdsUnchanged(const QString &path) const
{
    // The caption alone is not enough: edits dropped by answering No, or a failed ReadMe that
    // emptied the text, leave it naming a file whose text is no longer there.
    return m_editor.caption() == CaptionPrefix + path && m_heldFile == path &&
           !m_editor.txtEdit().isModified() &&
           heldFileState(FileChangeWatch::Depth::Quick) == FileChangeWatch::State::Unchanged;
}

void DocumentCommands::AddFileHistory()
{
    m_editor.showHistorySeparator();
    if (m_history.add(m_currentFileName))
        m_editor.addHistoryEntry(m_currentFileName);
}
