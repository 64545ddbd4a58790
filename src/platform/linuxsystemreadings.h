// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/systemreadings.h"

#include <cstddef>

// Figures from the kernel: the host name, uname, statvfs, /proc/meminfo, /proc/self/statm and
// the process's address-space limit.
class LinuxSystemReadings : public SystemReadings {
public:
    LinuxSystemReadings() = default;
    ~LinuxSystemReadings() override;
    LinuxSystemReadings(const LinuxSystemReadings &) = delete;
    LinuxSystemReadings &operator=(const LinuxSystemReadings &) = delete;

    QString computerName() const override;
    OsVersion osVersion() const override;
    qint64 freeDiskSpace(QChar driveLetter) const override;
    ColourDepth colourDepth(const QWidget *window) const override;
    MemoryStatus memoryStatus() const override;

private:
    static MemoryStatus readPhysical(int &fd, char *buf, size_t size);

    // The /proc files the clock reads twenty times a second stay open: each reading is then one
    // pread, without looking the path up and opening it again.
    mutable int m_meminfo = -1;
    mutable int m_statm = -1;
};
