#include "documents/textfilewriter.h"

#include "documents/filemetadata.h"
#include "documents/localfilename.h"
#include "documents/savebackup.h"
#include "documents/savestrategy.h"
#include "documents/temporaryfiles.h"
#include "tasks/taskthread.h"

#include <QDir>

#include <algorithm>
#include <cerrno>
#include <climits>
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

constexpr int kMaxLinks = 40; // as the kernel's own limit on nested links

bool fail(QString *error, const QString &why)
{
    if (error)
        *error = why;
    return false;
}

QString systemError(const char *step, int code = errno)
{
    return QStringLiteral("%1: %2").arg(QLatin1String(step),
                                        QString::fromLocal8Bit(std::strerror(code)));
}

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

bool isNoRoom(int code)
{
    return code == ENOSPC || code == EDQUOT;
}

class Fd {
public:
    explicit Fd(int fd = -1) : m_fd(fd) {}
    ~Fd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    int get() const { return m_fd; }
    void reset(int fd)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }
    // Closes now, for the error close() may report (some file systems only then say that a
    // write did not make it).
    int close()
    {
        const int result = ::close(m_fd);
        m_fd = -1;
        return result;
    }

private:
    int m_fd;
};

// A failed step: what the user's message is built from, and errno, which decides what to try
// next.
struct Failure {
    QString text;
    int code = 0;
};

bool writeAll(int fd, QByteArrayView bytes, Failure *failure)
{
    const char *p = bytes.data();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            *failure = {systemError("write"), errno};
            return false;
        }
        if (n == 0) {
            *failure = {systemError("write", EIO), EIO};
            return false;
        }
        p += n;
        left -= n;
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

    bool push(QByteArrayView bytes)
    {
        while (!bytes.isEmpty()) {
            std::vector<char> &buffer = m_buffers[m_current];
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

    int m_fd;
    std::vector<char> m_buffers[2];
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
// their checksum.
bool produceInto(int fd, const TextFileWriter::Producer &produce, FileChecksum *checksum,
                 qint64 *total, Failure *failure)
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
        *failure = {QStringLiteral("out of memory"), ENOMEM};
        return false;
    }
    if (!pipe.finish(failure))
        return false;
    if (!produced) {
        *failure = {QStringLiteral("the text could not be written"), 0};
        return false;
    }
    *total = count;
    return true;
}

FileIdentity identityOf(int fd, const FileChecksum &checksum)
{
    FileIdentity identity = FileIdentity::ofDescriptor(fd);
    identity.checksum = checksum.result();
    identity.checksumKnown = identity.size == checksum.size();
    return identity;
}

// One save, from the target examined to the file written.
class Save {
public:
    Save(const TextFileWriter::Producer &produce, const TextFileWriter::Options &options,
         FileIdentity *written, TextFileWriter::Outcome *outcome, QString *error)
        : m_produce(produce), m_options(options), m_written(written), m_outcome(outcome),
          m_error(error)
    {}

    bool run(const QString &path);

private:
    bool replace(SaveStrategy::Obstacle *obstacle);
    bool overwrite();
    bool failWith(const QString &why) { return fail(m_error, why); }

    const TextFileWriter::Producer &m_produce;
    const TextFileWriter::Options &m_options;
    FileIdentity *m_written;
    TextFileWriter::Outcome *m_outcome;
    QString *m_error;

    QString m_folderPath;
    QByteArray m_folder;
    QByteArray m_name;
    Fd m_dir;
    struct stat m_st {};
    bool m_exists = false;
};

bool Save::run(const QString &path)
{
    if (path.isEmpty())
        return failWith(QStringLiteral("no file name"));
    const QString target = TextFileWriter::resolveTarget(path);
    if (target.isEmpty())
        return failWith(QStringLiteral("too many levels of symbolic links"));
    const qsizetype slash = target.lastIndexOf(QLatin1Char('/'));
    m_folderPath = slash == 0 ? QStringLiteral("/") : target.left(slash);
    m_folder = LocalFileName::encode(m_folderPath);
    m_name = LocalFileName::encode(QStringView(target).sliced(slash + 1));

    m_dir.reset(::open(m_folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (m_dir.get() < 0)
        return failWith(systemError("open folder"));

    m_exists = ::fstatat(m_dir.get(), m_name.constData(), &m_st, 0) == 0;
    if (!m_exists && errno != ENOENT)
        return failWith(systemError("stat"));
    if (m_exists) {
        if (!S_ISREG(m_st.st_mode))
            return failWith(QStringLiteral("not a regular file"));
        // The rename would replace a read-only file as long as its folder is writable; respect
        // the file's own protection instead. root passes access(), so look at the bits too.
        if (::faccessat(m_dir.get(), m_name.constData(), W_OK, 0) != 0 ||
            (m_st.st_mode & 0222) == 0)
            return failWith(QStringLiteral("the file is read-only"));
    }

    // Before anything is written: a killed save's leftovers may be what fills the disk.
    TemporaryFiles::removeStale(m_dir.get());

    SaveStrategy::Target facts;
    facts.exists = m_exists;
    facts.links = m_exists ? quint64(m_st.st_nlink) : 1;
    struct stat folder {};
    if (m_exists && ::fstat(m_dir.get(), &folder) == 0 && (folder.st_mode & S_ISVTX) != 0) {
        const uid_t me = ::geteuid();
        facts.replaceable = me == 0 || m_st.st_uid == me || folder.st_uid == me;
    }

    SaveStrategy::Way way = SaveStrategy::choose(facts);
    if (way == SaveStrategy::Way::Replace) {
        SaveStrategy::Obstacle obstacle = SaveStrategy::Obstacle::Failed;
        if (replace(&obstacle))
            return true;
        way = SaveStrategy::afterReplaceFailed(facts, obstacle);
    }
    if (way == SaveStrategy::Way::InPlace)
        return overwrite();
    return false;
}

bool Save::replace(SaveStrategy::Obstacle *obstacle)
{
    using Obstacle = SaveStrategy::Obstacle;
    TemporaryFiles::File temporary = TemporaryFiles::create(m_dir.get());
    if (temporary.fd < 0) {
        *obstacle = errno == EACCES || errno == EPERM || isNoRoom(errno) ? Obstacle::NoNewFile
                                                                         : Obstacle::Failed;
        return failWith(systemError("create"));
    }
    Fd file(temporary.fd);
    const auto abandon = [&](Obstacle why) {
        *obstacle = why;
        if (!temporary.name.isEmpty())
            ::unlinkat(m_dir.get(), temporary.name.constData(), 0);
        return false;
    };

    if (m_exists) {
        QString why;
        const FileMetadata metadata = FileMetadata::of(m_folder + '/' + m_name, m_st);
        if (!metadata.applyTo(file.get(), &why)) {
            failWith(why);
            return abandon(Obstacle::MetadataNotKept);
        }
    } else {
        // A new file gets the usual rights (less the umask), not the private ones of a
        // temporary file.
        if (::fchmod(file.get(), 0666 & ~creationMask()) != 0) {
            failWith(systemError("chmod"));
            return abandon(Obstacle::Failed);
        }
    }

    FileChecksum checksum;
    qint64 total = 0;
    Failure failure;
    if (!produceInto(file.get(), m_produce, m_written ? &checksum : nullptr, &total, &failure)) {
        failWith(failure.text);
        return abandon(isNoRoom(failure.code) ? Obstacle::NoRoom : Obstacle::Failed);
    }
    // Synced before the rename, so that a crash never leaves the new name on missing data.
    if (::fdatasync(file.get()) != 0) {
        const int code = errno;
        failWith(systemError("sync", code));
        return abandon(isNoRoom(code) ? Obstacle::NoRoom : Obstacle::Failed);
    }
    const FileIdentity identity = m_written ? identityOf(file.get(), checksum) : FileIdentity();
    if (!TemporaryFiles::name(m_dir.get(), temporary)) {
        const int code = errno;
        failWith(systemError("link", code));
        return abandon(isNoRoom(code) ? Obstacle::NoRoom : Obstacle::Failed);
    }
    if (file.close() != 0) {
        const int code = errno;
        failWith(systemError("close", code));
        return abandon(isNoRoom(code) ? Obstacle::NoRoom : Obstacle::Failed);
    }
    if (::renameat(m_dir.get(), temporary.name.constData(), m_dir.get(), m_name.constData()) != 0) {
        const int code = errno;
        failWith(systemError("rename", code));
        return abandon(code == EPERM || code == EACCES || code == EBUSY ? Obstacle::RenameRefused
                                                                        : Obstacle::Failed);
    }
    ::fsync(m_dir.get()); // the rename itself; the new file is complete either way
    if (m_written)
        *m_written = identity;
    return true;
}

bool Save::overwrite()
{
    const int flags = O_NOFOLLOW | O_NOCTTY | O_CLOEXEC;
    const Fd reader(::openat(m_dir.get(), m_name.constData(), O_RDONLY | O_NONBLOCK | flags));
    if (reader.get() < 0)
        return failWith(systemError("open for the backup"));
    Fd file(::openat(m_dir.get(), m_name.constData(), O_WRONLY | flags));
    if (file.get() < 0)
        return failWith(systemError("open"));
    struct stat now {};
    struct stat readerNow {};
    if (::fstat(file.get(), &now) != 0 || ::fstat(reader.get(), &readerNow) != 0 ||
        now.st_dev != m_st.st_dev || now.st_ino != m_st.st_ino || readerNow.st_ino != m_st.st_ino ||
        readerNow.st_dev != m_st.st_dev)
        return failWith(QStringLiteral("the file was replaced while it was being saved"));

    SaveBackup backup;
    QStringList reasons;
    const SaveBackup::Original original{m_dir.get(), m_folderPath, m_name};
    for (const SaveBackup::Place place : SaveStrategy::backupPlaces()) {
        QString why;
        if (backup.make(place, reader.get(), original, &why))
            break;
        reasons << why;
    }
    if (backup.path().isEmpty())
        return failWith(QStringLiteral("no room for a backup of the old file (%1)")
                            .arg(reasons.join(QStringLiteral("; "))));
    if (m_options.producerReadsTarget &&
        (!m_options.backupReady || !m_options.backupReady(backup.path()))) {
        backup.remove();
        return failWith(QStringLiteral("the text could not be read from the backup"));
    }

    FileChecksum checksum;
    qint64 total = 0;
    Failure failure;
    bool ok = ::lseek(file.get(), 0, SEEK_SET) == 0 || fail(m_error, systemError("seek"));
    ok = ok &&
         (produceInto(file.get(), m_produce, m_written ? &checksum : nullptr, &total, &failure) ||
          fail(m_error, failure.text));
    // Cut only now: a shorter text leaves the old file's tail until it is complete.
    ok = ok &&
         (::ftruncate(file.get(), off_t(total)) == 0 || fail(m_error, systemError("truncate")));
    ok = ok && (::fdatasync(file.get()) == 0 || fail(m_error, systemError("sync")));
    const FileIdentity identity =
        ok && m_written ? identityOf(file.get(), checksum) : FileIdentity();
    if (!ok) {
        QString restoreError;
        if (backup.restore(file.get(), &restoreError)) {
            backup.remove();
        } else if (m_outcome) {
            m_outcome->keptBackup = backup.path(); // the only whole copy now: it stays
        }
        return false;
    }
    if (file.close() != 0)
        return failWith(systemError("close")); // written and synced; the backup may go
    backup.remove();
    if (m_outcome)
        m_outcome->inPlace = true;
    if (m_written)
        *m_written = identity;
    return true;
}

} // namespace

QString TextFileWriter::resolveTarget(const QString &path)
{
    QString current = path;
    if (!QDir::isAbsolutePath(current)) {
        char cwd[PATH_MAX];
        if (!::getcwd(cwd, sizeof cwd))
            return QString();
        current = LocalFileName::decode(QByteArrayView(cwd, qsizetype(std::strlen(cwd)))) +
                  QLatin1Char('/') + current;
    }
    current = QDir::cleanPath(current);
    for (int i = 0; i < kMaxLinks; ++i) {
        const QByteArray native = LocalFileName::encode(current);
        struct stat st {};
        if (::lstat(native.constData(), &st) != 0 || !S_ISLNK(st.st_mode))
            return current;
        QByteArray target(PATH_MAX, Qt::Uninitialized);
        const ssize_t n = ::readlink(native.constData(), target.data(), size_t(target.size()));
        if (n <= 0)
            return QString();
        QString next = LocalFileName::decode(QByteArrayView(target.constData(), qsizetype(n)));
        if (!QDir::isAbsolutePath(next))
            next = current.left(current.lastIndexOf(QLatin1Char('/')) + 1) + next;
        current = QDir::cleanPath(next);
    }
    return QString();
}

void TextFileWriter::ignoreFileSizeSignal()
{
    std::signal(SIGXFSZ, SIG_IGN);
}

bool TextFileWriter::write(const QString &path, const QByteArray &bytes, QString *error,
                           FileIdentity *written)
{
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
    if (outcome)
        *outcome = Outcome();
    Save save(produce, options, written, outcome, error);
    // What ran out of memory before the target was touched, or while a temporary file was
    // written, leaves the file as it was (the bytes themselves fail inside the pipe).
    try {
        return save.run(path);
    } catch (const std::bad_alloc &) {
        return fail(error, QStringLiteral("out of memory"));
    }
}
