// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QtGlobal>

class QChar;
class QWidget;

// Figures of this computer as the System Info window shows them. Sizes are 64-bit byte counts.
struct OsVersion {
    int major = 0;
    int minor = 0;
};

struct ColourDepth {
    int bitsPerPixel = 0;
    int planes = 0;
};

struct MemoryStatus {
    int memoryLoad = 0; // per cent of physical memory in use
    quint64 totalPhys = 0;
    quint64 availPhys = 0;
    quint64 totalPageFile = 0;
    quint64 availPageFile = 0;
    quint64 totalVirtual = 0;
    quint64 availVirtual = 0;
};

class SystemReadings {
public:
    virtual ~SystemReadings() = default;

    // The computer's name, or an empty text when it cannot be read.
    virtual QString computerName() const = 0;
    // The operating system's major and minor version; zeros when unknown.
    virtual OsVersion osVersion() const = 0;
    // Bytes an ordinary user may still write on the drive with this letter (either case), or -1
    // when there is no such drive or the query fails.
    virtual qint64 freeDiskSpace(QChar driveLetter) const = 0;
    // Colour depth of the screen the window is on (the primary screen without a window).
    virtual ColourDepth colourDepth(const QWidget *window) const = 0;
    // Read on every clock tick of the System Info window, so it must be cheap.
    virtual MemoryStatus memoryStatus() const = 0;
};
