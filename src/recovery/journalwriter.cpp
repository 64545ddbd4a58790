#include "recovery/journalwriter.h"

#include "recovery/journalfolder.h"
#include "recovery/journalrecords.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr qsizetype WriteBlock = qsizetype(4) << 20;

QString newName(const QString &name)
{
    return name + QStringLiteral(".new");
}

} // namespace

JournalWriter::JournalWriter(std::shared_ptr<JournalFolder> folder, QString fileName,
                             ProcessIdentity owner, std::function<void()> failed)
    : m_folder(std::move(folder)), m_fileName(std::move(fileName)), m_owner(owner),
      m_failed(std::move(failed)), m_thread([this] { run(); })
{}

JournalWriter::~JournalWriter()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_abort = true;
    m_wake.notify_all();
    m_thread.join();
    closeFile();
}

void JournalWriter::submit(Batch batch)
{
    {
        std::lock_guard lock(m_mutex);
        m_queue.push_back({Command::Kind::Write, std::move(batch)});
        ++m_submitted;
    }
    m_wake.notify_one();
}

void JournalWriter::discard(const QString &older, bool olderDamaged)
{
    Batch forget;
    forget.replaces = older;
    forget.replacesDamaged = olderDamaged;
    {
        std::lock_guard lock(m_mutex);
        // Nothing queued before matters any more, except an older journal still to remove.
        for (const Command &dropped : m_queue) {
            if (forget.replaces.isEmpty() && !dropped.batch.replaces.isEmpty()) {
                forget.replaces = dropped.batch.replaces;
                forget.replacesDamaged = dropped.batch.replacesDamaged;
            }
        }
        m_submitted -= m_queue.size();
        m_queue.clear();
        m_queue.push_back({Command::Kind::Discard, std::move(forget)});
        ++m_submitted;
    }
    m_wake.notify_one();
}

bool JournalWriter::isBusy()
{
    std::lock_guard lock(m_mutex);
    return m_done < m_submitted;
}

bool JournalWriter::waitIdle(std::chrono::milliseconds bound)
{
    std::unique_lock lock(m_mutex);
    const quint64 target = m_submitted;
    return m_idle.wait_for(lock, bound, [&] { return m_done >= target; });
}

void JournalWriter::run()
{
    for (;;) {
        Command command;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [&] { return m_stop || !m_queue.empty(); });
            if (m_queue.empty())
                return;
            command = std::move(m_queue.front());
            m_queue.pop_front();
        }
        process(command);
        {
            std::lock_guard lock(m_mutex);
            ++m_done;
        }
        m_idle.notify_all();
    }
}

void JournalWriter::process(Command &command)
{
    if (command.kind == Command::Kind::Discard) {
        closeFile();
        m_usable = false;
        m_folder->remove(m_fileName);
        m_folder->remove(newName(m_fileName));
        removeOlder(command.batch);
        m_folder->sync();
        return;
    }
    Batch &batch = command.batch;
    const bool ok = batch.base ? writeBase(batch) : m_usable && appendEdits(batch);
    if (!ok) {
        m_usable = false;
        if (m_failed && !m_abort)
            m_failed();
    }
}

void JournalWriter::closeFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

bool JournalWriter::writeAll(int fd, const QByteArray &bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, std::size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    m_bytesWritten += quint64(bytes.size());
    return true;
}

void JournalWriter::computeFingerprint(DocumentOrigin &origin)
{
    if (!origin.fileKnown || origin.path.isEmpty() || !origin.fingerprint.isEmpty())
        return;
    const int fd =
        ::open(QFile::encodeName(origin.path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return;
    struct stat st {};
    // Only the file as it was when the journal began is worth a fingerprint.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != origin.fileSize ||
        qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec != origin.fileModifiedNs) {
        ::close(fd);
        return;
    }
    QCryptographicHash hash(QCryptographicHash::Sha256);
    QByteArray block(1 << 20, Qt::Uninitialized);
    qint64 total = 0;
    for (;;) {
        if (m_abort) {
            ::close(fd);
            return;
        }
        const ssize_t n = ::read(fd, block.data(), std::size_t(block.size()));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ::close(fd);
            return;
        }
        if (n == 0)
            break;
        hash.addData(QByteArrayView(block.constData(), n));
        total += n;
    }
    ::close(fd);
    if (total == origin.fileSize)
        origin.fingerprint = hash.result();
}

bool JournalWriter::writeBase(Batch &batch)
{
    using namespace JournalRecords;
    if (batch.origin) {
        m_origin = *batch.origin;
        m_createdMs = QDateTime::currentMSecsSinceEpoch();
        computeFingerprint(m_origin);
    }
    const QString fresh = newName(m_fileName);
    m_folder->remove(fresh);
    const int fd = m_folder->createFile(fresh);
    if (fd < 0)
        return false;
    const auto giveUp = [&] {
        ::close(fd);
        m_folder->remove(fresh);
        return false;
    };

    JournalHeader header;
    header.ownerPid = m_owner.pid;
    header.ownerStartTime = m_owner.startTime;
    header.createdMs = m_createdMs;
    header.origin = m_origin;
    QByteArray out = preamble();
    appendRecord(out, Type::Header, headerPayload(header));
    const Text &text = batch.text;
    const qsizetype size = text.size();
    {
        PayloadWriter start;
        start.number(std::uint64_t(size));
        appendRecord(out, Type::SnapshotStart, start.result());
    }
    qint64 written = 0;
    for (qsizetype at = 0; at < size;) {
        if (m_abort)
            return giveUp();
        qsizetype length = std::min(ChunkUnits, size - at);
        // A surrogate pair stays within one chunk, so each chunk is valid UTF-16 on its own.
        if (at + length < size && QChar::isHighSurrogate(text.at(at + length - 1)) && length > 1)
            --length;
        PayloadWriter chunk;
        chunk.text(text.mid(at, length));
        appendRecord(out, Type::SnapshotChunk, chunk.result());
        at += length;
        if (out.size() >= WriteBlock) {
            if (!writeAll(fd, out))
                return giveUp();
            written += out.size();
            out.clear();
        }
    }
    {
        PayloadWriter end;
        end.number(std::uint64_t(size));
        appendRecord(out, Type::SnapshotEnd, end.result());
    }
    if (!writeAll(fd, out) || ::fdatasync(fd) != 0 || m_abort)
        return giveUp();
    written += out.size();
    if (!m_folder->rename(fresh, m_fileName))
        return giveUp();
    m_folder->sync();
    closeFile();
    m_fd = fd;
    m_size = written;
    m_usable = true;

    removeOlder(batch);
    m_folder->sync();
    return true;
}

void JournalWriter::removeOlder(const Batch &batch)
{
    if (batch.replaces.isEmpty())
        return;
    if (batch.replacesDamaged)
        m_folder->rename(batch.replaces, batch.replaces + QStringLiteral(".damaged"));
    else
        m_folder->remove(batch.replaces);
}

bool JournalWriter::appendEdits(const Batch &batch)
{
    using namespace JournalRecords;
    if (m_fd < 0)
        return false;
    PayloadWriter payload;
    payload.number(std::uint64_t(batch.text.size()));
    payload.number(batch.ranges.size());
    for (const EditTracker::Range &range : batch.ranges) {
        payload.number(std::uint64_t(range.position));
        payload.number(std::uint64_t(range.removed));
        payload.text(batch.text.mid(range.position, range.length));
    }
    QByteArray out;
    appendRecord(out, Type::Edits, payload.result());
    if (!writeAll(m_fd, out) || ::fdatasync(m_fd) != 0) {
        // Cut back to the last whole record, so that nothing torn sits before the next base.
        [[maybe_unused]] const int cut = ::ftruncate(m_fd, m_size);
        return false;
    }
    m_size += out.size();
    return true;
}
