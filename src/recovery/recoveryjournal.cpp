#include "recovery/recoveryjournal.h"

#include "recovery/journalfolder.h"
#include "recovery/journalwriter.h"
#include "recovery/processidentity.h"

#include <QElapsedTimer>
#include <QRandomGenerator>

#include <cstdio>

namespace {

// Past this many flushes, or this much appended text beyond the text's own size, a new base
// keeps the journal quick to read back.
constexpr int MaxFlushesPerBase = 4096;
constexpr qsizetype AppendSlack = qsizetype(1) << 20;

constexpr std::chrono::milliseconds BusyRetry{200};
constexpr std::chrono::milliseconds FirstRetry{5000};
constexpr std::chrono::milliseconds LastRetry{60000};

} // namespace

RecoveryJournal::RecoveryJournal(QString folderPath, ContentSource content, OriginSource origin,
                                 QObject *parent)
    : QObject(parent), m_folderPath(std::move(folderPath)), m_content(std::move(content)),
      m_originSource(std::move(origin))
{
    m_quiet.setSingleShot(true);
    m_longest.setSingleShot(true);
    m_retry.setSingleShot(true);
    connect(&m_quiet, &QTimer::timeout, this, [this] { flush(); });
    connect(&m_longest, &QTimer::timeout, this, [this] { flush(); });
    connect(&m_retry, &QTimer::timeout, this, [this] { flush(); });
}

RecoveryJournal::~RecoveryJournal() = default;

void RecoveryJournal::setDelays(std::chrono::milliseconds quiet, std::chrono::milliseconds longest)
{
    m_quietDelay = quiet;
    m_longestDelay = longest;
}

void RecoveryJournal::noteChange(qsizetype position, qsizetype removed, qsizetype added)
{
    if (!m_active || m_kept)
        return;
    // Before a base, the base itself will hold the change.
    if (!m_needsBase && !m_tracker.note(position, removed, added))
        m_needsBase = true;
    m_dirty = true;
    schedule();
}

void RecoveryJournal::noteModified(bool modified)
{
    if (modified == m_active || m_kept)
        return;
    m_active = modified;
    if (modified) {
        m_needsBase = true;
        m_originPending = true;
        m_dirty = true;
        schedule();
        // Text just recovered: the older journal goes only once this one holds it, so soon.
        if (!m_replaces.isEmpty())
            m_quiet.start(0);
    } else {
        // Saved, or undone back to what is on disk.
        discard();
    }
}

void RecoveryJournal::noteLoaded()
{
    m_active = false;
    m_adoptedOrigin.reset();
    discard();
}

void RecoveryJournal::adopt(const DocumentOrigin &origin, const QString &oldName, bool oldDamaged)
{
    m_adoptedOrigin = origin;
    m_originPending = true;
    m_needsBase = true;
    m_replaces = oldName;
    m_replacesDamaged = oldDamaged;
    if (m_active) {
        m_dirty = true;
        schedule();
    }
}

void RecoveryJournal::discard()
{
    if (m_kept)
        return;
    m_quiet.stop();
    m_longest.stop();
    m_retry.stop();
    m_needsBase = true;
    m_originPending = true;
    m_dirty = false;
    m_tracker.reset(0);
    m_retryDelay = std::chrono::milliseconds(0);
    if (!m_replaces.isEmpty()) {
        // The text restored from an older journal is being dropped too: so is that journal.
        if (JournalWriter *w = writer())
            w->discard(m_replaces, m_replacesDamaged);
        m_replaces.clear();
        return;
    }
    if (m_writer)
        m_writer->discard();
}

void RecoveryJournal::schedule()
{
    // Where taking a copy of the text is not instant (a text area that copies its whole
    // document), flushes are spaced out so that they take at most a tenth of the GUI thread.
    const std::chrono::milliseconds spacing = m_contentCost * 10;
    m_quiet.start(std::max(m_quietDelay, spacing));
    if (!m_longest.isActive())
        m_longest.start(std::max(m_longestDelay, spacing));
}

void RecoveryJournal::flush(bool force)
{
    m_quiet.stop();
    m_longest.stop();
    m_retry.stop();
    if (!m_active || m_kept || !m_dirty)
        return;
    JournalWriter *w = writer();
    if (!w)
        return;
    if (!force && w->isBusy()) {
        m_quiet.start(BusyRetry);
        return;
    }

    JournalWriter::Batch batch;
    QElapsedTimer taking;
    taking.start();
    batch.text = m_content();
    m_contentCost = std::chrono::milliseconds(taking.elapsed());
    const qsizetype size = batch.text.size();
    const qsizetype pending = m_tracker.pendingUnits();
    // A change report that does not add up (a whole-text load may count a block end too) is
    // never trusted: the text is written whole instead.
    batch.base = m_needsBase || m_tracker.length() != size || pending >= size ||
                 m_unitsSinceBase + pending > size + AppendSlack ||
                 m_flushesSinceBase >= MaxFlushesPerBase;
    if (batch.base) {
        if (m_originPending)
            batch.origin = m_adoptedOrigin ? *m_adoptedOrigin : m_originSource();
        batch.replaces = m_replaces;
        batch.replacesDamaged = m_replacesDamaged;
        m_replaces.clear();
        m_originPending = false;
        m_unitsSinceBase = 0;
        m_flushesSinceBase = 0;
    } else if (m_tracker.isEmpty()) {
        m_dirty = false; // typed and taken back: the journal holds this text already
        return;
    } else {
        batch.ranges = m_tracker.ranges();
        m_unitsSinceBase += pending;
        ++m_flushesSinceBase;
    }
    w->submit(std::move(batch));
    m_tracker.reset(size);
    m_needsBase = false;
    m_dirty = false;
}

bool RecoveryJournal::flushNow(std::chrono::milliseconds bound)
{
    flush(true);
    return !m_writer || m_writer->waitIdle(bound);
}

void RecoveryJournal::keep()
{
    flushNow(EndingWait);
    m_kept = true;
    m_quiet.stop();
    m_longest.stop();
    m_retry.stop();
}

void RecoveryJournal::writeFailed()
{
    // A full disk or a vanished folder: try again with a whole new base, less and less often.
    m_needsBase = true;
    m_dirty = true;
    m_retryDelay = m_retryDelay.count() == 0 ? FirstRetry : std::min(m_retryDelay * 2, LastRetry);
    m_retry.start(m_retryDelay);
}

JournalWriter *RecoveryJournal::writer()
{
    if (m_writer || m_folderRefused)
        return m_writer.get();
    QString error;
    std::shared_ptr<JournalFolder> folder = JournalFolder::open(m_folderPath, true, &error);
    if (!folder) {
        m_folderRefused = true;
        std::fprintf(stderr, "tarvik-text-editor: not keeping a recovery journal in %s: %s\n",
                     qPrintable(m_folderPath), qPrintable(error));
        return nullptr;
    }
    const ProcessIdentity self = ProcessIdentity::current();
    const QString name = QStringLiteral("%1-%2-%3.journal")
                             .arg(self.pid)
                             .arg(self.startTime)
                             .arg(QRandomGenerator::system()->generate(), 8, 16, QLatin1Char('0'));
    m_writer = std::make_unique<JournalWriter>(std::move(folder), name, self, [this] {
        QMetaObject::invokeMethod(this, &RecoveryJournal::writeFailed, Qt::QueuedConnection);
    });
    return m_writer.get();
}

QString RecoveryJournal::filePath() const
{
    return m_writer ? m_folderPath + QLatin1Char('/') + m_writer->fileName() : QString();
}

quint64 RecoveryJournal::bytesWritten() const
{
    return m_writer ? m_writer->bytesWritten() : 0;
}
