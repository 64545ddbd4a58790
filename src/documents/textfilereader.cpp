#include "documents/textfilereader.h"

#include "documents/localfilename.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <future>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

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

namespace {

// A large file is read in groups of parts, each cut between characters (never inside a CRLF)
// and decoded as UTF-8 on a thread of its own; the parts' texts are joined at the end. Whatever
// this cannot decode exactly as one decoder would (a file that is not UTF-8, a part starting
// with what would pass for a byte order mark) makes it give up, and the file is read again the
// plain way.
constexpr qsizetype kPartBytes = qsizetype(2) << 20;

std::optional<TextDecoder::Result> decodePart(const char *data, qsizetype size)
{
    TextDecoder decoder(TextFormat::Encoding::Utf8);
    TextDecoder::Result part;
    if (!decoder.feed(QByteArrayView(data, size)) || !decoder.finish(&part) ||
        part.format.encoding != TextFormat::Encoding::Utf8)
        return std::nullopt;
    return part;
}

// The parts as one decoder would have seen the whole file.
TextDecoder::Result joinParts(std::vector<TextDecoder::Result> &parts)
{
    using Break = TextFormat::Break;
    TextDecoder::Result whole;
    whole.format.encoding = TextFormat::Encoding::Utf8;
    whole.format.byteOrderMark = parts.front().format.byteOrderMark;
    whole.format.finalBreak = parts.back().format.finalBreak;
    bool uniform = true;
    std::optional<Break> kind;
    qsizetype running = 0; // the line that runs on from the parts before
    for (const TextDecoder::Result &part : parts) {
        const qsizetype lines = part.text.lineCount();
        whole.longestLine = std::max(whole.longestLine, part.longestLine);
        whole.longestLine = std::max(whole.longestLine, running + part.text.lineLength(0));
        running = lines == 1 ? running + part.text.lineLength(0) : part.text.lineLength(lines - 1);
        if (lines == 1)
            continue;
        uniform =
            uniform && part.format.breaks.isEmpty() && (!kind || *kind == part.format.lineBreak);
        kind = part.format.lineBreak;
    }
    if (uniform) {
        whole.format.lineBreak = kind.value_or(Break::Lf);
    } else {
        QByteArray kinds;
        for (const TextDecoder::Result &part : parts) {
            if (!part.format.breaks.isEmpty())
                kinds.append(part.format.breaks);
            else
                kinds.append(part.text.lineCount() - 1, char(part.format.lineBreak));
        }
        qsizetype counts[7] = {};
        for (const char k : std::as_const(kinds))
            ++counts[int(k)];
        int majority = 0;
        for (int k = 1; k < 7; ++k) {
            if (counts[k] > counts[majority])
                majority = k;
        }
        whole.format.lineBreak = Break(majority);
        whole.format.breaks = std::move(kinds);
    }
    std::vector<Text> texts;
    texts.reserve(parts.size());
    for (TextDecoder::Result &part : parts)
        texts.push_back(std::move(part.text));
    parts.clear();
    whole.text = Text::concatenated(texts);
    return whole;
}

// The first place at or after `from` (and before `end`, else end) where a part may start: not
// inside a UTF-8 sequence, not between a CR and its LF.
qsizetype cutNear(const char *data, qsizetype from, qsizetype end)
{
    for (qsizetype at = std::max<qsizetype>(from, 1); at < end; ++at) {
        const auto byte = static_cast<unsigned char>(data[at]);
        if ((byte & 0xC0) != 0x80 && data[at - 1] != '\r')
            return at;
    }
    return end;
}

bool readInParts(int fd, qint64 size, qint64 sizeLimit, TextDecoder::Result *decoded,
                 FileChecksum *checksum)
{
    const int threads = int(std::min(6u, std::thread::hardware_concurrency()));
    if (threads < 2 || size < 4 * kPartBytes)
        return false;
    const qsizetype groupBytes = kPartBytes * threads;
    std::unique_ptr<char[]> buffer(new char[size_t(groupBytes)]);
    std::vector<TextDecoder::Result> parts;
    qsizetype carried = 0;
    qint64 total = 0;
    for (bool atEnd = false; !atEnd;) {
        QString ignored; // the plain way reads again and reports it
        const qsizetype n = readBlock(fd, buffer.get() + carried, groupBytes - carried, &ignored);
        if (n < 0)
            return false;
        total += n;
        if (total > sizeLimit)
            return false;
        checksum->add(QByteArrayView(buffer.get() + carried, n));
        atEnd = n < groupBytes - carried;
        const qsizetype filled = carried + n;
        const char *data = buffer.get();
        qsizetype end = filled;
        if (!atEnd) {
            end = cutNear(data, filled - 4, filled);
            if (end <= 0)
                return false;
        }
        std::vector<qsizetype> cuts{0};
        for (int k = 1; k < threads; ++k) {
            const qsizetype cut = cutNear(data, std::max(k * kPartBytes, cuts.back() + 1), end);
            if (cut >= end)
                break;
            cuts.push_back(cut);
        }
        cuts.push_back(end);
        std::vector<std::future<std::optional<TextDecoder::Result>>> running;
        for (size_t i = 0; i + 1 < cuts.size(); ++i) {
            const qsizetype from = cuts[i];
            const bool fileStart = total == n && carried == 0 && from == 0;
            if (!fileStart && end - from >= 3 && std::memcmp(data + from, "\xEF\xBB\xBF", 3) == 0)
                return false;
            running.push_back(
                std::async(std::launch::async, decodePart, data + from, cuts[i + 1] - from));
        }
        bool ok = true;
        for (auto &part : running) {
            std::optional<TextDecoder::Result> result = part.get();
            ok = ok && result.has_value();
            if (ok)
                parts.push_back(std::move(*result));
        }
        if (!ok)
            return false;
        carried = filled - end;
        std::memmove(buffer.get(), data + end, size_t(carried));
    }
    if (parts.empty())
        return false;
    *decoded = joinParts(parts);
    return true;
}

} // namespace

TextFileReader::TextResult TextFileReader::readText(const QString &path, qint64 sizeLimit,
                                                    qsizetype blockSize)
{
    TextResult result;
    qint64 size = 0;
    const int fd = openRegularFile(path, sizeLimit, &size, &result.error);
    if (fd < 0)
        return result;
    FdCloser closer(fd);
    const FileIdentity before = FileIdentity::ofDescriptor(fd);
    // The identity of what was read: the checksum counts only when the file stood still.
    const auto identify = [&](const FileChecksum &checksum) {
        result.identity = FileIdentity::ofDescriptor(fd);
        result.identity.checksum = checksum.result();
        result.identity.checksumKnown =
            result.identity.sameState(before) && checksum.size() == result.identity.size;
    };
    try {
        FileChecksum checksum;
        if (readInParts(fd, size, sizeLimit, &result.decoded, &checksum)) {
            identify(checksum);
            result.ok = true;
            return result;
        }
    } catch (const std::bad_alloc &) {
        result.error = QStringLiteral("out of memory");
        return result;
    }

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
            FileChecksum checksum;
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
                checksum.add(QByteArrayView(buffer.constData(), n));
                if (!decoder.feed(QByteArrayView(buffer.constData(), n))) {
                    valid = false;
                    break;
                }
            }
            if (valid && decoder.finish(&result.decoded)) {
                identify(checksum);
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
