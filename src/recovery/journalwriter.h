#pragma once

#include "engine/text.h"
#include "recovery/edittracker.h"
#include "recovery/journalheader.h"
#include "recovery/processidentity.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

class JournalFolder;

// Writes one run's journal on a thread of its own. The caller hands over work and goes on: a
// copy of the text is all a batch holds, and the queue's lock is only held to push and pop.
class JournalWriter {
public:
    struct Batch {
        // A base writes the whole text to a fresh file, which then replaces the journal; other
        // batches append the tracked stretches of `text` as one record.
        bool base = false;
        Text text;
        std::vector<EditTracker::Range> ranges;
        // With the first base of a journal: the document's file, whose fingerprint is taken here.
        std::optional<DocumentOrigin> origin;
        // An older journal holding the same text, removed (or, when damaged, set aside) once this
        // base is safely on disk.
        QString replaces;
        bool replacesDamaged = false;
    };

    // `failed` is called on the writer's thread when a batch could not be written; the journal
    // then needs a new base.
    JournalWriter(std::shared_ptr<JournalFolder> folder, QString fileName, ProcessIdentity owner,
                  std::function<void()> failed = {});
    // Finishes what is queued, except that an unfinished base is given up (the last complete
    // journal stays as it was).
    ~JournalWriter();
    JournalWriter(const JournalWriter &) = delete;
    JournalWriter &operator=(const JournalWriter &) = delete;

    void submit(Batch batch);
    // Removes the journal, and `older` too: another journal of the same text (set aside instead
    // when it is damaged).
    void discard(const QString &older = QString(), bool olderDamaged = false);
    // Whether something handed over is not yet on disk.
    bool isBusy();
    // Waits until everything handed over so far is on disk; false when the time ran out first.
    bool waitIdle(std::chrono::milliseconds bound);

    const QString &fileName() const { return m_fileName; }
    quint64 bytesWritten() const { return m_bytesWritten.load(); }

private:
    struct Command {
        enum class Kind { Write, Discard } kind;
        Batch batch; // for a discard, only the older journal's name counts
    };
    void run();
    void process(Command &command);
    bool writeBase(Batch &batch);
    void removeOlder(const Batch &batch);
    bool appendEdits(const Batch &batch);
    bool writeAll(int fd, const QByteArray &bytes);
    void computeFingerprint(DocumentOrigin &origin);
    void closeFile();

    std::shared_ptr<JournalFolder> m_folder;
    const QString m_fileName;
    const ProcessIdentity m_owner;
    std::function<void()> m_failed;

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<Command> m_queue;
    quint64 m_submitted = 0;
    quint64 m_done = 0;
    bool m_stop = false;
    std::atomic<bool> m_abort{false};
    std::atomic<quint64> m_bytesWritten{0};

    // The writer thread's own state.
    int m_fd = -1;
    qint64 m_size = 0;
    bool m_usable = false; // the file holds a complete base that edits may follow
    DocumentOrigin m_origin;
    qint64 m_createdMs = 0;

    std::thread m_thread;
};
