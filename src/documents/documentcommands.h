// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "documents/filechangewatch.h"
#include "documents/filehistory.h"
#include "documents/fileidentity.h"
#include "documents/helddocument.h"
#include "documents/longfiletasks.h"
#include "documents/textfilereader.h"
#include "documents/textformat.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>

class Text;
class DocumentHost;
struct FileLookup;
class QObject;

// The File menu's commands, View a Webpage and ReadMe, and the questions they ask: the caption
// that names the document's file, LoadTextFile and SaveTextFile, and the file history. The
// document as its file knows it is a HeldDocument; the reads and saves that take a while go
// through LongFileTasks.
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
    bool isBusyWithFile() const { return m_tasks.isBusy(); }
    // Puts text recovered from a journal in the text area, named and formatted as its document
    // was; the caller marks it changed. A journal that stood on the file `name` names, which
    // held the bytes of `file` then, makes the text that file's, saved in place as any other;
    // `changedSince`: the user was told that the file has changed since.
    void restoreRecovered(const QString &name, const Text &text, const TextFormat &format,
                          const FileIdentity &file = FileIdentity(), bool changedSince = false);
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
    const TextFormat &format() const { return m_held.format(); }
    // The file the text area holds unchanged since it was read or saved, and that file's
    // identity as it was then; both empty when the text came from no file.
    const QString &heldFile() const { return m_held.file(); }
    const FileIdentity &heldIdentity() const { return m_held.identity(); }

    // A save tells the recovery journal, from its own thread, that the file it writes will hold
    // bytes of that identity, before it puts the file in place; the provider gives the notice
    // for the save about to begin (none while nothing is journalled).
    using SaveNotice = LongFileTasks::SaveNotice;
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
        m_tasks.setBackgroundReading(fromBytes, partBytes);
    }
    // How the background reading goes: on this many threads (0: the pool's), showing more of the
    // text this often, and afterPart called on a reading thread after each part it read.
    void setReadingPace(int threads, std::chrono::milliseconds every,
                        std::function<void(qint64 done, qint64 total)> afterPart = {})
    {
        m_tasks.setReadingPace(threads, every, std::move(afterPart));
    }
    // Called on the writing thread before each block of a save is written, with the bytes
    // written so far.
    void setSavePace(std::function<void(qint64 written)> beforeBlock)
    {
        m_tasks.setSavePace(std::move(beforeBlock));
    }

private:
    void setCaptionName(const QString &name);
    void openChosen(const QString &filter);
    // True while the text area holds the file the caption names, as read or saved, unchanged,
    // and that file is still as it was.
    bool holdsUnchanged(const QString &path);
    // Shows the file read, or the open error with the document there was put back.
    bool takeRead(const QString &path, const TextFileReader::TextResult &read);
    // The unsaved text is given up for the command under way: its journal goes.
    void dropRecovery();
    // The command under way failed: the document there was stays, or comes back, as it was.
    void putBack();
    // Asks before a save writes over a file: about a change by another program when path is the
    // held file and has one the user has not been told of, else whether to overwrite at all.
    bool confirmOverwrite(const FileLookup &target, Overwrite overwrite);
    // The file the caption names: a full path, not Untitled or the guide's name; else empty.
    QString captionFile() const;
    // No such file, but a folder to make it in.
    static bool isNewFile(const QString &path);
    // The held file's state, with the file's bytes compared, where that is needed, on a thread
    // of their own while the window stays alive; target is what the save found at its path.
    FileChangeWatch::State heldFileStateBeforeSave(const FileLookup &target);

    DocumentHost &m_editor;
    QString m_currentFileName;
    FileHistory m_history;
    QStringList m_readMeFolders;
    qint64 m_sizeLimit;
    qint64 m_holdLimit = -1;
    HeldDocument m_held;
    LongFileTasks m_tasks;
    // A save or a question about the file is under way: the window coming back meanwhile
    // (from a message box) asks nothing.
    bool m_busy = false;
    std::function<SaveNotice()> m_saveNotice;
    // The command under way dropped the unsaved text's journal.
    bool m_recoveryDropped = false;
};
