#include "documents/textfilereader.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString systemError(const char *step)
{
    return QStringLiteral("%1: %2").arg(QLatin1String(step),
                                        QString::fromLocal8Bit(std::strerror(errno)));
}

class FdCloser {
public:
    explicit FdCloser(int fd) : m_fd(fd) {}
    ~FdCloser()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FdCloser(const FdCloser &) = delete;
    FdCloser &operator=(const FdCloser &) = delete;

private:
    int m_fd;
};

} // namespace

qint64 TextFileReader::defaultSizeLimit()
{
    constexpr qint64 kMinimum = qint64(1) << 20;
    qint64 memory = qint64(::sysconf(_SC_PHYS_PAGES)) * qint64(::sysconf(_SC_PAGESIZE));
    rlimit limit{};
    if (::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        memory = memory > 0 ? std::min(memory, qint64(limit.rlim_cur)) : qint64(limit.rlim_cur);
    // The text area counts positions in an int: beyond that a document cannot be shown at all.
    constexpr qint64 kPositionLimit = qint64(1) << 30;
    return std::clamp(memory / 16, kMinimum, kPositionLimit);
}

qint64 TextFileReader::defaultLineLimit()
{
    constexpr qint64 kMinimum = qint64(1) << 20;
    constexpr qint64 kLayoutBytesPerCharacter = 40;
    const qint64 memory = qint64(::sysconf(_SC_PHYS_PAGES)) * qint64(::sysconf(_SC_PAGESIZE));
    return std::max(kMinimum, memory / 4 / kLayoutBytesPerCharacter);
}

TextFileReader::Result TextFileReader::read(const QString &path, qint64 sizeLimit)
{
    Result result;
    if (path.isEmpty()) {
        result.error = QStringLiteral("no file name");
        return result;
    }
    const QByteArray native = QFile::encodeName(path);

    // Look before opening: opening a device can have effects of its own.
    struct stat st {};
    if (::stat(native.constData(), &st) != 0) {
        result.error = systemError("stat");
        return result;
    }
    if (!S_ISREG(st.st_mode)) {
        result.error = QStringLiteral("not a regular file");
        return result;
    }

    // O_NONBLOCK: should the name have been swapped for a FIFO meanwhile, open does not wait.
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        result.error = systemError("open");
        return result;
    }
    FdCloser closer(fd);
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        result.error = QStringLiteral("not a regular file");
        return result;
    }
    if (st.st_size > sizeLimit) {
        result.error = QStringLiteral("file too large");
        return result;
    }

    QByteArray bytes;
    try {
        bytes.resize(qsizetype(st.st_size));
    } catch (const std::bad_alloc &) {
        result.error = QStringLiteral("out of memory");
        return result;
    }
    qsizetype done = 0;
    for (;;) {
        if (done == bytes.size()) {
            // The file may have grown since fstat; read on, within the limit.
            if (bytes.size() >= sizeLimit) {
                char probe;
                const ssize_t n = ::read(fd, &probe, 1);
                if (n == 0)
                    break;
                if (n < 0 && errno == EINTR)
                    continue;
                result.error = n < 0 ? systemError("read") : QStringLiteral("file too large");
                return result;
            }
            bytes.resize(std::min<qint64>(sizeLimit, std::max<qint64>(4096, bytes.size() * 2)));
        }
        const ssize_t n = ::read(fd, bytes.data() + done, size_t(bytes.size() - done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            result.error = systemError("read");
            return result;
        }
        if (n == 0)
            break;
        done += n;
    }
    bytes.truncate(done);
    result.ok = true;
    result.bytes = std::move(bytes);
    return result;
}
