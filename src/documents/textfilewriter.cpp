#include "documents/textfilewriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <csignal>
#include <cstring>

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

// A name that fits beside any other: the folder may hold names up to its limit, and a suffix
// on the target's own name could exceed it.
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

bool TextFileWriter::write(const QString &path, const QByteArray &bytes, QString *error)
{
    return write(
        path, [&bytes](const Sink &sink) { return sink(bytes); }, error);
}

bool TextFileWriter::write(const QString &path, const Producer &produce, QString *error)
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

    // Every write is checked as it happens: nothing is buffered where a failure could hide
    // until after the file has replaced the old one.
    QString writeError;
    bool sinkFailed = false;
    const Sink sink = [&](QByteArrayView bytes) {
        if (sinkFailed)
            return false;
        sinkFailed = !writeAll(file.get(), bytes, &writeError);
        return !sinkFailed;
    };
    if (ok) {
        const bool produced = produce(sink);
        if (sinkFailed)
            ok = fail(error, writeError);
        else if (!produced)
            ok = fail(error, QStringLiteral("the text could not be written"));
    }
    // Synced before the rename, so that a crash never leaves the new name on missing data.
    if (ok && ::fdatasync(file.get()) != 0)
        ok = fail(error, systemError("sync"));
    if (ok && file.close() != 0)
        ok = fail(error, systemError("close"));
    if (ok && ::renameat(dir.get(), temporary.constData(), dir.get(), name.constData()) != 0)
        ok = fail(error, systemError("rename"));
    if (!ok) {
        ::unlinkat(dir.get(), temporary.constData(), 0);
        return false;
    }
    ::fsync(dir.get()); // the rename itself; the new file is complete either way
    return true;
}
