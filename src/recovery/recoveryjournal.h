// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/text.h"
#include "recovery/edittracker.h"
#include "recovery/journalheader.h"
#include "recovery/journalwriter.h"

#include <QFileSystemWatcher>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>

// Keeps the current document's journal while it has changes that are not on disk. Fed with the
// text area's reports on the GUI thread, it notes which stretches changed since the text was
// loaded or saved and, once typing pauses (or has gone on for a while), hands a copy of the text
// and those stretches to the writer thread. A document held from a file is journalled as that
// file and the changes to it, a new document as its changes alone: the first flush writes bytes
// in proportion to what was typed, whatever the document's size. Only a text that came from
// nowhere on disk (the guide, say) needs a copy of the whole text first.
class RecoveryJournal : public QObject {
    Q_OBJECT
public:
    using ContentSource = std::function<Text()>;
    using OriginSource = std::function<DocumentOrigin()>;

    // A flush follows this long after the last change...
    static constexpr std::chrono::milliseconds QuietDelay{1000};
    // ...and never later than this after the first change it holds.
    static constexpr std::chrono::milliseconds LongestDelay{2000};
    // How long an ending that asks nothing waits for the journal to reach the disk.
    static constexpr std::chrono::milliseconds EndingWait{1500};
    // How long a save waits for the journal to record it before it goes on regardless.
    static constexpr std::chrono::milliseconds SaveNoticeWait{2000};
    // How often the file a journal of edits stands on is looked at besides its change events.
    static constexpr std::chrono::milliseconds FilePollInterval{2000};

    RecoveryJournal(QString folderPath, ContentSource content, OriginSource origin,
                    QObject *parent = nullptr);
    ~RecoveryJournal() override;

    void setDelays(std::chrono::milliseconds quiet, std::chrono::milliseconds longest);

    // Past this many flushes, or this much appended text beyond the text's own size, a copy of
    // the text is taken in the background and replaces the journal, which keeps it quick to
    // read back and no longer than a few times the text.
    static constexpr int FlushesPerBase = 4096;
    static constexpr qsizetype AppendSlack = qsizetype(1) << 20;
    // For tests.
    void setCompaction(int flushes, qsizetype slack);

    // The text area's reports.
    void noteChange(qsizetype position, qsizetype removed, qsizetype added);
    void noteModified(bool modified);
    void noteLoaded();
    // After noteLoaded: the text loaded is one with unsaved changes (a document put back), which
    // no file holds: journalled at once, as a copy of itself.
    void noteUnsavedText();

    // Removes the journal: the text was saved, replaced, or the user chose to drop it. Changes
    // made afterwards start a new one.
    void discard();
    // Hands over what changed and waits up to `bound` for it to reach the disk; true once it has.
    bool flushNow(std::chrono::milliseconds bound);
    // For an ending that asks nothing: brings the journal up to date, then stops, so that the
    // file outlives the program and the next start offers it.
    void keep();
    bool isKept() const { return m_kept; }
    // Looks at once whether the file a journal of edits starts from still holds the bytes the
    // edits were made to; where it does not, the writer starts the copy of the text that frees
    // the journal from the file. Called whenever the file or its folder is seen to change, and
    // now and then besides (a change on another machine's share shows no event here).
    void checkFile();
    // The program is ending: the writer finishes what it was handed (a copy of the text it was
    // taking in the background is given up) and stops; nothing is journalled after this.
    void finishWriting();

    // The text was just restored from the journal of an ended run: this run carries that journal
    // on, as its own, from the text as restored.
    void adopt(const JournalAdoption &adoption);
    // The text was just restored from an ended run's journal that cannot be carried on (only
    // the beginning of its base could be read): this run's journal starts from a copy of the
    // text, keeps the document's origin, and sets the old journal aside once it is written.
    void replaceWhenWritten(const QString &older, const DocumentOrigin &origin);

    // What a save calls, from its own thread, once the file it writes is complete and before it
    // takes the file's place: the journal records that the file will then hold those bytes, so
    // that a start after a crash knows the text saved. Does nothing while there is no journal.
    using SaveNotice = std::function<void(const QString &path, const FileIdentity &written)>;
    SaveNotice saveNotice();

    // Empty until the first write.
    QString filePath() const;
    quint64 bytesWritten() const;
    // Whether the journal on disk needs the document's file to give the text back.
    bool dependsOnFile() const;
    // For tests: waits for the writer's background copy of the text, if one is being taken
    // because the file changed.
    bool waitForNeededCopy(std::chrono::milliseconds bound);
    // For tests: waits for any copy of the text the writer is taking.
    bool waitForCopy(std::chrono::milliseconds bound);

Q_SIGNALS:
    // No journal can be kept (the folder is refused, or writing to it fails), and why, in the
    // program's own words. Given once per run.
    void unavailable(const QString &reason);

private:
    void schedule();
    // Unless forced, waits for the writer to finish what it has: changes go on gathering in the
    // tracker meanwhile, so that a slow disk never has copies of the text queue up.
    // `check`: handed over even with nothing new, so that the writer looks at the file.
    void flush(bool force = false, bool check = false);
    JournalWriter *writer();
    void writeFailed(JournalWriter::Failure failure, int error);
    // The text as it stands is what a load or a save left: later stretches lead from it.
    void resetBase();
    void sayUnavailable(const QString &reason);
    // The journal's edits start from the file at path: its changes are looked for as they
    // happen, without a key.
    void watchFile(const QString &path);
    void stopWatchingFile();

    const QString m_folderPath;
    ContentSource m_content;
    OriginSource m_originSource;
    // Shared with a save under way, which marks the journal from its own thread (saveNotice).
    std::shared_ptr<JournalWriter> m_writer;
    bool m_folderRefused = false;
    bool m_finished = false; // finishWriting() was called
    bool m_unavailableSaid = false;

    bool m_active = false; // the document has changes not on disk
    bool m_kept = false;
    bool m_dirty = false;   // changes not yet handed to the writer
    bool m_started = false; // the writer holds, or is starting, a journal of this text
    // The tracker's stretches lead from the text of the last load or save, whose length was
    // m_baseUnits; once they do not, a journal can only start from a copy of the whole text.
    bool m_baseKnown = true;
    qsizetype m_baseUnits = 0;
    bool m_needsText = false;    // the tracker lost track: the next flush writes the whole text
    bool m_retryPending = false; // the writer holds records that did not reach the disk
    std::optional<DocumentOrigin> m_adoptedOrigin;
    QString m_replaces;
    bool m_replacesDamaged = false;
    EditTracker m_tracker;
    qsizetype m_unitsSinceBase = 0;
    int m_flushesSinceBase = 0;
    int m_flushesPerBase = FlushesPerBase;
    qsizetype m_appendSlack = AppendSlack;
    std::chrono::milliseconds m_retryDelay{0};
    std::chrono::milliseconds m_quietDelay = QuietDelay;
    std::chrono::milliseconds m_longestDelay = LongestDelay;
    // How long the last copy of the text took to take.
    std::chrono::milliseconds m_contentCost{0};

    QTimer m_quiet;
    QTimer m_longest;
    QTimer m_retry;

    // While the journal on disk stands on the document's file.
    bool m_fileBased = false;
    std::unique_ptr<QFileSystemWatcher> m_fileWatch;
    QTimer m_fileEvent; // gathers a burst of events into one look
    QTimer m_filePoll;
    // What the writer's news finds this object by; gone with it.
    std::shared_ptr<RecoveryJournal *> m_self = std::make_shared<RecoveryJournal *>(this);
};
