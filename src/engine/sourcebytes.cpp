// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/sourcebytes.h"

#include "files/fileio.h"
#include "files/systemcalls.h"

#include <algorithm>
#include <cstring>

// Supplies the bytes behind a TextSource, from an array in memory or from a file descriptor it
// owns. A file read takes a share of the handle under the mutex and then reads without the lock,
// so the handle can be swapped meanwhile.
TextSource::Bytes::~Bytes() = default;

std::shared_ptr<TextSource::Bytes> TextSource::inMemory(QByteArray bytes)
{
    return std::make_shared<MemoryBytes>(std::move(bytes));
}

std::shared_ptr<TextSource::Bytes> TextSource::fromDescriptor(int fd, qint64 size)
{
    return std::make_shared<FileBytes>(fd, size);
}

MemoryBytes::MemoryBytes(QByteArray bytes) : m_bytes(std::move(bytes))
{
    // Unshared from the start, so that a later fillable() does not move the buffer away from a
    // pointer data() gave out.
    m_bytes.detach();
}

qint64 MemoryBytes::read(qint64 offset, char *buffer, qint64 n) const
{
    const qint64 count = std::clamp<qint64>(m_bytes.size() - offset, 0, n);
    std::memcpy(buffer, m_bytes.constData() + offset, size_t(count));
    return count;
}

FileBytes::FileBytes(int fd, qint64 size) : m_handle(std::make_shared<Handle>(fd)), m_size(size) {}

FileBytes::Handle::~Handle()
{
    SystemCalls::close(fd);
}

qint64 FileBytes::read(qint64 offset, char *buffer, qint64 n) const
{
    const std::shared_ptr<Handle> handle = current();
    return std::max<qint64>(0, FileIO::readAt(handle->fd, buffer, n, offset));
}

int FileBytes::descriptor() const
{
    return current()->fd;
}

void FileBytes::switchTo(int fd)
{
    // Declared before the lock, so it is destroyed after the unlock: the old handle it holds after
    // the swap is never closed under the mutex.
    auto next = std::make_shared<Handle>(fd);
    const std::lock_guard lock(m_mutex);
    m_handle.swap(next);
}

std::shared_ptr<FileBytes::Handle> FileBytes::current() const
{
    const std::lock_guard lock(m_mutex);
    return m_handle;
}
