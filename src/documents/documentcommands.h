#pragma once

#include "documents/filechangewatch.h"
#include "documents/filehistory.h"
#include "documents/fileidentity.h"
#include "documents/textencoder.h"
#include "documents/textfilereader.h"
#include "documents/textfilewriter.h"
#include "documents/textformat.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>

class Text;
class DocumentHost;
class LongTask;
class QObject;

// The File menu's commands, View a Webpage and ReadMe: which file the text area holds, the
// caption that names it, reading and writing files, and the file history.
class DocumentCommands {
public:
    static const QString CaptionPrefix;
    static const QString TextFilter;
    static const QString WebFilter;
    static constexpr int FilterIndex = 2;

    explicit DocumentCommands(DocumentHost &editor);
    ~DocumentCommands();

    void newDocument();
    void open();
    // Opens the file named on the command line as open() does the one chosen in the dialog. A
    // file not there yet, in a folder that is, starts an empty document under its name, which
    // the first save creates.
    void openFile(const QString &path);
    // Opens a file dropped on the window as open() does the one chosen in the dialog.
    void openDropped(const QString &path);
    // Saves the document in the file the caption names, asking nothing unless another program
    // has changed it since (or it is a file the document was never read from or saved to); a
    // document that names no file (Untitled, the guide) goes to saveAs(). False as saveAs().
    bool save();
    // False when nothing was saved (cancelled, answered No, or failed).
    bool saveAs();
    void print();
    void exitProgram();
    void viewWebpage();
    void readMe();
    // index as in mnuFileArray: 1 is the first entry.
    void openHistoryEntry(int index);
    // Asks about unsaved changes before they are dropped; true means go on. While a file is
    // read, the text shown is unchanged and the one there was given up already: true. While one
    // is saved, closing waits for the save: false, and the window is closed once it is over.
    bool confirmDiscard();
    // While a long read or save goes on, queues command (a menu's, say) to run with context once
    // it is over, in order with the input held meanwhile, and gives true; otherwise gives false,
    // and the caller runs the command now.
    bool deferUntilFree(QObject *context, std::function<void()> command);
    // A large file is being read or a file saved, the window alive meanwhile.
    bool isBusyWithFile() const { return m_task != nullptr; }
    // Puts text recovered from a journal in the text area, named and formatted as its document
    // was; the caller marks it changed.
    void restoreRecovered(const QString &name, const Text &text, const TextFormat &format);
    // The window is the user's again: if another program has changed or deleted the file the
    // caption names meanwhile, says so once, offering to read it again.
    void checkFileOnDisk();

    // False when the file could not be read (the message has been shown) and when the text
    // area holds it already, unchanged (nothing is read).
    bool LoadTextFile(const QString &path);
    // Before writing over a file that exists: HeldFileSilently asks nothing when path is the
    // file the document was read from or saved to, unless another program has changed it since.
    enum class Overwrite { Ask, HeldFileSilently };
    bool SaveTextFile(const QString &path, Overwrite overwrite = Overwrite::Ask);
    void AddFileHistory();

    const QString &CurrentFileName() const { return m_currentFileName; }
    qsizetype FileHistoryCount() const { return m_history.count(); }
    const FileHistory &history() const { return m_history; }
    // How the document goes back to bytes: learnt from the file it was read from.
    const TextFormat &format() const { return m_format; }
    // The file the text area holds unchanged since it was read or saved, and that file's
    // identity as it was then; both empty when the text came from no file.
    const QString &heldFile() const { return m_heldFile; }
    const FileIdentity &heldIdentity() const { return m_heldIdentity; }

    // A save tells the recovery journal, from its own thread, that the file it writes will hold
    // bytes of that identity, before it puts the file in place; the provider gives the notice
    // for the save about to begin (none while nothing is journalled).
    using SaveNotice = std::function<void(const QString &path, const FileIdentity &written)>;
    void setSaveNotice(std::function<SaveNotice()> provider) { m_saveNotice = std::move(provider); }

    // The text said to hold `path` reads parts of it from the file that are no longer what was
    // read (the file was changed in place or cut short by another program): tells the user,
    // once per document, from the GUI thread.
    void fileChangedUnderText(const QString &path);
    static const QString FileChangedNotice;

    // For tests: where ReadMe looks, and the largest file opened.
    void setReadMeFolders(const QStringList &folders) { m_readMeFolders = folders; }
    void setSizeLimit(qint64 bytes) { m_sizeLimit = bytes; }
    // The largest file whose bytes are held in memory; larger ones are read on demand.
    void setMemoryHoldLimit(qint64 bytes) { m_holdLimit = bytes; }
    // Files from this size on are read while the window goes on painting, their first pages
    // shown as soon as they are read; and what one worker of that reading takes at once.
    void setBackgroundReading(qint64 fromBytes, qsizetype partBytes = TextSource::DefaultPartBytes)
    {
        m_backgroundBytes = fromBytes;
        m_backgroundPartBytes = partBytes;
    }
    static constexpr qint64 BackgroundReadingBytes = qint64(256) << 20;
    // How the background reading goes: on this many threads (0: the pool's), showing more of the
    // text this often, and afterPart called on a reading thread after each part it read.
    void setReadingPace(int threads, std::chrono::milliseconds every,
                        std::function<void(qint64 done, qint64 total)> afterPart = {})
    {
        m_readingThreads = threads;
        m_readingInterval = every;
        m_afterPart = std::move(afterPart);
    }
    // Called on the writing thread before each block of a save is written, with the bytes
    // written so far.
    void setSavePace(std::function<void(qint64 written)> beforeBlock)
    {
        m_beforeBlock = std::move(beforeBlock);
    }
    // A save that has not ended within this many milliseconds goes on with the window alive.
    static constexpr int QuietSaveMs = 100;

private:
    void setCaptionName(const QString &name);
    void openChosen(const QString &filter);
    // True while the text area holds the file the caption names, as read or saved, unchanged,
    // and that file is still as it was.
    bool holdsUnchanged(const QString &path) const;
    // Tells the user when the sources of text turn out damaged.
    void watchSources(const Text &text, const QString &path);
    // Reads a large file on other threads: the window paints meanwhile (the first pages as soon
    // as they are read, and how far the reading is) while the user's input waits for the end,
    // so that nothing typed meanwhile is lost and no command meets half a document.
    // The text area shows the file's beginning meanwhile, the document there was kept aside.
    TextFileReader::TextResult readShowingProgress(const QString &path,
                                                   TextFileReader::Options options, qint64 size,
                                                   LongTask &task);
    // Writes on a thread of its own; a save that takes a while goes on with the window alive,
    // its progress shown, and fails cleanly should the program end meanwhile.
    bool writeShowingProgress(const QString &path, const Text &content, const TextFormat &format,
                              const TextFileWriter::Options &options, FileIdentity *identity,
                              TextFileWriter::Outcome *outcome, bool *ended,
                              std::unique_ptr<LongTask> *held);
    // Shows the file read, or the open error with the document there was put back.
    bool takeRead(const QString &path, const TextFileReader::TextResult &read);
    // Asks before a save writes over a file: about a change by another program when path is the
    // held file and has one the user has not been told of, else whether to overwrite at all.
    bool confirmOverwrite(const QString &path, Overwrite overwrite);
    // The file the caption names: a full path, not Untitled or the guide's name; else empty.
    QString captionFile() const;
    // No such file, but a folder to make it in.
    static bool isNewFile(const QString &path);
    bool isHeldFile(const QString &path) const;
    FileChangeWatch::State heldFileState(FileChangeWatch::Depth depth) const;
    // heldFileState(Full), with the file's bytes compared, where that is needed, on a thread of
    // their own while the window stays alive.
    FileChangeWatch::State heldFileStateBeforeSave();

    DocumentHost &m_editor;
    QString m_currentFileName;
    QString m_heldFile;
    FileIdentity m_heldIdentity;
    TextFormat m_format;
    FileHistory m_history;
    QStringList m_readMeFolders;
    qint64 m_sizeLimit;
    qint64 m_holdLimit = -1;
    qint64 m_backgroundBytes = BackgroundReadingBytes;
    qsizetype m_backgroundPartBytes = TextSource::DefaultPartBytes;
    int m_readingThreads = 0;
    // Each longer beginning shown costs a worker its assembly and the view a relayout: a file
    // read within about this long shows only its first pages.
    std::chrono::milliseconds m_readingInterval{300};
    std::function<void(qint64, qint64)> m_afterPart;
    std::function<void(qint64)> m_beforeBlock;
    // The long read or save under way.
    LongTask *m_task = nullptr;
    // What the sources' damage handlers reach, from any thread, through the event loop; gone
    // with the commands.
    struct SourceWatch;
    std::shared_ptr<SourceWatch> m_sourceWatch;
    std::unique_ptr<FileChangeWatch> m_watch;
    // A save or a question about the file is under way: the window coming back meanwhile
    // (from a message box) asks nothing.
    bool m_busy = false;
    std::function<SaveNotice()> m_saveNotice;
    // How the save under way writes pages of its file that no longer read back.
    TextEncoder::LostPages m_lostPages = TextEncoder::LostPages::Fail;
};
