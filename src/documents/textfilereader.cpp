#include "documents/textfilereader.h"

#include "documents/localfilename.h"

#include "engine/text.h"
#include "engine/textsource.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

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
    return NoLimit;
}

namespace {

// Opens path for reading if it is a regular file within the limit; -1 with error set otherwise.
int openRegularFile(const QString &path, qint64 sizeLimit, qint64 *size, QString *error)
{
    if (path.isEmpty()) {
        *error = QStringLiteral("no file name");
        return -1;
    }
    const QByteArray native = LocalFileName::encode(path);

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

namespace {

qint64 availableMemory()
{
    QFile meminfo(QStringLiteral("/proc/meminfo"));
    if (!meminfo.open(QIODevice::ReadOnly | QIODevice::Text))
        return -1;
    while (!meminfo.atEnd()) {
        const QByteArray line = meminfo.readLine();
        if (line.startsWith("MemAvailable:"))
            return line.mid(13).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return -1;
}

int duplicate(int fd)
{
    return ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
}

} // namespace

qint64 TextFileReader::memoryHoldLimit()
{
    qint64 limit = qint64(::sysconf(_SC_PHYS_PAGES)) * qint64(::sysconf(_SC_PAGESIZE)) / 8;
    const qint64 available = availableMemory();
    if (available >= 0)
        limit = std::min(limit, available / 4);
    rlimit as{};
    if (::getrlimit(RLIMIT_AS, &as) == 0 && as.rlim_cur != RLIM_INFINITY)
        limit = std::min(limit, qint64(as.rlim_cur / 4));
    return std::max<qint64>(limit, 0);
}

TextFileReader::TextResult TextFileReader::readText(const QString &path, qint64 sizeLimit,
                                                    qsizetype blockSize)
{
    Options options;
    options.sizeLimit = sizeLimit;
    options.blockSize = blockSize;
    return readText(path, options);
}

namespace {

TextFileReader::TextResult readWhole(const QString &path, const TextFileReader::Options &options);

} // namespace

TextFileReader::TextResult TextFileReader::readText(const QString &path, const Options &options)
{
    // Memory that runs out anywhere in the reading, on any of its threads, refuses the file.
    try {
        return readWhole(path, options);
    } catch (const std::bad_alloc &) {
        TextResult result;
        result.error = QStringLiteral("out of memory");
        return result;
    }
}

namespace {

TextFileReader::TextResult readWhole(const QString &path, const TextFileReader::Options &options)
{
    using Options = TextFileReader::Options;
    using TextResult = TextFileReader::TextResult;
    TextResult result;
    qint64 size = 0;
    const int fd = openRegularFile(path, options.sizeLimit, &size, &result.error);
    if (fd < 0)
        return result;
    FdCloser closer(fd);
    const FileIdentity before = FileIdentity::ofDescriptor(fd);

    const qint64 holdLimit =
        options.holdLimit >= 0 ? options.holdLimit : TextFileReader::memoryHoldLimit();
    const bool inMemory = options.hold == Options::Hold::InMemory ||
                          (options.hold == Options::Hold::ByLimit && size <= holdLimit);
    TextSource::Options indexing;
    indexing.pageBytes = TextDecoder::pageBytesFor(options.blockSize);
    indexing.partBytes = options.partBytes;
    indexing.threads = options.threads;
    indexing.blockBytes = FileChecksum::BlockBytes;
    indexing.blockSum = [](const char *data, qsizetype n) {
        return FileChecksum::blockSum(QByteArrayView(data, n));
    };
    indexing.progress = options.progress;
    const auto handOn = [](const Options::Beginning &to) {
        return [&to](std::shared_ptr<const TextSource> source, const TextSource::Summary &summary) {
            const qsizetype pages = source->pageCount();
            const qint64 bytes =
                pages > 0 ? source->page(pages - 1).offset + source->page(pages - 1).bytes : 0;
            to(TextDecoder::fromSource(source, summary), bytes);
        };
    };
    if (options.firstPages)
        indexing.firstPages = handOn(options.firstPages);
    if (options.morePages)
        indexing.morePages = handOn(options.morePages);
    indexing.morePagesInterval = options.morePagesInterval;

    std::shared_ptr<TextSource::Bytes> bytes;
    try {
        if (inMemory) {
            bytes = TextSource::inMemory(QByteArray(qsizetype(size), Qt::Uninitialized));
            indexing.fillFrom = fd;
        } else {
            // The text keeps a descriptor of its own: the file stays readable through it
            // whatever happens to its name.
            const int own = duplicate(fd);
            if (own < 0) {
                result.error = systemError("dup");
                return result;
            }
            bytes = TextSource::fromDescriptor(own, size);
        }
    } catch (const std::bad_alloc &) {
        result.error = QStringLiteral("out of memory");
        return result;
    }

    TextSource::Summary summary;
    std::shared_ptr<const TextSource> source;
    try {
        source = TextSource::index(bytes, indexing, &summary, &result.error);
    } catch (const std::bad_alloc &) {
        result.error = QStringLiteral("out of memory");
        return result;
    }
    if (!source)
        return result;
    result.identity = FileIdentity::ofDescriptor(fd);
    result.identity.checksum = FileChecksum::join(summary.blockSums);
    // The checksum counts only when the file stood still while it was read.
    result.identity.checksumKnown =
        result.identity.sameState(before) && result.identity.size == size;
    result.decoded = TextDecoder::fromSource(source, summary);
    result.readsFile = !inMemory;
    result.ok = true;
    return result;
}

} // namespace

bool TextFileReader::readsFrom(const Text &text, const FileIdentity &file)
{
    for (const auto &source : text.sources()) {
        const int fd = source->descriptor();
        if (fd >= 0 && FileIdentity::ofDescriptor(fd).sameFile(file))
            return true;
    }
    return false;
}

bool TextFileReader::readFromBackup(const Text &text, const FileIdentity &file,
                                    const QString &backupPath, QString *error)
{
    for (const auto &source : text.sources()) {
        const int fd = source->descriptor();
        if (fd < 0 || !FileIdentity::ofDescriptor(fd).sameFile(file))
            continue;
        const int backup = ::open(LocalFileName::encode(backupPath).constData(),
                                  O_RDONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
        if (backup < 0) {
            if (error)
                *error = systemError("open backup");
            return false;
        }
        if (!source->switchTo(backup, error))
            return false;
    }
    return true;
}
