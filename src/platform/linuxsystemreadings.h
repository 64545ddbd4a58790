#pragma once

#include "platform/systemreadings.h"

// Figures from the kernel: the host name, uname, statvfs, /proc/meminfo, /proc/self/statm and
// the process's address-space limit.
class LinuxSystemReadings : public SystemReadings {
public:
    QString computerName() const override;
    OsVersion osVersion() const override;
    qint64 freeDiskSpace(QChar driveLetter) const override;
    ColourDepth colourDepth(const QWidget *window) const override;
    MemoryStatus memoryStatus() const override;
};
