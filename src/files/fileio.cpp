// SPDX-License-Identifier: GPL-3.0-or-later
#include "files/fileio.h"

#include "files/systemcalls.h"

#include <algorithm>
#include <cerrno>
#include <memory>

namespace {

// Builds whole reads, writes and copies out of system calls that may do only part of the work.
// Both write methods share writeEvery(), where the sign of the offset chooses between the file's
// own offset and a given one; copyAll() alternates readAt() and writeAllAt() with one buffer of
// CopyBlock bytes.
constexpr qint64 CopyBlock = qint64(1) << 20;

// A write that took nothing, with room to take it, would only be made again for ever.
SystemError nothingWritten()
{
    return SystemError("write", EIO);
}

// Every byte, at `offset`, or at the file's own offset when it is negative.
SystemError writeEvery(int fd, QByteArrayView bytes, qint64 offset)
{
    const char *at = bytes.data();
    qsizetype left = bytes.size();
    // With 10 bytes for offset 100 and a first write that takes 4, the next round writes 6 at 104.
    // Empty input makes no call and is no error.
    while (left > 0) {
        const ssize_t n = offset < 0
                              ? SystemCalls::write(fd, at, std::size_t(left))
                              : SystemCalls::writeAt(fd, at, std::size_t(left), off_t(offset));
        if (n < 0)
            return SystemError::last("write");
        if (n == 0)
            return nothingWritten();
        at += n;
        left -= n;
        if (offset >= 0)
            offset += n;
    }
    return {};
}

} // namespace

SystemError FileIO::writeAll(int fd, QByteArrayView bytes)
{
    return writeEvery(fd, bytes, -1);
}

SystemError FileIO::writeAllAt(int fd, QByteArrayView bytes, qint64 offset)
{
    // A negative offset would make writeEvery() use the file's own offset, so it is raised to 0.
    return writeEvery(fd, bytes, std::max<qint64>(offset, 0));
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
            // Bytes read in earlier rounds are not reported; the buffer may still have been
            // changed.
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
        // readAt() comes back short only at the file's end, which spares one more read. A file of
        // exactly one block is full here, and ends by the 0 of the next round. Nothing here
        // shortens `to`, so a longer one keeps its tail.
        if (n < CopyBlock)
            return offset;
    }
}
