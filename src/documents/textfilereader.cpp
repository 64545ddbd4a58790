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
    return std::max(memory / 2 / OpenBytesPerFileByte, kMinimum);
}

qint64 TextFileReader::defaultLineLimit()
{
    return defaultSizeLimit();
}

namespace {

// Opens path for reading if it is a regular file within the limit; -1 with error set otherwise.
int openRegularFile(const QString &path, qint64 sizeLimit, qint64 *size, QString *error)
{
    if (path.isEmpty()) {
        *error = QStringLiteral("no file name");
        return -1;
    }
    const QByteArray native = QFile::encodeName(path);

    // Look before opening: opening a device can have effects of its own.
    struct stat st {};
    if (::stat(native.constData(), &st) != 0) {
        *error = systemError("stat");
        return -1;
    }
    if (!S_ISREG(st.st_mode)) {
        *error = QStringLiteral("not a regular file");
        return -1;
    }

    // O_NONBLOCK: should the name have been swapped for a FIFO meanwhile, open does not wait.
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        *error = systemError("open");
        return -1;
    }
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        *error = QStringLiteral("not a regular file");
        return -1;
    }
    if (st.st_size > sizeLimit) {
        ::close(fd);
        *error = QStringLiteral("file too large");
        return -1;
    }
    *size = st.st_size;
    return fd;
}

// Fills buffer from fd as far as it goes; the count read, or -1 with error set.
qsizetype readBlock(int fd, char *buffer, qsizetype capacity, QString *error)
{
    qsizetype done = 0;
    while (done < capacity) {
        const ssize_t n = ::read(fd, buffer + done, size_t(capacity - done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            *error = systemError("read");
            return -1;
        }
        if (n == 0)
            break;
        done += n;
    }
    return done;
}

} // namespace

TextFileReader::Result TextFileReader::read(const QString &path, qint64 sizeLimit)
{
    Result result;
    qint64 size = 0;
    const int fd = openRegularFile(path, sizeLimit, &size, &result.error);
    if (fd < 0)
        return result;
    FdCloser closer(fd);

    QByteArray bytes;
    try {
        bytes.resize(qsizetype(size));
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

TextFileReader::TextResult TextFileReader::readText(const QString &path, qint64 sizeLimit,
                                                    qsizetype blockSize)
{
    TextResult result;
    qint64 size = 0;
    const int fd = openRegularFile(path, sizeLimit, &size, &result.error);
    if (fd < 0)
        return result;
    FdCloser closer(fd);

    // One byte more than the file holds, so that a small file is read, and its end seen, at
    // once.
    const qsizetype capacity =
        qsizetype(std::clamp<qint64>(size + 1, 1, std::max<qsizetype>(1, blockSize)));
    QByteArray buffer;
    try {
        buffer.resize(capacity);
    } catch (const std::bad_alloc &) {
        result.error = QStringLiteral("out of memory");
        return result;
    }
    for (const auto encoding : {TextFormat::Encoding::Utf8, TextFormat::Encoding::Windows1252}) {
        if (::lseek(fd, 0, SEEK_SET) != 0) {
            result.error = systemError("seek");
            return result;
        }
        try {
            TextDecoder decoder(encoding);
            qint64 total = 0;
            bool valid = true;
            for (;;) {
                const qsizetype n = readBlock(fd, buffer.data(), capacity, &result.error);
                if (n < 0)
                    return result;
                total += n;
                // The file may have grown since fstat; it is read on only within the limit.
                if (total > sizeLimit) {
                    result.error = QStringLiteral("file too large");
                    return result;
                }
                if (n == 0)
                    break;
                if (!decoder.feed(QByteArrayView(buffer.constData(), n))) {
                    valid = false;
                    break;
                }
            }
            if (valid && decoder.finish(&result.decoded)) {
                result.ok = true;
                return result;
            }
        } catch (const std::bad_alloc &) {
            result.error = QStringLiteral("out of memory");
            return result;
        }
    }
    result.error = QStringLiteral("the text could not be decoded"); // Windows-1252 takes any byte
    return result;
}
