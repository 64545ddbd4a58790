// SPDX-License-Identifier: GPL-3.0-or-later
#include "recovery/recoveryjournal.h"

#include "documents/localfilename.h"
#include "recovery/journalfolder.h"
#include "recovery/processidentity.h"
#include "tasks/windowthread.h"

#include <QElapsedTimer>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>

namespace {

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
    m_fileEvent.setSingleShot(true);
    connect(&m_fileEvent, &QTimer::timeout, this, [this] { checkFile(); });
    connect(&m_filePoll, &QTimer::timeout, this, [this] { checkFile(); });
}

RecoveryJournal::~RecoveryJournal() = default;

void RecoveryJournal::setDelays(std::chrono::milliseconds quiet, std::chrono::milliseconds longest)
{
    m_quietDelay = quiet;
    m_longestDelay = longest;
}

void RecoveryJournal::setCompaction(int flushes, qsizetype slack)
{
    m_flushesPerBase = flushes;
    m_appendSlack = slack;
}

bool RecoveryJournal::waitForCopy(std::chrono::milliseconds bound)
{
    return !m_writer || m_writer->waitForCopy(bound);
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
    if (!w) {
        // Not taken over: this run's journal, once it can be written, starts from a copy of the
        // text as recovered (its edits are not the file's), and the old one goes after it.
        m_baseKnown = false;
        m_needsText = true;
        return;
    }
    w->adopt(adoption);
    if (adoption.fileBased)
        watchFile(adoption.origin.path);
    else
        stopWatchingFile();
    m_started = true;
    m_unitsSinceBase = 0;
    m_flushesSinceBase = 0;
}

void RecoveryJournal::replaceWhenWritten(const QString &older, const DocumentOrigin &origin)
{
    m_adoptedOrigin = origin;
    m_adoptedOrigin->file = FileIdentity(); // its edits are the copy's now, not the file's
    m_replaces = older;
    m_replacesDamaged = true;
    m_baseKnown = false; // a copy of the whole text
    m_needsText = true;
}

void RecoveryJournal::discard()
{
    if (m_kept)
        return;
    m_quiet.stop();
    m_longest.stop();
    m_retry.stop();
    stopWatchingFile();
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

void RecoveryJournal::flush(bool force, bool check)
{
    using Start = JournalWriter::Batch::Start;
    m_quiet.stop();
    m_longest.stop();
    m_retry.stop();
    if (!m_active || m_kept || !(m_dirty || m_retryPending || (check && m_started)))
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
        batch.start = Start::Text;
        if (traced && m_baseKnown) {
            if (m_baseUnits == 0) {
                batch.start = Start::Empty;
            } else if (origin.file.known && origin.file.checksumKnown && !origin.path.isEmpty()) {
                batch.start = Start::File;
                batch.baseUnits = m_baseUnits;
            }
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
    } else if (m_tracker.isEmpty() && !m_retryPending && !check) {
        m_dirty = false; // typed and taken back: the journal holds this text already
        return;
    } else {
        m_unitsSinceBase += m_tracker.pendingUnits();
        // A look at the file alone writes nothing.
        if (!m_tracker.isEmpty() || m_retryPending)
            ++m_flushesSinceBase;
        if (m_unitsSinceBase > size + m_appendSlack || m_flushesSinceBase >= m_flushesPerBase) {
            batch.fullCopy = true;
            m_unitsSinceBase = 0;
            m_flushesSinceBase = 0;
        }
    }
    if (batch.start != Start::Text)
        batch.ranges = m_tracker.ranges();
    if (batch.start == Start::File)
        watchFile(batch.origin->path);
    else if (batch.start == Start::Text || batch.start == Start::Empty)
        stopWatchingFile();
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
    // The file is looked at once more: a change its event has not reported yet must not leave
    // the journal standing on bytes that are gone.
    flush(true, m_fileBased);
    if (m_writer) {
        m_writer->waitIdle(EndingWait);
        // Where the file changed under a journal of edits, only the copy being written can bring
        // the text back: it is waited for as long as it gets on, however long the text.
        quint64 written = m_writer->bytesWritten();
        while (!m_writer->waitForNeededCopy(EndingWait)) {
            const quint64 now = m_writer->bytesWritten();
            if (now == written)
                break; // a disk that has stopped answering
            written = now;
        }
    }
    m_kept = true;
    m_quiet.stop();
    m_longest.stop();
    m_retry.stop();
    stopWatchingFile();
}

void RecoveryJournal::checkFile()
{
    if (!m_fileBased)
        return;
    if (!m_active || m_kept || !m_writer) {
        stopWatchingFile();
        return;
    }
    // Once the copy has taken the journal's place, the file is nothing to it any more.
    if (m_started && !m_writer->isBusy() && !m_writer->dependsOnFile()) {
        stopWatchingFile();
        return;
    }
    flush(true, true);
}

void RecoveryJournal::watchFile(const QString &path)
{
    m_fileBased = true;
    if (!m_fileWatch) {
        m_fileWatch = std::make_unique<QFileSystemWatcher>();
        const auto changed = [this] {
            if (!m_fileEvent.isActive())
                m_fileEvent.start(0);
        };
        connect(m_fileWatch.get(), &QFileSystemWatcher::fileChanged, this, changed);
        connect(m_fileWatch.get(), &QFileSystemWatcher::directoryChanged, this, changed);
    }
    const QStringList watched = m_fileWatch->files() + m_fileWatch->directories();
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const QString folder = slash <= 0 ? QStringLiteral("/") : path.left(slash);
    if (!watched.contains(path) || !watched.contains(folder)) {
        if (!watched.isEmpty())
            m_fileWatch->removePaths(watched);
        // A name Qt cannot reach (bytes that are not UTF-8) is looked at by the timer alone.
        if (!LocalFileName::holdsRawBytes(path))
            m_fileWatch->addPaths({path, folder});
    }
    m_filePoll.start(FilePollInterval);
}

void RecoveryJournal::stopWatchingFile()
{
    m_fileBased = false;
    m_fileEvent.stop();
    m_filePoll.stop();
    if (m_fileWatch) {
        const QStringList watched = m_fileWatch->files() + m_fileWatch->directories();
        if (!watched.isEmpty())
            m_fileWatch->removePaths(watched);
    }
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
    int code = 0;
    std::shared_ptr<JournalFolder> folder = JournalFolder::open(m_folderPath, true, &error, &code);
    if (!folder) {
        // A folder refused for what it is stays refused; a call that failed may not fail again:
        // tried again later, and said only when it will not soon pass.
        if (code == 0) {
            m_folderRefused = true;
            sayUnavailable(error);
            return nullptr;
        }
        if (!lastingFailure(code).isEmpty())
            sayUnavailable(error);
        m_retryDelay =
            m_retryDelay.count() == 0 ? FirstRetry : std::min(m_retryDelay * 2, LastRetry);
        m_retry.start(m_retryDelay);
        return nullptr;
    }
    const ProcessIdentity self = ProcessIdentity::current();
    const QString name = QStringLiteral("%1-%2-%3.journal")
                             .arg(self.pid)
                             .arg(self.startTime)
                             .arg(QRandomGenerator::system()->generate(), 8, 16, QLatin1Char('0'));
    // The writer's news reaches this object on the window's thread, and only while it lives.
    const std::weak_ptr<RecoveryJournal *> journal = m_self;
    m_writer = std::make_shared<JournalWriter>(
        std::move(folder), name, self, [journal](JournalWriter::Failure failure, int errorNumber) {
            WindowThread::post([journal, failure, errorNumber] {
                if (const std::shared_ptr<RecoveryJournal *> alive = journal.lock())
                    (*alive)->writeFailed(failure, errorNumber);
            });
        });
    if (!m_writer->isRunning()) {
        m_writer.reset();
        m_folderRefused = true;
        sayUnavailable(QStringLiteral("no thread could be started to write it"));
    }
    return m_writer.get();
}

RecoveryJournal::SaveNotice RecoveryJournal::saveNotice()
{
    if (!m_active || m_kept || !m_writer)
        return {};
    const std::weak_ptr<JournalWriter> writer = m_writer;
    return [writer](const QString &path, const FileIdentity &written) {
        const std::shared_ptr<JournalWriter> alive = writer.lock();
        if (!alive || !written.checksumKnown)
            return;
        alive->markSaved({path, written.size, written.checksum}, SaveNoticeWait);
    };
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
