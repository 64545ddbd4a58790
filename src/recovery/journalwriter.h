// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "documents/filebaseline.h"
#include "engine/text.h"
#include "recovery/edittracker.h"
#include "recovery/journaladoption.h"
#include "recovery/journalencoder.h"
#include "recovery/journalfile.h"
#include "recovery/journalheader.h"
#include "recovery/journalrecords.h"
#include "recovery/processidentity.h"
#include "tasks/taskthread.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class JournalCopy;
class JournalFolder;

// Writes one run's journal on a thread of its own. The caller hands over work and goes on: a
// copy of the text is all a batch holds, and the queue's lock is only held to push and pop.
//
// A journal starts from its document's file (only the edits are written; the file on disk holds
// the rest), from an empty text (a new document: the edits are the whole text), or from a copy
// of the text. Whenever the journal would stop being enough with its file (the file changed on
// disk) or grows long, a copy of the text is written beside it in the background (JournalCopy),
// between batches, and takes its place once complete.
class JournalWriter {
public:
    struct Batch {
        enum class Start {
            None,  // the tracked stretches are appended to the journal
            File,  // a fresh journal: the document's file, then the stretches
            Empty, // a fresh journal: an empty text, then the stretches
            Text,  // a fresh journal holding a copy of `text`
        };
        Start start = Start::None;
        // With a fresh journal: what its header records. A Text start without one keeps the
        // journal's earlier origin.
        std::optional<DocumentOrigin> origin;
        // A File start: the length of the file's text, which the stretches change.
        qsizetype baseUnits = 0;
        // The text after the stretches.
        Text text;
        std::vector<EditTracker::Range> ranges;
        // Take a copy of `text` in the background, so that the journal stops growing, and stops
        // needing the file.
        bool fullCopy = false;
        // An older journal holding the same text, removed (or, when damaged, set aside) once this
        // one holds the text.
        QString replaces;
        bool replacesDamaged = false;
    };

    using Adoption = JournalAdoption;

    enum class Failure {
        Retrying,   // what failed to be written is kept, and written with the next batch
        NeedsStart, // the journal is gone or never began: it needs a fresh start with a Text
    };
    // `failed` is called on the writer's thread, with the system's error number.
    using FailureHandler = std::function<void(Failure, int error)>;

    JournalWriter(std::shared_ptr<JournalFolder> folder, QString fileName, ProcessIdentity owner,
                  FailureHandler failed = {});
    // Finishes what is queued, except that an unfinished copy of the text is given up: the
    // journal stays as the last batch left it.
    ~JournalWriter();
    JournalWriter(const JournalWriter &) = delete;
    JournalWriter &operator=(const JournalWriter &) = delete;

    void submit(Batch batch);
    void adopt(Adoption adoption);
    // Removes the journal, and `older` too: another journal of the same text (set aside instead
    // when it is damaged).
    void discard(const QString &older = QString(), bool olderDamaged = false);
    // Records in the journal, and waits up to `bound` until it is on disk, that the text is being
    // saved to a file that will then hold bytes of that size and checksum; called by the save,
    // from any thread, before it puts the file in place. Nothing when there is no journal.
    void markSaved(const JournalRecords::SavedFile &saved, std::chrono::milliseconds bound);
    // Whether something handed over is not yet on disk (a copy in the background aside).
    bool isBusy();
    // Waits until everything handed over so far is on disk; false when the time ran out first.
    bool waitIdle(std::chrono::milliseconds bound);
    // Waits while a copy of the text is being written because the journal's file changed on
    // disk: until then, the journal alone could not bring the text back.
    bool waitForNeededCopy(std::chrono::milliseconds bound);
    // Waits while a copy of the text is being written, whatever it was taken for.
    bool waitForCopy(std::chrono::milliseconds bound);

    // Whether its thread could be started: a writer without one writes nothing.
    bool isRunning() const { return m_running; }
    const QString &fileName() const { return m_file.name(); }
    quint64 bytesWritten() const { return m_file.bytesWritten(); }
    // Whether the journal, as it stands on disk, needs the document's file to give the text.
    bool dependsOnFile() const { return m_dependsOnFile.load(); }

    // A copy of the text that failed is tried again no sooner than this.
    static constexpr std::chrono::seconds CopyRetry{30};
    // A batch whose stretches are at least this many units, and half of the text or more (a
    // Replace of the whole document, a large paste into a new one), is written as a fresh copy
    // of the text instead: a record of its stretches would be built whole in memory, several
    // times the text's size, for no fewer bytes on disk.
    static constexpr qsizetype CopyInsteadUnits = qsizetype(1) << 20;

private:
    struct Command {
        enum class Kind { Write, Adopt, Discard, Saved } kind;
        Batch batch; // for a discard, only the older journal's name counts
        Adoption adoption;
        JournalRecords::SavedFile saved;
    };

    void queue(Command command);
    void run();
    void process(Command &command);
    static bool copiesInstead(const Batch &batch);
    void write(Batch &batch);
    // A fresh journal holding a copy of the text, in place at once.
    void writeCopyOfText(const Batch &batch);
    // A fresh journal of the document's file or of an empty text, and the batch's stretches.
    QByteArray freshJournal(const Batch &batch) const;
    void writeSaved(const JournalRecords::SavedFile &saved);
    void adoptJournal(const Adoption &adoption);
    void forget();
    void fail(Failure failure);
    // The journal's edits start from the document's file as `origin` names it.
    void standOnFile(const DocumentOrigin &origin);
    // Records that go to the journal after its last: and to the copy under way, which may take
    // its place.
    void oweRecords(const QByteArray &records);

    // The background copy of the text.
    void checkFile(const Text &text);
    void startCopy(const Text &text, bool needed);
    void copyStep();
    void abandonCopy();
    void copyFailed();
    // What the waiters for a copy see of it.
    void showCopy();

    const ProcessIdentity m_owner;
    FailureHandler m_failed;

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<Command> m_queue;
    quint64 m_submitted = 0;
    quint64 m_done = 0;
    bool m_stop = false;
    bool m_neededCopyRunning = false; // under the mutex, for waitForNeededCopy
    bool m_copyRunning = false;       // under the mutex, for waitForCopy
    std::atomic<bool> m_abort{false};
    std::atomic<bool> m_dependsOnFile{false};

    // The writer thread's own state.
    JournalFile m_file;
    JournalEncoder m_encoder;
    // While the journal's edits start from the file: the bytes they start from.
    std::optional<FileBaseline> m_baseFile;
    bool m_copyWanted = false; // the file changed: only a copy of the text can serve now
    std::chrono::steady_clock::time_point m_nextCopy{};
    std::unique_ptr<JournalCopy> m_copy;

    bool m_running = false;
    TaskThread m_thread;
};
