#include "recovery/recoveryjournal.h"

#include "recovery/journalfolder.h"
#include "recovery/processidentity.h"
#include "tasks/windowthread.h"

#include <QElapsedTimer>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>

namespace {

// Past this many flushes, or this much appended text beyond the text's own size, a copy of the
// text keeps the journal quick to read back.
constexpr int MaxFlushesPerBase = 4096;
constexpr qsizetype AppendSlack = qsizetype(1) << 20;

constexpr std::chrono::milliseconds BusyRetry{200};
constexpr std::chrono::milliseconds FirstRetry{5000};
constexpr std::chrono::milliseconds LastRetry{60000};

// Failures that no retry soon will mend, and that the user can: worth saying once.
QString lastingFailure(int error)
{
    switch (error) {
    case ENOSPC:
    case EDQUOT:
        return QStringLiteral("the disk it is on is full");
    case EROFS:
        return QStringLiteral("it is on a disk that cannot be written");
    case EACCES:
    case EPERM:
        return QStringLiteral("it cannot be written");
    default:
        return QString();
    }
}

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
    if (m_kept)
        return;
    // Tracked while the text is unchanged too: the first change may be reported before the text
    // counts as modified, and the journal's first flush needs every stretch since the load.
    if (!m_tracker.note(position, removed, added))
        m_needsText = true;
    if (!m_active)
        return;
    m_dirty = true;
    schedule();
}

void RecoveryJournal::noteModified(bool modified)
{
    if (m_kept)
        return;
    if (!modified) {
        // Saved, or undone back to what is on disk: the file holds the text again, and a later
        // journal is of that file, not of the one a recovered text came from.
        if (m_active) {
            m_active = false;
            discard();
        }
        m_adoptedOrigin.reset();
        resetBase();
        return;
    }
    if (m_active)
        return;
    m_active = true;
    m_dirty = true;
    schedule();
}

void RecoveryJournal::noteLoaded()
{
    m_active = false;
    m_adoptedOrigin.reset();
    discard();
    resetBase();
}

void RecoveryJournal::noteUnsavedText()
{
    if (m_kept)
        return;
    m_baseKnown = false;
    m_needsText = true;
    m_active = true;
    m_dirty = true;
    schedule();
}

void RecoveryJournal::resetBase()
{
    if (m_kept)
        return;
    m_baseUnits = m_content().size();
    m_tracker.reset(m_baseUnits);
    m_baseKnown = true;
    m_needsText = false;
}

void RecoveryJournal::adopt(const JournalAdoption &adoption)
{
    m_adoptedOrigin = adoption.origin;
    // Until this run's journal holds the text, the old one must stay; once it does, it is gone
    // (taken over, or removed), and this is only a name to forget.
    m_replaces = adoption.fileName;
    m_replacesDamaged = adoption.damaged;
    JournalWriter *w = writer();
    if (!w)
        return;
    w->adopt(adoption);
    m_started = true;
    m_unitsSinceBase = 0;
    m_flushesSinceBase = 0;
}

void RecoveryJournal::discard()
{
    if (m_kept)
        return;
    m_quiet.stop();
    m_longest.stop();
    m_retry.stop();
    m_started = false;
    m_dirty = false;
    m_retryPending = false;
    m_retryDelay = std::chrono::milliseconds(0);
    // Whatever text stays is no longer what its journal led to: a journal of it starts afresh.
    m_baseKnown = false;
    m_tracker.reset(m_content().size());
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
    using Start = JournalWriter::Batch::Start;
    m_quiet.stop();
    m_longest.stop();
    m_retry.stop();
    if (!m_active || m_kept || !(m_dirty || m_retryPending))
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
    // A change report that does not add up (a whole-text load may count a block end too) is
    // never trusted: the text is written whole instead.
    const bool traced = !m_needsText && m_tracker.length() == size;
    if (!m_started) {
        const DocumentOrigin origin = m_adoptedOrigin ? *m_adoptedOrigin : m_originSource();
        batch.origin = origin;
        if (!traced || !m_baseKnown) {
            batch.start = Start::Text;
        } else if (m_baseUnits == 0) {
            batch.start = Start::Empty;
        } else if (origin.file.known && origin.file.checksumKnown && !origin.path.isEmpty()) {
            batch.start = Start::File;
            batch.baseUnits = m_baseUnits;
        } else {
            batch.start = Start::Text;
        }
        batch.replaces = m_replaces;
        batch.replacesDamaged = m_replacesDamaged;
        m_replaces.clear();
        m_started = true;
        m_unitsSinceBase = 0;
        m_flushesSinceBase = 0;
    } else if (!traced) {
        batch.start = Start::Text;
        m_unitsSinceBase = 0;
        m_flushesSinceBase = 0;
    } else if (m_tracker.isEmpty() && !m_retryPending) {
        m_dirty = false; // typed and taken back: the journal holds this text already
        return;
    } else {
        m_unitsSinceBase += m_tracker.pendingUnits();
        ++m_flushesSinceBase;
        if (m_unitsSinceBase > size + AppendSlack || m_flushesSinceBase >= MaxFlushesPerBase) {
            batch.fullCopy = true;
            m_unitsSinceBase = 0;
            m_flushesSinceBase = 0;
        }
    }
    if (batch.start != Start::Text)
        batch.ranges = m_tracker.ranges();
    w->submit(std::move(batch));
    m_tracker.reset(size);
    m_needsText = false;
    m_dirty = false;
    m_retryPending = false;
}

bool RecoveryJournal::flushNow(std::chrono::milliseconds bound)
{
    flush(true);
    return !m_writer || m_writer->waitIdle(bound);
}

void RecoveryJournal::keep()
{
    const auto deadline = std::chrono::steady_clock::now() + EndingWait;
    flushNow(EndingWait);
    // Where the file changed under an edits-only journal, only the copy being written can bring
    // the text back: it gets what is left of the wait.
    if (m_writer) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() > 0)
            m_writer->waitForNeededCopy(left);
    }
    m_kept = true;
    m_quiet.stop();
    m_longest.stop();
    m_retry.stop();
}

void RecoveryJournal::writeFailed(JournalWriter::Failure failure, int error)
{
    if (m_kept)
        return;
    if (failure == JournalWriter::Failure::NeedsStart) {
        // The journal is gone or never began: a new one, holding the whole text.
        m_started = false;
        m_needsText = true;
        m_dirty = true;
        // Gone with its folder, say: the next writer opens the folder afresh, making it again.
        if (error == ENOENT)
            m_writer.reset();
    } else {
        // A full disk, say: the writer keeps what it could not write and tries again.
        m_retryPending = true;
    }
    const QString lasting = lastingFailure(error);
    if (!lasting.isEmpty())
        sayUnavailable(lasting);
    m_retryDelay = m_retryDelay.count() == 0 ? FirstRetry : std::min(m_retryDelay * 2, LastRetry);
    m_retry.start(m_retryDelay);
}

void RecoveryJournal::sayUnavailable(const QString &reason)
{
    if (m_unavailableSaid)
        return;
    m_unavailableSaid = true;
    std::fprintf(stderr, "tarvik-text-editor: not keeping a recovery journal in %s: %s\n",
                 qPrintable(m_folderPath), qPrintable(reason));
    Q_EMIT unavailable(reason);
}

void RecoveryJournal::finishWriting()
{
    m_finished = true;
    m_quiet.stop();
    m_longest.stop();
    m_retry.stop();
    m_writer.reset();
}

JournalWriter *RecoveryJournal::writer()
{
    if (m_writer || m_folderRefused || m_finished)
        return m_writer.get();
    QString error;
    std::shared_ptr<JournalFolder> folder = JournalFolder::open(m_folderPath, true, &error);
    if (!folder) {
        m_folderRefused = true;
        sayUnavailable(error);
        return nullptr;
    }
    const ProcessIdentity self = ProcessIdentity::current();
    const QString name = QStringLiteral("%1-%2-%3.journal")
                             .arg(self.pid)
                             .arg(self.startTime)
                             .arg(QRandomGenerator::system()->generate(), 8, 16, QLatin1Char('0'));
    // The writer's news reaches this object on the window's thread, and only while it lives.
    const std::weak_ptr<RecoveryJournal *> journal = m_self;
    m_writer = std::make_unique<JournalWriter>(
        std::move(folder), name, self, [journal](JournalWriter::Failure failure, int error) {
            WindowThread::post([journal, failure, error] {
                if (const std::shared_ptr<RecoveryJournal *> alive = journal.lock())
                    (*alive)->writeFailed(failure, error);
            });
        });
    if (!m_writer->isRunning()) {
        m_writer.reset();
        m_folderRefused = true;
        sayUnavailable(QStringLiteral("no thread could be started to write it"));
    }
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

bool RecoveryJournal::dependsOnFile() const
{
    return m_writer && m_writer->dependsOnFile();
}

bool RecoveryJournal::waitForNeededCopy(std::chrono::milliseconds bound)
{
    return !m_writer || m_writer->waitForNeededCopy(bound);
}
