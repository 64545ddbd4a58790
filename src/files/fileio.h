// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "files/systemerror.h"

#include <QByteArrayView>
#include <QtGlobal>

// The loops every file of the program is read and written with: a short write or read goes on
// where it stopped, an interrupted one is made again (SystemCalls), and the first failure ends it
// with what the system said.
class FileIO {
public:
    // Every byte, at the file's own offset.
    static SystemError writeAll(int fd, QByteArrayView bytes);
    // Every byte, from `offset` on; the file's own offset is untouched.
    static SystemError writeAllAt(int fd, QByteArrayView bytes, qint64 offset);
    // Up to `size` bytes from `offset` on, fewer only where the file ends; -1 on a failure.
    static qint64 readAt(int fd, char *buffer, qint64 size, qint64 offset,
                         SystemError *error = nullptr);
    // Every byte of `from` (from offset 0) to `to` (from offset 0); the count, or -1.
    static qint64 copyAll(int from, int to, SystemError *error = nullptr);
};
