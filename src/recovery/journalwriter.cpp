#include "recovery/journalwriter.h"

#include "documents/fileidentity.h"
#include "documents/localfilename.h"
#include "files/fileio.h"
#include "files/systemcalls.h"
#include "recovery/journalfolder.h"
#include "recovery/journalrecords.h"

#include <QDateTime>
#include <QFile>

#include <cerrno>
#include <exception>
#include <new>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr qsizetype WriteBlock = qsizetype(4) << 20;
constexpr qint64 SyncBlock = qint64(64) << 20;

QString newName(const QString &name)
{
    return name + QStringLiteral(".new");
}

// The next stretch of a text for a snapshot chunk, never splitting a surrogate pair, so that each
// chunk is valid UTF-16 on its own.
qsizetype chunkLength(const Text &text, qsizetype at)
{
    qsizetype length = std::min(JournalRecords::ChunkUnits, text.size() - at);
    if (at + length < text.size() && length > 1 && QChar::isHighSurrogate(text.at(at + length - 1)))
        --length;
    return length;
}

QByteArray chunkRecord(const Text &text, qsizetype at, qsizetype length)
{
    using namespace JournalRecords;
    PayloadWriter chunk;
    chunk.text(text.mid(at, length));
    QByteArray out;
    appendRecord(out, Type::SnapshotChunk, chunk.result());
    return out;
}

QByteArray sizeRecord(JournalRecords::Type type, qsizetype size)
{
    JournalRecords::PayloadWriter w;
    w.number(std::uint64_t(size));
    QByteArray out;
    JournalRecords::appendRecord(out, type, w.result());
    return out;
}

QByteArray sealedRecord()
{
    QByteArray out;
    JournalRecords::appendRecord(out, JournalRecords::Type::Sealed, {});
    return out;
}

} // namespace

// A copy of the text being written beside the journal, a chunk at a time between batches.
struct JournalWriter::Copy {
    Text text;
    qsizetype at = 0;
    FileDescriptor fd;
    qint64 written = 0;
    // Records that went to the journal after the copy's text: they follow the copy too.
    QByteArray later;
    // Taken because the file changed: until it is done, the journal cannot give the text back.
    bool needed = false;
};

JournalWriter::JournalWriter(std::shared_ptr<JournalFolder> folder, QString fileName,
                             ProcessIdentity owner, FailureHandler failed)
    : m_folder(std::move(folder)), m_fileName(std::move(fileName)), m_owner(owner),
      m_failed(std::move(failed))
{
    m_running = m_thread.start([this] { run(); });
}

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
        m_queue.push_back({Command::Kind::Write, std::move(batch), {}, {}});
        ++m_submitted;
    }
    m_wake.notify_one();
}

void JournalWriter::adopt(Adoption adoption)
{
    {
        std::lock_guard lock(m_mutex);
        m_queue.push_back({Command::Kind::Adopt, {}, std::move(adoption), {}});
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
        m_queue.push_back({Command::Kind::Discard, std::move(forget), {}, {}});
        ++m_submitted;
    }
    m_wake.notify_one();
}

void JournalWriter::markSaved(const JournalRecords::SavedFile &saved,
                              std::chrono::milliseconds bound)
{
    quint64 target = 0;
    {
        std::lock_guard lock(m_mutex);
        Command command{Command::Kind::Saved, {}, {}, saved};
        m_queue.push_back(std::move(command));
        target = ++m_submitted;
    }
    m_wake.notify_one();
    std::unique_lock lock(m_mutex);
    m_idle.wait_for(lock, bound, [&] { return m_done >= target; });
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

bool JournalWriter::waitForNeededCopy(std::chrono::milliseconds bound)
{
    std::unique_lock lock(m_mutex);
    return m_idle.wait_for(lock, bound, [&] { return !m_neededCopyRunning; });
}

bool JournalWriter::waitForCopy(std::chrono::milliseconds bound)
{
    std::unique_lock lock(m_mutex);
    return m_idle.wait_for(lock, bound, [&] { return !m_copyRunning && m_done >= m_submitted; });
}

void JournalWriter::run()
{
    for (;;) {
        std::optional<Command> command;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [&] { return m_stop || !m_queue.empty() || m_copy; });
            if (!m_queue.empty()) {
                command = std::move(m_queue.front());
                m_queue.pop_front();
            } else if (m_stop) {
                break;
            }
        }
        if (!command) {
            // Nothing handed over waits: the copy goes on, a chunk at a time.
            try {
                copyStep();
            } catch (const std::bad_alloc &) {
                // The journal goes on without the copy, which is tried again later.
                abandonCopy();
                m_nextCopy = std::chrono::steady_clock::now() + CopyRetry;
            }
            continue;
        }
        try {
            process(*command);
        } catch (const std::bad_alloc &) {
            // No memory for the records this time: the journal on disk stays as the last batch
            // left it, and the next flush starts it afresh.
            m_lastError = ENOMEM;
            fail(Failure::NeedsStart);
        }
        {
            std::lock_guard lock(m_mutex);
            ++m_done;
        }
        m_idle.notify_all();
    }
    abandonCopy();
}

void JournalWriter::process(Command &command)
{
    switch (command.kind) {
    case Command::Kind::Discard:
        forget();
        m_folder->remove(m_fileName);
        m_folder->remove(newName(m_fileName));
        removeOlder(command.batch.replaces, command.batch.replacesDamaged);
        // What a failed sync leaves is a journal of text that was saved or given up, which a
        // later start may still offer: nothing is lost by it.
        m_folderUnsynced = !m_folder->sync();
        return;
    case Command::Kind::Adopt:
        adoptJournal(command.adoption);
        return;
    case Command::Kind::Write:
        write(command.batch);
        return;
    case Command::Kind::Saved: {
        if (!m_usable && m_unwritten.isEmpty())
            return; // no journal: nothing to say of it
        QByteArray record;
        JournalRecords::appendRecord(record, JournalRecords::Type::Saved,
                                     JournalRecords::savedPayload(command.saved));
        // After what the journal still owes, so that it is the last word; and in a copy under
        // way too, which may take the journal's place.
        m_unwritten += record;
        if (m_copy)
            m_copy->later += record;
        if (!writeUnwritten())
            fail(m_usable || m_unwrittenIsFresh ? Failure::Retrying : Failure::NeedsStart);
        return;
    }
    }
}

void JournalWriter::forget()
{
    abandonCopy();
    closeFile();
    m_usable = false;
    m_unwritten.clear();
    m_unwrittenIsFresh = false;
    m_replaces.clear();
    m_older.clear();
    m_baseFile.reset();
    m_dependsOnFile = false;
    m_copyWanted = false;
    m_nextCopy = {};
}

QByteArray JournalWriter::headerBytes() const
{
    using namespace JournalRecords;
    JournalHeader header;
    header.ownerPid = m_owner.pid;
    header.ownerStartTime = m_owner.startTime;
    header.createdMs = m_createdMs;
    header.origin = m_origin;
    QByteArray out = preamble();
    appendRecord(out, Type::Header, headerPayload(header));
    return out;
}

QByteArray JournalWriter::editsRecord(const Batch &batch) const
{
    using namespace JournalRecords;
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
    return out;
}

void JournalWriter::write(Batch &batch)
{
    using namespace JournalRecords;
    using Start = Batch::Start;
    if (batch.start != Start::Text) {
        qsizetype units = 0;
        for (const EditTracker::Range &range : batch.ranges)
            units += range.length;
        // The copy holds the text after the stretches: what the journal held before is
        // superseded, and the edits that follow start from it as they would from the stretches.
        if (units >= CopyInsteadUnits && units >= batch.text.size() / 2)
            batch.start = Start::Text;
    }
    if (batch.start != Start::None) {
        forget();
        if (batch.origin) {
            m_origin = *batch.origin;
            m_createdMs = QDateTime::currentMSecsSinceEpoch();
        }
    }
    switch (batch.start) {
    case Start::Text:
        if (!writeTextJournal(batch.text)) {
            fail(Failure::NeedsStart);
            return;
        }
        olderGoes(batch.replaces, batch.replacesDamaged);
        if (!settleFolder())
            fail(Failure::Retrying);
        return;
    case Start::File:
    case Start::Empty:
        m_unwritten = headerBytes();
        if (batch.start == Start::File) {
            appendRecord(m_unwritten, Type::FileBase, fileBasePayload(batch.baseUnits));
            m_baseFile = m_origin.file;
            m_baseFilePath = m_origin.path;
            m_dependsOnFile = true;
        } else {
            m_unwritten += sizeRecord(Type::SnapshotStart, 0) + sizeRecord(Type::SnapshotEnd, 0);
        }
        m_unwritten += editsRecord(batch) + sealedRecord();
        m_unwrittenIsFresh = true;
        m_replaces = batch.replaces;
        m_replacesDamaged = batch.replacesDamaged;
        break;
    case Start::None:
        if (!m_usable && m_unwritten.isEmpty()) {
            // A journal that never began, or is gone: these stretches alone say nothing.
            fail(Failure::NeedsStart);
            return;
        }
        if (!batch.ranges.empty()) {
            const QByteArray record = editsRecord(batch);
            m_unwritten += record;
            if (m_copy)
                m_copy->later += record;
        }
        break;
    }
    if (!writeUnwritten()) {
        // A journal that is gone cannot take appends any more; any other write is tried again.
        fail(m_usable || m_unwrittenIsFresh ? Failure::Retrying : Failure::NeedsStart);
        return;
    }
    checkFile(batch.text);
    if (batch.fullCopy && !m_copy)
        startCopy(batch.text, false);
}

bool JournalWriter::writeUnwritten()
{
    if (!m_unwritten.isEmpty()) {
        if (m_unwrittenIsFresh ? !writeFresh(m_unwritten) : !appendRecords(m_unwritten))
            return false;
        m_unwritten.clear();
        if (m_unwrittenIsFresh) {
            m_unwrittenIsFresh = false;
            olderGoes(m_replaces, m_replacesDamaged);
            m_replaces.clear();
        }
    }
    return settleFolder();
}

void JournalWriter::olderGoes(const QString &older, bool damaged)
{
    if (older.isEmpty() || older == m_fileName)
        return;
    m_older = older;
    m_olderDamaged = damaged;
}

bool JournalWriter::settleFolder()
{
    if (m_folderUnsynced) {
        if (!m_folder->sync()) {
            m_lastError = errno;
            return false;
        }
        m_folderUnsynced = false;
    }
    if (m_older.isEmpty())
        return true;
    removeOlder(m_older, m_olderDamaged);
    m_older.clear();
    // Should this not reach the disk, a later start finds the older journal of the same text too.
    m_folderUnsynced = !m_folder->sync();
    return true;
}

// A whole journal, written beside the name and put in its place once it is on disk.
bool JournalWriter::writeFresh(const QByteArray &bytes)
{
    const QString fresh = newName(m_fileName);
    m_folder->remove(fresh);
    FileDescriptor fd = m_folder->createFile(fresh);
    if (!fd.isOpen()) {
        m_lastError = errno;
        return false;
    }
    if (!writeAll(fd.get(), bytes) || SystemCalls::syncData(fd.get()) != 0 ||
        !m_folder->rename(fresh, m_fileName)) {
        m_lastError = errno;
        fd.reset();
        m_folder->remove(fresh);
        return false;
    }
    m_folderUnsynced = true;
    useFile(std::move(fd), bytes.size());
    return true;
}

bool JournalWriter::writeTextJournal(const Text &text)
{
    using namespace JournalRecords;
    const QString fresh = newName(m_fileName);
    m_folder->remove(fresh);
    FileDescriptor file = m_folder->createFile(fresh);
    if (!file.isOpen()) {
        m_lastError = errno;
        return false;
    }
    const int fd = file.get();
    const auto giveUp = [&] {
        m_lastError = errno;
        file.reset();
        m_folder->remove(fresh);
        return false;
    };
    QByteArray out = headerBytes() + sizeRecord(Type::SnapshotStart, text.size());
    qint64 written = 0;
    try {
        for (qsizetype at = 0; at < text.size();) {
            if (m_abort)
                return giveUp();
            const qsizetype length = chunkLength(text, at);
            out += chunkRecord(text, at, length);
            at += length;
            if (out.size() >= WriteBlock) {
                if (!writeAll(fd, out))
                    return giveUp();
                written += out.size();
                out.clear();
            }
        }
    } catch (const std::exception &) {
        // The text could not be read (its file's bytes went): the journal stays as it was.
        return giveUp();
    }
    // Nothing else was written meanwhile: this holds everything the journal beside it holds.
    out += sizeRecord(Type::SnapshotEnd, text.size()) + sealedRecord();
    if (!writeAll(fd, out) || SystemCalls::syncData(fd) != 0 || m_abort ||
        !m_folder->rename(fresh, m_fileName))
        return giveUp();
    written += out.size();
    m_folderUnsynced = true;
    useFile(std::move(file), written);
    return true;
}

void JournalWriter::useFile(FileDescriptor fd, qint64 size)
{
    m_fd = std::move(fd);
    m_size = size;
    m_usable = true;
}

bool JournalWriter::appendRecords(const QByteArray &bytes)
{
    if (!m_fd.isOpen() || !m_usable)
        return false;
    struct stat st {};
    if (SystemCalls::statOpen(m_fd.get(), &st) == 0 && st.st_nlink == 0) {
        // Someone removed the journal: whatever is appended now is lost with it.
        m_lastError = ENOENT;
        m_usable = false;
        return false;
    }
    if (!writeAll(m_fd.get(), bytes) || SystemCalls::syncData(m_fd.get()) != 0) {
        m_lastError = errno;
        // Cut back to the last whole record, so that nothing torn sits before the next try.
        // Where even that fails, appends could land after torn bytes, which a reader stops at:
        // the journal is written afresh instead.
        if (SystemCalls::truncate(m_fd.get(), m_size) != 0 ||
            SystemCalls::seek(m_fd.get(), m_size, SEEK_SET) != m_size)
            m_usable = false;
        return false;
    }
    m_size += bytes.size();
    return true;
}

bool JournalWriter::writeAll(int fd, const QByteArray &bytes)
{
    if (const SystemError error = FileIO::writeAll(fd, bytes)) {
        errno = error.code();
        return false;
    }
    m_bytesWritten += quint64(bytes.size());
    return true;
}

void JournalWriter::fail(Failure failure)
{
    if (failure == Failure::NeedsStart) {
        m_usable = false;
        m_unwritten.clear();
        m_unwrittenIsFresh = false;
    }
    if (!m_failed || m_abort)
        return;
    try {
        m_failed(failure, m_lastError);
    } catch (const std::bad_alloc &) {
        // Not even the news could be sent: the next flush finds the journal as it is.
    }
}

void JournalWriter::removeOlder(const QString &older, bool damaged)
{
    if (older.isEmpty() || older == m_fileName)
        return;
    if (damaged)
        m_folder->rename(older, older + QStringLiteral(".damaged"));
    else
        m_folder->remove(older);
}

void JournalWriter::closeFile()
{
    m_fd.reset();
}

void JournalWriter::adoptJournal(const Adoption &adoption)
{
    using namespace JournalRecords;
    forget();
    m_origin = adoption.origin;
    m_createdMs = QDateTime::currentMSecsSinceEpoch();
    QByteArray owner;
    appendRecord(owner, Type::Owner, ownerPayload(m_owner.pid, m_owner.startTime));
    if (adoption.inPlace) {
        // The journal's name says whose it is: once renamed, no other start takes it for one of
        // an ended run; the owner record then says the same inside it.
        if (!m_folder->rename(adoption.fileName, m_fileName)) {
            m_lastError = errno;
            fail(Failure::NeedsStart);
            return;
        }
        FileDescriptor fd = m_folder->openFile(m_fileName);
        if (!fd.isOpen() || SystemCalls::truncate(fd.get(), adoption.intactEnd) != 0 ||
            SystemCalls::seek(fd.get(), adoption.intactEnd, SEEK_SET) != adoption.intactEnd) {
            m_lastError = errno;
            fail(Failure::NeedsStart);
            return;
        }
        m_folderUnsynced = true;
        useFile(std::move(fd), adoption.intactEnd);
        if (!appendRecords(owner)) {
            fail(Failure::NeedsStart);
            return;
        }
        if (!settleFolder())
            fail(Failure::Retrying);
    } else {
        const JournalFolder::ReadResult old =
            m_folder->readPrivateFile(adoption.fileName, adoption.intactEnd + (qint64(1) << 30));
        if (old.problem != JournalFolder::Problem::None || old.bytes.size() < adoption.intactEnd) {
            m_lastError = EIO;
            fail(Failure::NeedsStart);
            return;
        }
        const QByteArray records =
            old.bytes.sliced(adoption.recordsStart, adoption.intactEnd - adoption.recordsStart);
        if (!writeFresh(headerBytes() + records + owner + sealedRecord())) {
            fail(Failure::NeedsStart);
            return;
        }
        olderGoes(adoption.fileName, adoption.damaged);
        if (!settleFolder())
            fail(Failure::Retrying);
    }
    if (adoption.fileBased) {
        m_baseFile = adoption.origin.file;
        m_baseFilePath = adoption.origin.path;
        m_dependsOnFile = true;
    }
}

// Whether the file the edits start from still holds the bytes they start from. A stat that
// finds it as it was costs next to nothing; one that does not is settled by the bytes
// themselves, so that a file merely touched, or replaced by an identical copy, keeps serving.
void JournalWriter::checkFile(const Text &text)
{
    if (!m_baseFile || (m_copy && m_copy->needed))
        return;
    if (!m_copyWanted) {
        const FileIdentity now = FileIdentity::ofPath(m_baseFilePath);
        if (now.sameState(*m_baseFile))
            return;
        bool same = false;
        if (now.known && now.size == m_baseFile->size && m_baseFile->checksumKnown) {
            const FileDescriptor fd(
                SystemCalls::open(LocalFileName::encode(m_baseFilePath).constData(),
                                  O_RDONLY | O_NONBLOCK | O_CLOEXEC));
            quint64 checksum = 0;
            qint64 size = 0;
            if (fd.isOpen())
                same = FileChecksum::ofDescriptor(fd.get(), &checksum, &size) &&
                       size == m_baseFile->size && checksum == m_baseFile->checksum;
        }
        if (same) {
            const quint64 checksum = m_baseFile->checksum;
            m_baseFile = now;
            m_baseFile->checksum = checksum;
            m_baseFile->checksumKnown = true;
            return;
        }
        m_copyWanted = true;
    }
    if (m_copy) {
        // A copy taken for the journal's length is under way: it is now the one that counts.
        m_copy->needed = true;
        std::lock_guard lock(m_mutex);
        m_neededCopyRunning = true;
    } else if (std::chrono::steady_clock::now() >= m_nextCopy) {
        startCopy(text, true);
    }
}

void JournalWriter::startCopy(const Text &text, bool needed)
{
    using namespace JournalRecords;
    abandonCopy();
    const QString fresh = newName(m_fileName);
    m_folder->remove(fresh);
    FileDescriptor fd = m_folder->createFile(fresh);
    if (!fd.isOpen()) {
        m_nextCopy = std::chrono::steady_clock::now() + CopyRetry;
        return;
    }
    m_copy = std::make_unique<Copy>();
    m_copy->text = text;
    m_copy->fd = std::move(fd);
    m_copy->needed = needed;
    const QByteArray start = headerBytes() + sizeRecord(Type::SnapshotStart, text.size());
    if (!writeAll(m_copy->fd.get(), start)) {
        abandonCopy();
        m_nextCopy = std::chrono::steady_clock::now() + CopyRetry;
        return;
    }
    m_copy->written = start.size();
    std::lock_guard lock(m_mutex);
    m_copyRunning = true;
    m_neededCopyRunning = needed;
}

void JournalWriter::copyStep()
{
    if (!m_copy)
        return;
    if (m_abort) {
        abandonCopy();
        return;
    }
    Copy &copy = *m_copy;
    QByteArray out;
    try {
        while (copy.at < copy.text.size() && out.size() < WriteBlock) {
            const qsizetype length = chunkLength(copy.text, copy.at);
            out += chunkRecord(copy.text, copy.at, length);
            copy.at += length;
        }
    } catch (const std::exception &) {
        // The text could not be read (its file's bytes went): the journal goes on without it.
        abandonCopy();
        m_nextCopy = std::chrono::steady_clock::now() + CopyRetry;
        return;
    }
    if (!out.isEmpty() && !writeAll(copy.fd.get(), out)) {
        abandonCopy();
        m_nextCopy = std::chrono::steady_clock::now() + CopyRetry;
        return;
    }
    // Synced as it goes, so that its end does not hold the batches up for long; a failure here
    // shows again in the last sync, which decides.
    if (copy.written / SyncBlock != (copy.written + out.size()) / SyncBlock)
        SystemCalls::syncData(copy.fd.get());
    copy.written += out.size();
    if (copy.at >= copy.text.size())
        finishCopy();
}

void JournalWriter::finishCopy()
{
    using namespace JournalRecords;
    Copy &copy = *m_copy;
    // Everything the journal got after the copy's text, and then the seal: from here on the copy
    // holds all that the journal holds, and replaces it.
    const QByteArray out =
        sizeRecord(Type::SnapshotEnd, copy.text.size()) + copy.later + sealedRecord();
    if (!writeAll(copy.fd.get(), out) || SystemCalls::syncData(copy.fd.get()) != 0 ||
        !m_folder->rename(newName(m_fileName), m_fileName)) {
        abandonCopy();
        m_nextCopy = std::chrono::steady_clock::now() + CopyRetry;
        return;
    }
    // The name is synced with the next batch where it cannot be now: the journal on disk is the
    // copy or the journal it replaces, each whole.
    m_folderUnsynced = true;
    settleFolder();
    const qint64 size = copy.written + out.size();
    useFile(std::move(copy.fd), size);
    // The appends the old journal still owed are in the copy.
    if (!m_unwrittenIsFresh)
        m_unwritten.clear();
    m_baseFile.reset();
    m_dependsOnFile = false;
    m_copyWanted = false;
    abandonCopy();
}

void JournalWriter::abandonCopy()
{
    if (!m_copy)
        return;
    if (m_copy->fd.isOpen()) {
        m_copy->fd.reset();
        m_folder->remove(newName(m_fileName));
    }
    m_copy.reset();
    {
        std::lock_guard lock(m_mutex);
        m_neededCopyRunning = false;
        m_copyRunning = false;
    }
    m_idle.notify_all();
}
