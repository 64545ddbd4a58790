// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "files/systemerror.h"

// The one owner of an open file descriptor in the program: closed when it goes, on every path.
// A descriptor whose close matters (the last word of some file systems about a write) is closed
// with close(), which gives what the system said.
class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor();
    FileDescriptor(FileDescriptor &&other) noexcept : m_fd(other.release()) {}
    FileDescriptor &operator=(FileDescriptor &&other) noexcept;
    FileDescriptor(const FileDescriptor &) = delete;
    FileDescriptor &operator=(const FileDescriptor &) = delete;

    int get() const { return m_fd; }
    bool isOpen() const { return m_fd >= 0; }
    // Hands the descriptor over to whoever closes it from now on.
    int release();
    void reset(int fd = -1);
    SystemError close();

private:
    int m_fd = -1;
};
