#include "documents/documentcommands.h"

#include "documents/documenthost.h"

#include "documents/localfilename.h"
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
#include <QElapsedTimer>
#include <QEvent>
#include <QMetaObject>
#include <QPointer>
#include <QTimer>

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
      m_sizeLimit(TextFileReader::NoLimit), m_lineLimit(TextFileReader::defaultLineLimit()),
      m_sourceWatch(std::make_shared<SourceWatch>()), m_watch(std::make_unique<FileChangeWatch>())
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
    // Changes by others are watched for in the file the caption names, from the state in which
    // it was read or saved.
    if (name == m_heldFile && m_heldIdentity.known)
        m_watch->watch(m_heldFile, m_heldIdentity);
    else
        m_watch->stop();
}

bool DocumentCommands::confirmDiscard()
{
    // Text whose file another program deleted is held nowhere else: as good as unsaved.
    const bool fileGone =
        !m_heldFile.isEmpty() && m_editor.caption() == CaptionPrefix + m_heldFile &&
        heldFileState(FileChangeWatch::Depth::Quick) == FileChangeWatch::State::Deleted;
    if (!m_editor.txtEdit().isModified() && !fileGone)
        return true;
    switch (m_editor.services().prompter->msgBox(DiscardQuestion, DiscardCode)) {
    case MsgBox::Yes:
        return saveAs();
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
    LoadTextFile(path);
}

void DocumentCommands::viewWebpage()
{
    openChosen(WebFilter);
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
    QDir::setCurrent(QCoreApplication::applicationDirPath());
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

// Holds the input that reaches a widget meanwhile (events posted to it, which the event loop
// delivers even while it leaves the window system's input waiting), and hands it on later.
class InputHold : public QObject {
public:
    explicit InputHold(QObject *target) : m_target(target) { target->installEventFilter(this); }
    ~InputHold() override
    {
        if (m_target)
            m_target->removeEventFilter(this);
        for (std::unique_ptr<QEvent> &event : m_held) {
            if (m_target)
                QCoreApplication::postEvent(m_target, event.release());
        }
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::InputMethod:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::Wheel:
        case QEvent::ShortcutOverride:
            if (watched == m_target) {
                m_held.emplace_back(event->clone());
                return true;
            }
            break;
        default:
            break;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QPointer<QObject> m_target;
    std::vector<std::unique_ptr<QEvent>> m_held;
};

} // namespace

TextFileReader::TextResult DocumentCommands::readShowingProgress(const QString &path,
                                                                 TextFileReader::Options options)
{
    const FileIdentity file = FileIdentity::ofPath(path);
    if (!file.known || file.size < m_backgroundBytes)
        return TextFileReader::readText(path, options);

    struct Shared {
        std::mutex mutex;
        std::optional<TextDecoder::Result> first;
        std::optional<TextFileReader::TextResult> result;
        std::atomic<qint64> done{0};
        std::atomic<bool> stop{false};
    };
    const auto shared = std::make_shared<Shared>();
    const auto wake = [] {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [] {}, Qt::QueuedConnection);
    };
    options.partBytes = m_backgroundPartBytes;
    options.progress = [shared](qint64 done, qint64) {
        shared->done = done;
        return !shared->stop.load();
    };
    options.firstPages = [shared, wake](const TextDecoder::Result &first) {
        {
            const std::lock_guard lock(shared->mutex);
            shared->first = first;
        }
        wake();
    };
    std::thread reader([shared, wake, path, options] {
        TextFileReader::TextResult result = TextFileReader::readText(path, options);
        {
            const std::lock_guard lock(shared->mutex);
            shared->result = std::move(result);
        }
        wake();
    });

    TextArea &area = m_editor.txtEdit();
    const Text before = area.content();
    const bool wasModified = area.isModified();
    QWidget *view = area.widget();
    QWidget *window = view->window();
    const bool wasShown = window->isVisible();
    const InputHold hold(view);
    QPointer<OpenProgress> progress;
    QTimer tick; // wakes the loop to show the progress
    tick.start(100);
    QElapsedTimer clock;
    clock.start();
    bool firstShown = false;
    for (;;) {
        std::optional<TextDecoder::Result> first;
        {
            const std::lock_guard lock(shared->mutex);
            if (shared->result)
                break;
            if (!firstShown && shared->first)
                first = std::move(shared->first);
        }
        if (first) {
            firstShown = true;
            area.loadContent(first->text);
        }
        // The window closed meanwhile (the program is ending): the rest is not wanted.
        if (wasShown && !window->isVisible())
            shared->stop = true;
        if (!progress && clock.elapsed() >= 500)
            progress = new OpenProgress(view);
        if (progress) {
            progress->setDone(shared->done.load(), file.size);
            progress->show();
        }
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents |
                                        QEventLoop::WaitForMoreEvents);
    }
    reader.join();
    delete progress.data();
    TextFileReader::TextResult result = std::move(*shared->result);
    result.stopped = shared->stop.load();
    if (!result.ok && firstShown) {
        // The text area goes back to what it held (its undo history is gone with the view).
        area.loadContent(before);
        area.setModified(wasModified);
    }
    return result;
}

bool DocumentCommands::LoadTextFile(const QString &path)
{
    if (holdsUnchanged(path))
        return false;
    TextFileReader::Options options;
    options.sizeLimit = m_sizeLimit;
    options.holdLimit = m_holdLimit;
    const TextFileReader::TextResult read = readShowingProgress(path, options);
    if (read.stopped)
        return false; // the program is ending: nobody is left to tell
    if (!read.ok || read.decoded.longestLine > m_lineLimit) {
        m_editor.services().prompter->msgBox(OpenError, MsgBox::Exclamation, OpenErrorTitle);
        return false;
    }
    m_editor.txtEdit().loadContent(read.decoded.text);
    m_format = read.decoded.format;
    m_heldFile = path;
    m_heldIdentity = read.identity;
    watchSources(read.decoded.text, path);
    AddFileHistory();
    setCaptionName(path);
    return true;
}

bool DocumentCommands::SaveTextFile(const QString &path)
{
    if (!confirmOverwrite(path))
        return false;
    const BusyScope busy(m_busy);
    Prompter &prompter = *m_editor.services().prompter;

    const Text content = m_editor.txtEdit().content();
    const TextFormat written = TextEncoder::formatFor(content, m_format);
    const auto produce = [&](const TextFileWriter::Sink &sink) {
        return TextEncoder::encode(content, written, sink);
    };
    FileIdentity identity;
    TextFileWriter::Outcome outcome;
    // A text read on demand from the very file it is saved over reads from the save's backup
    // copy before the file is overwritten in place.
    TextFileWriter::Options options;
    const FileIdentity target = FileIdentity::ofPath(TextFileWriter::resolveTarget(path));
    options.producerReadsTarget = TextFileReader::readsFrom(content, target);
    options.backupReady = [&content, target](const QString &backup) {
        return TextFileReader::readFromBackup(content, target, backup);
    };
    // This program's own write is no change by another.
    m_watch->suspend();
    if (!TextFileWriter::write(path, produce, nullptr, &identity, options, &outcome)) {
        m_watch->resume();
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

bool DocumentCommands::confirmOverwrite(const QString &path)
{
    Prompter &prompter = *m_editor.services().prompter;
    if (isHeldFile(path) &&
        heldFileState(FileChangeWatch::Depth::Full) == FileChangeWatch::State::Changed &&
        !m_watch->isReported()) {
        // This question takes the place of the plain one: Yes overwrites the file as well.
        m_watch->markReported();
        const BusyScope busy(m_busy);
        return prompter.msgBox(OtherChangeQuestion, OverwriteCode) == MsgBox::Yes;
    }
    if (!pathExists(path))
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
    if (prompter.msgBox(modified ? ReloadDroppingQuestion : ReloadQuestion, OverwriteCode) !=
        MsgBox::Yes)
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
