#pragma once

#include "engine/text.h"
#include "recovery/edittracker.h"
#include "recovery/journalheader.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>

class JournalWriter;

// Keeps the current document's journal while it has changes that are not on disk. Fed with the
// text area's reports on the GUI thread, it notes which stretches changed and, once typing pauses
// (or has gone on for a while), hands a copy of the text and those stretches to the writer
// thread. The first flush of a journal writes the whole text as its base; later ones append only
// the changed stretches, unless a new base is cheaper.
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

    RecoveryJournal(QString folderPath, ContentSource content, OriginSource origin,
                    QObject *parent = nullptr);
    ~RecoveryJournal() override;

    void setDelays(std::chrono::milliseconds quiet, std::chrono::milliseconds longest);

    // The text area's reports.
    void noteChange(qsizetype position, qsizetype removed, qsizetype added);
    void noteModified(bool modified);
    void noteLoaded();

    // Removes the journal: the text was saved, replaced, or the user chose to drop it. Changes
    // made afterwards start a new one.
    void discard();
    // Hands over what changed and waits up to `bound` for it to reach the disk; true once it has.
    bool flushNow(std::chrono::milliseconds bound);
    // For an ending that asks nothing: brings the journal up to date, then stops, so that the
    // file outlives the program and the next start offers it.
    void keep();
    bool isKept() const { return m_kept; }

    // The text was just restored from the journal `oldName` of an ended run: the new journal
    // records `origin` as the document's file, and the old journal goes (or, when it was
    // damaged, is set aside) once the new one holds the text.
    void adopt(const DocumentOrigin &origin, const QString &oldName, bool oldDamaged);

    // Empty until the first write.
    QString filePath() const;
    quint64 bytesWritten() const;

private:
    void schedule();
    // Unless forced, waits for the writer to finish what it has: changes go on gathering in the
    // tracker meanwhile, so that a slow disk never has copies of the text queue up.
    void flush(bool force = false);
    JournalWriter *writer();
    void writeFailed();

    const QString m_folderPath;
    ContentSource m_content;
    OriginSource m_originSource;
    std::unique_ptr<JournalWriter> m_writer;
    bool m_folderRefused = false;

    bool m_active = false; // the document has changes not on disk
    bool m_kept = false;
    bool m_dirty = false; // changes not yet handed to the writer
    bool m_needsBase = true;
    bool m_originPending = true;
    std::optional<DocumentOrigin> m_adoptedOrigin;
    QString m_replaces;
    bool m_replacesDamaged = false;
    EditTracker m_tracker;
    qsizetype m_unitsSinceBase = 0;
    int m_flushesSinceBase = 0;
    std::chrono::milliseconds m_retryDelay{0};
    std::chrono::milliseconds m_quietDelay = QuietDelay;
    std::chrono::milliseconds m_longestDelay = LongestDelay;
    // How long the last copy of the text took to take.
    std::chrono::milliseconds m_contentCost{0};

    QTimer m_quiet;
    QTimer m_longest;
    QTimer m_retry;
};
