// SPDX-License-Identifier: GPL-3.0-or-later
#include "documents/textfilewriter.h"

#include "documents/filelookup.h"
#include "documents/filemetadata.h"
#include "documents/localfilename.h"
#include "documents/savebackup.h"
#include "documents/savestrategy.h"
#include "documents/temporaryfiles.h"
#include "files/filedescriptor.h"
#include "files/fileio.h"
#include "files/systemcalls.h"
#include "tasks/taskthread.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Why = TextFileWriter::Outcome::Why;
using FileAfter = TextFileWriter::Outcome::File;

// The umask as the program started, read before any thread could be creating files: reading it
// through umask() means setting it, for a moment, for the whole process.
const mode_t g_maskAtStart = [] {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}();

// The process's umask now, read without changing it (the kernel tells it since Linux 4.7); the
// one it started with where that cannot be read.
mode_t creationMask()
{
    const int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return g_maskAtStart;
    char status[4096];
    const ssize_t n = ::read(fd, status, sizeof status - 1);
    ::close(fd);
    if (n <= 0)
        return g_maskAtStart;
    status[n] = 0;
    const char *line = std::strstr(status, "\nUmask:");
    if (!line)
        return g_maskAtStart;
    char *end = nullptr;
    const unsigned long mask = std::strtoul(line + 7, &end, 8);
    return end == line + 7 ? g_maskAtStart : mode_t(mask & 0777);
}

// Counts a used-up quota like a full disk, since both mean that a second copy of the file does not
// fit.
bool isNoRoom(int code)
{
    return code == ENOSPC || code == EDQUOT;
}

// A failed step: what the user's message is built from, and errno, which decides what to try
// next.
struct Failure {
    QString text;
    int code = 0;
};

bool writeAll(int fd, QByteArrayView bytes, Failure *failure)
{
    const SystemError error = FileIO::writeAll(fd, bytes);
    if (error) {
        *failure = {error.message(), error.code()};
        return false;
    }
    return true;
}

// Writes the bytes handed to it in large blocks, on a thread of its own once there is more than
// one block, so that producing the next block and writing the last one overlap. Every write is
// checked as it happens: nothing is buffered where a failure could hide until after the file
// has replaced the old one.
class BlockPipe {
public:
    static constexpr qsizetype kBlock = qsizetype(4) << 20;

    explicit BlockPipe(int fd) : m_fd(fd) {}
    ~BlockPipe() { stop(); }
    BlockPipe(const BlockPipe &) = delete;
    BlockPipe &operator=(const BlockPipe &) = delete;

    // Copies the bytes, so the caller may reuse its memory at once. A push of 10 MiB fills buffer
    // 0 and hands it over, fills buffer 1 and waits for buffer 0 to be written before handing
    // over, then leaves 2 MiB in buffer 0 for finish.
    bool push(QByteArrayView bytes)
    {
        while (!bytes.isEmpty()) {
            std::vector<char> &buffer = m_buffers[m_current];
            // Allocated on first use, so a save smaller than a block never pays for the second
            // buffer.
            if (buffer.empty())
                buffer.resize(size_t(kBlock));
            const qsizetype n = std::min(bytes.size(), kBlock - m_filled);
            std::memcpy(buffer.data() + m_filled, bytes.data(), size_t(n));
            m_filled += n;
            bytes = bytes.sliced(n);
            if (m_filled == kBlock && !handOver())
                return false;
        }
        return true;
    }

    // Writes what is left and waits for every write; false with failure set when one failed.
    bool finish(Failure *failure)
    {
        bool ok = true;
        if (m_filled > 0) {
            if (m_threadTried)
                ok = handOver();
            else // a small file: no thread for it
                ok = writeAll(m_fd, QByteArrayView(m_buffers[m_current].data(), m_filled),
                              &m_failure);
        }
        stop();
        if (!ok || !m_failure.text.isEmpty()) {
            *failure = m_failure;
            return false;
        }
        return true;
    }

private:
    bool handOver()
    {
        if (!m_threadTried) {
            m_threadTried = true;
            m_thread.start([this] { run(); });
        }
        if (!m_thread.joinable()) {
            // No thread to be had: the block is written here.
            const bool ok =
                writeAll(m_fd, QByteArrayView(m_buffers[m_current].data(), m_filled), &m_failure);
            m_filled = 0;
            return ok;
        }
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_pending < 0; });
        if (!m_failure.text.isEmpty())
            return false;
        m_pending = m_current;
        m_pendingSize = m_filled;
        m_changed.notify_all();
        m_current ^= 1;
        m_filled = 0;
        return true;
    }

    void run()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_changed.wait(lock, [this] { return m_pending >= 0 || m_stopping; });
            if (m_pending < 0)
                return;
            const QByteArrayView block(m_buffers[m_pending].data(), m_pendingSize);
            lock.unlock();
            Failure failure;
            bool ok = false;
            try {
                ok = writeAll(m_fd, block, &failure);
            } catch (const std::bad_alloc &) {
                failure = {QStringLiteral("out of memory"), ENOMEM};
            }
            lock.lock();
            if (!ok)
                m_failure = failure;
            m_pending = -1;
            m_changed.notify_all();
        }
    }

    // Lets the block in hand be written, then ends and joins the thread. It may be called twice,
    // as finish and the destructor do: after the join the thread is no longer joinable. Without
    // it, leaving by an exception would destroy a running std::thread and end the program.
    void stop()
    {
        if (!m_thread.joinable())
            return;
        {
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, [this] { return m_pending < 0; });
            m_stopping = true;
            m_changed.notify_all();
        }
        m_thread.join();
    }

    // Borrowed: the pipe never closes it, and the caller must keep it open until the pipe is gone.
    int m_fd;
    std::vector<char> m_buffers[2];
    // The current buffer and its fill belong to the producing thread alone and need no lock. What
    // both threads touch, from m_pending on, is guarded by m_mutex while the writing thread runs.
    int m_current = 0;
    qsizetype m_filled = 0;

    TaskThread m_thread;
    bool m_threadTried = false;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_pending = -1; // the buffer being written, until it has been
    qsizetype m_pendingSize = 0;
    bool m_stopping = false;
    Failure m_failure;
};

// Runs the producer into fd from its current offset; gives the bytes written and, when asked,
// their checksum. A failure of the file is in *error; a producer that gave up leaves it empty.
bool produceInto(int fd, const TextFileWriter::Producer &produce, FileChecksum *checksum,
                 qint64 *total, SystemError *error)
{
    BlockPipe pipe(fd);
    bool sinkFailed = false;
    qint64 count = 0;
    const TextFileWriter::Sink sink = [&](QByteArrayView bytes) {
        if (checksum)
            checksum->add(bytes);
        count += bytes.size();
        sinkFailed = sinkFailed || !pipe.push(bytes);
        return !sinkFailed;
    };
    bool produced = false;
    try {
        produced = produce(sink);
    } catch (const std::bad_alloc &) {
        // The pipe's writes end with it, before the file is given up.
        *error = SystemError("write", ENOMEM);
        return false;
    }
    Failure failure;
    if (!pipe.finish(&failure)) {
        *error = SystemError("write", failure.code != 0 ? failure.code : EIO);
        return false;
    }
    if (!produced) {
        *error = SystemError();
        return false;
    }
    *total = count;
    return true;
}

FileIdentity identityOf(int fd, const FileChecksum &checksum)
{
    FileIdentity identity = FileIdentity::ofDescriptor(fd);
    identity.checksum = checksum.result();
    // A size on disk other than the number of bytes summed means that something else touched the
    // file, so the sum cannot be vouched for.
    identity.checksumKnown = identity.size == checksum.size();
    return identity;
}

// One save, from the target examined to the file written.
class Save {
public:
    Save(const TextFileWriter::Producer &produce, const TextFileWriter::Options &options,
         FileIdentity *written, TextFileWriter::Outcome *outcome, QString *error)
        : m_produce(produce), m_options(options), m_written(written), m_outcome(*outcome),
          m_error(error)
    {}

    bool run(const FileLookup &target);

private:
    bool replace(SaveStrategy::Obstacle *obstacle);
    bool overwrite();
    bool refuse(Why why, const QString &text)
    {
        m_outcome.why = why;
        m_outcome.error = SystemError();
        if (m_error)
            *m_error = text;
        return false;
    }
    bool fail(const SystemError &error)
    {
        m_outcome.why = Why::System;
        m_outcome.error = error;
        if (m_error)
            *m_error = error.message();
        return false;
    }
    // The producer stopped: its text could not be had, or the save was given up.
    bool failProducing(const SystemError &error)
    {
        if (error)
            return fail(error);
        return refuse(Why::TextUnreadable, QStringLiteral("the text could not be written"));
    }

    const TextFileWriter::Producer &m_produce;
    const TextFileWriter::Options &m_options;
    FileIdentity *m_written;
    TextFileWriter::Outcome &m_outcome;
    QString *m_error;

    QString m_folderPath;
    QByteArray m_folder;
    QByteArray m_name;
    FileDescriptor m_dir;
    struct stat m_st {};
    bool m_exists = false;
};

bool Save::run(const FileLookup &target)
{
    if (target.path.isEmpty())
        return refuse(Why::NoName, QStringLiteral("no file name"));
    if (target.resolved.isEmpty())
        return refuse(Why::NoName, QStringLiteral("too many levels of symbolic links"));
    const QString &file = target.resolved;
    const qsizetype slash = file.lastIndexOf(QLatin1Char('/'));
    m_folderPath = slash == 0 ? QStringLiteral("/") : file.left(slash);
    m_folder = LocalFileName::encode(m_folderPath);
    m_name = LocalFileName::encode(QStringView(file).sliced(slash + 1));

    m_dir.reset(SystemCalls::open(m_folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!m_dir.isOpen())
        return fail(SystemError::last("open the folder"));

    // What the lookup found is what the file is taken to be: the file opened to be replaced or
    // overwritten must be that very one, or the save is refused (ChangedMeanwhile).
    m_exists = target.exists();
    if (!m_exists && target.error != ENOENT)
        return fail(SystemError("stat", target.error));
    m_st = target.st;
    m_outcome.existed = m_exists;
    if (m_exists) {
        if (!S_ISREG(m_st.st_mode))
            return refuse(Why::NotRegular, QStringLiteral("not a regular file"));
        // The rename would replace a read-only file as long as its folder is writable; respect
        // the file's own protection instead. root passes access(), so look at the bits too.
        if (SystemCalls::accessAt(m_dir.get(), m_name.constData(), W_OK, 0) != 0) {
            if (errno != EACCES && errno != EPERM && errno != EROFS)
                return fail(SystemError::last("access"));
            return errno == EROFS ? fail(SystemError::last("access"))
                                  : refuse(Why::ReadOnly, QStringLiteral("the file is read-only"));
        }
        if ((m_st.st_mode & 0222) == 0)
            return refuse(Why::ReadOnly, QStringLiteral("the file is read-only"));
    }

    // Before anything is written: a killed save's leftovers may be what fills the disk.
    TemporaryFiles::removeStale(m_dir.get());

    SaveStrategy::Target facts;
    facts.exists = m_exists;
    facts.links = m_exists ? quint64(m_st.st_nlink) : 1;
    struct stat folder {};
    if (m_exists && SystemCalls::statOpen(m_dir.get(), &folder) == 0 &&
        (folder.st_mode & S_ISVTX) != 0) {
        const uid_t me = ::geteuid();
        facts.replaceable = me == 0 || m_st.st_uid == me || folder.st_uid == me;
    }

    SaveStrategy::Way way = SaveStrategy::choose(facts);
    if (way == SaveStrategy::Way::Replace) {
        SaveStrategy::Obstacle obstacle = SaveStrategy::Obstacle::Failed;
        if (replace(&obstacle))
            return true;
        // Replaced, but not confirmed: nothing is to be tried over it.
        if (m_outcome.file != FileAfter::Unchanged)
            return false;
        way = SaveStrategy::afterReplaceFailed(facts, obstacle);
    }
    if (way == SaveStrategy::Way::InPlace) {
        // What the first way said is no longer the story.
        m_outcome.why = Why::None;
        return overwrite();
    }
    return false;
}

bool Save::replace(SaveStrategy::Obstacle *obstacle)
{
    using Obstacle = SaveStrategy::Obstacle;
    TemporaryFiles::File temporary = TemporaryFiles::create(m_dir.get());
    if (temporary.fd < 0) {
        *obstacle = errno == EACCES || errno == EPERM || isNoRoom(errno) ? Obstacle::NoNewFile
                                                                         : Obstacle::Failed;
        return fail(SystemError::last("create"));
    }
    FileDescriptor file(temporary.fd);
    const auto abandon = [&](Obstacle why) {
        *obstacle = why;
        if (!temporary.name.isEmpty())
            SystemCalls::removeAt(m_dir.get(), temporary.name.constData(), 0);
        return false;
    };
    const auto abandonFor = [&](const SystemError &error) {
        fail(error);
        return abandon(error.isNoRoom() ? Obstacle::NoRoom : Obstacle::Failed);
    };

    if (m_exists) {
        // The very file examined: its attributes are read from it, never by its name, which
        // another program may have given to another file meanwhile.
        const FileDescriptor old(
            SystemCalls::openAt(m_dir.get(), m_name.constData(),
                                O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        struct stat now {};
        if (!old.isOpen() || SystemCalls::statOpen(old.get(), &now) != 0) {
            const SystemError error = SystemError::last("open");
            // Unreadable to this user (write-only), the file can still be written in place.
            if (error.code() == EACCES || error.code() == EPERM) {
                fail(error);
                return abandon(Obstacle::MetadataNotKept);
            }
            return abandonFor(error);
        }
        if (now.st_dev != m_st.st_dev || now.st_ino != m_st.st_ino) {
            refuse(Why::ChangedMeanwhile,
                   QStringLiteral("the file was replaced while it was being saved"));
            return abandon(Obstacle::Failed);
        }
        QString why;
        SystemError error;
        if (!FileMetadata::copy(old.get(), file.get(), &why, &error)) {
            if (error)
                fail(error);
            else if (m_error)
                *m_error = why;
            // An I/O error is no reason to try another way; what the new file may not carry is.
            if (error && error.code() != EPERM && error.code() != EACCES &&
                error.code() != ENOTSUP && error.code() != EOPNOTSUPP && error.code() != EINVAL)
                return abandon(error.isNoRoom() ? Obstacle::NoRoom : Obstacle::Failed);
            return abandon(Obstacle::MetadataNotKept);
        }
    } else {
        // A new file gets the usual rights (less the umask), not the private ones of a
        // temporary file.
        if (SystemCalls::changeMode(file.get(), 0666 & ~creationMask()) != 0)
            return abandonFor(SystemError::last("chmod"));
    }

    FileChecksum checksum;
    qint64 total = 0;
    SystemError produceError;
    const bool summed = m_written || m_options.beforeCommit;
    if (!produceInto(file.get(), m_produce, summed ? &checksum : nullptr, &total, &produceError)) {
        failProducing(produceError);
        return abandon(produceError.isNoRoom() ? Obstacle::NoRoom : Obstacle::Failed);
    }
    // Synced before the rename, so that a crash never leaves the new name on missing data: the
    // whole inode, so that its owner, mode and attributes are there with its bytes.
    if (SystemCalls::sync(file.get()) != 0)
        return abandonFor(SystemError::last("sync"));
    const FileIdentity identity = summed ? identityOf(file.get(), checksum) : FileIdentity();
    if (!TemporaryFiles::name(m_dir.get(), temporary))
        return abandonFor(SystemError::last("link"));
    if (const SystemError closed = file.close())
        return abandonFor(closed);
    if (m_options.beforeCommit)
        m_options.beforeCommit(identity);
    if (SystemCalls::renameAt(m_dir.get(), temporary.name.constData(), m_dir.get(),
                              m_name.constData()) != 0) {
        const SystemError error = SystemError::last("rename");
        fail(error);
        const int code = error.code();
        return abandon(code == EPERM || code == EACCES || code == EBUSY ? Obstacle::RenameRefused
                                                                        : Obstacle::Failed);
    }
    if (m_written)
        *m_written = identity;
    // The rename itself is kept only once the folder is synced: until then a power cut may bring
    // the old file back, and the save cannot be promised.
    if (SystemCalls::sync(m_dir.get()) != 0) {
        fail(SystemError::last("sync the folder"));
        m_outcome.file = FileAfter::NotConfirmed;
        return false;
    }
    return true;
}

bool Save::overwrite()
{
    const int flags = O_NOFOLLOW | O_NOCTTY | O_CLOEXEC;
    const FileDescriptor reader(
        SystemCalls::openAt(m_dir.get(), m_name.constData(), O_RDONLY | O_NONBLOCK | flags));
    if (!reader.isOpen())
        return fail(SystemError::last("open for the backup"));
    FileDescriptor file(SystemCalls::openAt(m_dir.get(), m_name.constData(), O_WRONLY | flags));
    if (!file.isOpen())
        return fail(SystemError::last("open"));
    struct stat now {};
    struct stat readerNow {};
    if (SystemCalls::statOpen(file.get(), &now) != 0 ||
        SystemCalls::statOpen(reader.get(), &readerNow) != 0)
        return fail(SystemError::last("stat"));
    if (now.st_dev != m_st.st_dev || now.st_ino != m_st.st_ino || readerNow.st_ino != m_st.st_ino ||
        readerNow.st_dev != m_st.st_dev)
        return refuse(Why::ChangedMeanwhile,
                      QStringLiteral("the file was replaced while it was being saved"));

    SaveBackup backup;
    QStringList reasons;
    SystemError backupError;
    const SaveBackup::Original original{m_dir.get(), m_folderPath, m_name};
    for (const SaveBackup::Place place : SaveStrategy::backupPlaces()) {
        QString why;
        SystemError error;
        if (backup.make(place, reader.get(), original, &why, &error))
            break;
        reasons << why;
        if (error)
            backupError = error;
    }
    if (backup.path().isEmpty()) {
        refuse(Why::NoBackup, QStringLiteral("no room for a backup of the old file (%1)")
                                  .arg(reasons.join(QStringLiteral("; "))));
        m_outcome.error = backupError;
        return false;
    }
    if (m_options.producerReadsTarget &&
        (!m_options.backupReady || !m_options.backupReady(backup.path()))) {
        backup.remove();
        return refuse(Why::TextUnreadable,
                      QStringLiteral("the text could not be read from the backup"));
    }

    FileChecksum checksum;
    qint64 total = 0;
    bool ok = SystemCalls::seek(file.get(), 0, SEEK_SET) == 0 || fail(SystemError::last("seek"));
    SystemError produceError;
    const bool summed = m_written || m_options.beforeCommit;
    ok = ok &&
         (produceInto(file.get(), m_produce, summed ? &checksum : nullptr, &total, &produceError) ||
          failProducing(produceError));
    // Cut only now: a shorter text leaves the old file's tail until it is complete.
    ok = ok && (SystemCalls::truncate(file.get(), off_t(total)) == 0 ||
                fail(SystemError::last("truncate")));
    ok = ok && (SystemCalls::syncData(file.get()) == 0 || fail(SystemError::last("sync")));
    const FileIdentity identity = ok && summed ? identityOf(file.get(), checksum) : FileIdentity();
    if (!ok) {
        QString restoreError;
        if (backup.restore(file.get(), &restoreError)) {
            backup.remove();
        } else {
            m_outcome.keptBackup = backup.path(); // the only whole copy now: it stays
            m_outcome.file = FileAfter::Damaged;
            backup.keepForUser();
        }
        return false;
    }
    // The new bytes are on disk: the backup has done its work, whatever close says now.
    if (m_options.beforeCommit)
        m_options.beforeCommit(identity);
    backup.complete();
    if (m_written)
        *m_written = identity;
    m_outcome.inPlace = true;
    if (const SystemError closed = file.close()) {
        fail(closed);
        m_outcome.file = FileAfter::NotConfirmed;
        return false;
    }
    return true;
}

} // namespace

// With the signal ignored, a write past the process's file size limit fails with EFBIG, which
// writeAll reports, instead of ending the program. The setting holds for the whole process.
void TextFileWriter::ignoreFileSizeSignal()
{
    std::signal(SIGXFSZ, SIG_IGN);
}

bool TextFileWriter::write(const QString &path, const QByteArray &bytes, QString *error,
                           FileIdentity *written)
{
    // The bytes go to the sink in one call and are split into blocks by the pipe. Capturing them
    // by reference is enough, because the save is over before this returns.
    return write(
        path, [&bytes](const Sink &sink) { return sink(bytes); }, error, written);
}

bool TextFileWriter::write(const QString &path, const Producer &produce, QString *error,
                           FileIdentity *written)
{
    return write(path, produce, error, written, Options());
}

bool TextFileWriter::write(const QString &path, const Producer &produce, QString *error,
                           FileIdentity *written, const Options &options, Outcome *outcome)
{
    return write(FileLookup::of(path), produce, error, written, options, outcome);
}

bool TextFileWriter::write(const FileLookup &target, const Producer &produce, QString *error,
                           FileIdentity *written, const Options &options, Outcome *outcome)
{
    Outcome own;
    Outcome &result = outcome ? *outcome : own;
    result = Outcome();
    Save save(produce, options, written, &result, error);
    // What ran out of memory before the target was touched, or while a temporary file was
    // written, leaves the file as it was (the bytes themselves fail inside the pipe).
    try {
        return save.run(target);
    } catch (const std::bad_alloc &) {
        result.why = Why::System;
        result.error = SystemError("save", ENOMEM);
        if (error)
            *error = QStringLiteral("out of memory");
        return false;
    }
}
