// SPDX-License-Identifier: GPL-3.0-or-later
#include "files/filedescriptor.h"

#include "files/systemcalls.h"

// Ends a descriptor's ownership through SystemCalls::close(): reset() drops the result, close()
// reports it.
FileDescriptor::~FileDescriptor()
{
    reset();
}

FileDescriptor &FileDescriptor::operator=(FileDescriptor &&other) noexcept
{
    if (this != &other)
        reset(other.release());
    return *this;
}

int FileDescriptor::release()
{
    const int fd = m_fd;
    m_fd = -1;
    return fd;
}

void FileDescriptor::reset(int fd)
{
    // Given the number it already holds, it keeps that descriptor open.
    if (m_fd >= 0 && m_fd != fd)
        SystemCalls::close(m_fd);
    m_fd = fd;
}

SystemError FileDescriptor::close()
{
    if (m_fd < 0)
        return {};
    // Given up before the close, so that a failed one is not tried again by the destructor.
    const int fd = release();
    if (SystemCalls::close(fd) != 0)
        return SystemError::last("close");
    return {};
}
