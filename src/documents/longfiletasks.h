// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "documents/filechangewatch.h"
#include "documents/fileidentity.h"
#include "documents/filelookup.h"
#include "documents/textencoder.h"
#include "documents/textfilereader.h"
#include "documents/textfilewriter.h"
#include "documents/textformat.h"
#include "engine/textsource.h"

#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class LongTask;
class QObject;
class Text;
class TextArea;

// The document's file work that may take a while: reading a large file, saving, and comparing
// a file's bytes before a save. Each goes through LongTask: the window stays alive meanwhile
// (the beginning of a file being read shows as soon as it is read, and how far the work is),
// while the input that needs the document waits for the end, so that nothing typed meanwhile is
// lost and no command meets half a document.
class LongFileTasks {
public:
    explicit LongFileTasks(TextArea &area);
    ~LongFileTasks();
    LongFileTasks(const LongFileTasks &) = delete;
    LongFileTasks &operator=(const LongFileTasks &) = delete;

    // A large file is being read or a file saved.
    bool isBusy() const { return m_task != nullptr; }
    bool isReading() const;
    // While a task goes on, queues command to run with context once it is over, in order with
    // the input held meanwhile, and gives true; otherwise gives false.
    bool deferUntilFree(QObject *context, std::function<void()> command);

    // Whether a file of that identity is read while the window goes on painting.
    bool readsInBackground(const FileIdentity &file) const;
    // Reads a large file on other threads. The text area shows the file's beginning meanwhile,
    // the document there was kept aside. `held` keeps what was input meanwhile past the return,
    // so that it follows whatever the caller makes of the outcome.
    TextFileReader::TextResult read(const QString &path, TextFileReader::Options options,
                                    qint64 size, std::unique_ptr<LongTask> *held);

    // What became of a save.
    struct Saved {
        bool ok = false;
        FileIdentity identity;
        TextFileWriter::Outcome outcome;
        // The program ended meanwhile (a logout, the close box of a window made to wait).
        bool ended = false;
    };
    // Called from the save's thread once the file it writes is complete, before it takes the
    // old one's place, with the file's path and the identity it will have.
    using SaveNotice = std::function<void(const QString &path, const FileIdentity &written)>;
    // Writes content to the target a lookup found, on a thread of its own; a save that takes a
    // while goes on with the window alive, its progress shown, and fails cleanly should the
    // program end meanwhile. `held` as for read().
    Saved save(const FileLookup &target, const Text &content, const TextFormat &format,
               TextEncoder::LostPages lost, const SaveNotice &notice,
               std::unique_ptr<LongTask> *held);

    // Runs a comparison of a file's bytes on a thread of its own, the window alive: whether the
    // file holds the bytes compared with, or nothing where only the identity can tell.
    std::optional<bool> compare(const FileChangeWatch::Comparison &comparison);

    // Files from this size on are read while the window goes on painting, their first pages
    // shown as soon as they are read; and what one worker of that reading takes at once.
    void setBackgroundReading(qint64 fromBytes, qsizetype partBytes)
    {
        m_backgroundBytes = fromBytes;
        m_backgroundPartBytes = partBytes;
    }
    static constexpr qint64 BackgroundReadingBytes = qint64(256) << 20;
    // How the background reading goes: on this many threads (0: the pool's), showing more of the
    // text this often, and afterPart called on a reading thread after each part it read.
    void setReadingPace(int threads, std::chrono::milliseconds every,
                        std::function<void(qint64 done, qint64 total)> afterPart)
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
    // A save or a comparison that has not ended within this many milliseconds goes on with the
    // window alive.
    static constexpr int QuietSaveMs = 100;

private:
    TextArea &m_area;
    qint64 m_backgroundBytes = BackgroundReadingBytes;
    qsizetype m_backgroundPartBytes = TextSource::DefaultPartBytes;
    int m_readingThreads = 0;
    // Each longer beginning shown costs a worker its assembly and the view a relayout: a file
    // read within about this long shows only its first pages.
    std::chrono::milliseconds m_readingInterval{300};
    std::function<void(qint64, qint64)> m_afterPart;
    std::function<void(qint64)> m_beforeBlock;
    // The task under way.
    LongTask *m_task = nullptr;
};
