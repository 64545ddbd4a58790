#include "files/fileio.h"

#include "files/systemcalls.h"

#include <cerrno>
#include <memory>

namespace {

constexpr qint64 CopyBlock = qint64(1) << 20;

// A write that took nothing, with room to take it, would only be made again for ever.
SystemError nothingWritten()
{
    return SystemError("write", EIO);
}

} // namespace

SystemError FileIO::writeAll(int fd, QByteArrayView bytes)
{
    const char *at = bytes.data();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = SystemCalls::write(fd, at, std::size_t(left));
        if (n < 0)
            return SystemError::last("write");
        if (n == 0)
            return nothingWritten();
        at += n;
        left -= n;
    }
    return {};
}

SystemError FileIO::writeAllAt(int fd, QByteArrayView bytes, qint64 offset)
{
    const char *at = bytes.data();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = SystemCalls::writeAt(fd, at, std::size_t(left), off_t(offset));
        if (n < 0)
            return SystemError::last("write");
        if (n == 0)
            return nothingWritten();
        at += n;
        left -= n;
        offset += n;
    }
    return {};
}

qint64 FileIO::readAt(int fd, char *buffer, qint64 size, qint64 offset, SystemError *error)
{
    qint64 done = 0;
    while (done < size) {
        const ssize_t n =
            SystemCalls::readAt(fd, buffer + done, std::size_t(size - done), off_t(offset + done));
        if (n < 0) {
            if (error)
                *error = SystemError::last("read");
            return -1;
        }
        if (n == 0)
            break;
        done += n;
    }
    return done;
}

qint64 FileIO::copyAll(int from, int to, SystemError *error)
{
    const std::unique_ptr<char[]> buffer(new char[std::size_t(CopyBlock)]);
    for (qint64 offset = 0;;) {
        const qint64 n = readAt(from, buffer.get(), CopyBlock, offset, error);
        if (n < 0)
            return -1;
        if (n == 0)
            return offset;
        const SystemError written = writeAllAt(to, QByteArrayView(buffer.get(), n), offset);
        if (written) {
            if (error)
                *error = written;
            return -1;
        }
        offset += n;
        if (n < CopyBlock)
            return offset;
    }
}
