#include "documents/textfilewriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kMaxLinks = 40; // as the kernel's own limit on nested links
constexpr int kNameAttempts = 100;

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

bool writeAll(int fd, QByteArrayView bytes, QString *error)
{
    const char *p = bytes.data();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return fail(error, systemError("write"));
        }
        if (n == 0)
            return fail(error, systemError("write", EIO));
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

    // Writes what is left and waits for every write; false with error set when one failed.
    bool finish(QString *error)
    {
        bool ok = true;
        if (m_filled > 0) {
            if (m_thread.joinable())
                ok = handOver();
            else // a small file: no thread for it
                ok =
                    writeAll(m_fd, QByteArrayView(m_buffers[m_current].data(), m_filled), &m_error);
        }
        stop();
        if (!ok || !m_error.isEmpty()) {
            if (error)
                *error = m_error;
            return false;
        }
        return true;
    }

private:
    bool handOver()
    {
        if (!m_thread.joinable())
            m_thread = std::thread([this] { run(); });
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_pending < 0; });
        if (!m_error.isEmpty())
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
            QString error;
            const bool ok = writeAll(m_fd, block, &error);
            lock.lock();
            if (!ok)
                m_error = error;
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

    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_pending = -1; // the buffer being written, until it has been
    qsizetype m_pendingSize = 0;
    bool m_stopping = false;
    QString m_error;
};

// A name that fits beside any other: the folder may hold names up to its limit, and a suffix
// on the target's own name (as QSaveFile makes it) could exceed it. This is also why the
// temporary file is written here and not through QSaveFile.
QByteArray temporaryName()
{
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    QByteArray name(".tvk-XXXXXXXX", 13);
    for (qsizetype i = 5; i < name.size(); ++i)
        name[i] = kLetters[QRandomGenerator::global()->bounded(int(sizeof kLetters - 1))];
    return name;
}

} // namespace

QString TextFileWriter::resolveTarget(const QString &path)
{
    QString current = QFileInfo(path).absoluteFilePath();
    for (int i = 0; i < kMaxLinks; ++i) {
        const QFileInfo info(current);
        if (!info.isSymLink())
            return current;
        const QString target = info.symLinkTarget();
        if (target.isEmpty())
            return QString();
        current = QDir::cleanPath(target);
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
    if (path.isEmpty())
        return fail(error, QStringLiteral("no file name"));
    const QString target = resolveTarget(path);
    if (target.isEmpty())
        return fail(error, QStringLiteral("too many levels of symbolic links"));
    const QFileInfo targetInfo(target);
    const QByteArray folder = QFile::encodeName(targetInfo.path());
    const QByteArray name = QFile::encodeName(targetInfo.fileName());

    const Fd dir(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0)
        return fail(error, systemError("open folder"));

    struct stat st {};
    const bool exists = ::fstatat(dir.get(), name.constData(), &st, 0) == 0;
    if (!exists && errno != ENOENT)
        return fail(error, systemError("stat"));
    if (exists) {
        if (!S_ISREG(st.st_mode))
            return fail(error, QStringLiteral("not a regular file"));
        // The rename would replace a read-only file as long as its folder is writable; respect
        // the file's own protection instead. root passes access(), so look at the bits too.
        if (::faccessat(dir.get(), name.constData(), W_OK, 0) != 0 || (st.st_mode & 0222) == 0)
            return fail(error, QStringLiteral("the file is read-only"));
    }

    QByteArray temporary;
    Fd file;
    for (int attempt = 0; attempt < kNameAttempts && file.get() < 0; ++attempt) {
        temporary = temporaryName();
        file.reset(::openat(dir.get(), temporary.constData(),
                            O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0600));
        if (file.get() < 0 && errno != EEXIST)
            return fail(error, systemError("create"));
    }
    if (file.get() < 0)
        return fail(error, systemError("create"));

    bool ok = true;
    FileChecksum checksum;
    if (exists) {
        // Only root may give the file away; others keep what the system allows. chown clears
        // set-id bits, so the mode comes after it.
        if (::fchown(file.get(), st.st_uid, st.st_gid) != 0)
            (void)!::fchown(file.get(), uid_t(-1), st.st_gid);
        ok = ::fchmod(file.get(), st.st_mode & 07777) == 0 || fail(error, systemError("chmod"));
    } else {
        // A new file gets the usual rights (less the umask), not the private ones of a
        // temporary file.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        ok = ::fchmod(file.get(), 0666 & ~mask) == 0 || fail(error, systemError("chmod"));
    }

    if (ok) {
        BlockPipe pipe(file.get());
        bool sinkFailed = false;
        const Sink sink = [&](QByteArrayView bytes) {
            if (written)
                checksum.add(bytes);
            sinkFailed = sinkFailed || !pipe.push(bytes);
            return !sinkFailed;
        };
        const bool produced = produce(sink);
        QString writeError;
        if (!pipe.finish(&writeError))
            ok = fail(error, writeError);
        else if (!produced)
            ok = fail(error, QStringLiteral("the text could not be written"));
    }
    // Synced before the rename, so that a crash never leaves the new name on missing data.
    if (ok && ::fdatasync(file.get()) != 0)
        ok = fail(error, systemError("sync"));
    FileIdentity identity;
    if (ok && written) {
        identity = FileIdentity::ofDescriptor(file.get());
        identity.checksum = checksum.result();
        identity.checksumKnown = identity.size == checksum.size();
    }
    if (ok && file.close() != 0)
        ok = fail(error, systemError("close"));
    if (ok && ::renameat(dir.get(), temporary.constData(), dir.get(), name.constData()) != 0)
        ok = fail(error, systemError("rename"));
    if (!ok) {
        ::unlinkat(dir.get(), temporary.constData(), 0);
        return false;
    }
    ::fsync(dir.get()); // the rename itself; the new file is complete either way
    if (written)
        *written = identity;
    return true;
}
