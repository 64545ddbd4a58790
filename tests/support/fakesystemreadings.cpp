// SPDX-License-Identifier: GPL-3.0-or-later
#include "fakesystemreadings.h"

// Each reading is counted, or its argument logged, and then answered from a public field, so a
// test can change a figure between two calls.
QString FakeSystemReadings::computerName() const
{
    ++nameCalls;
    return name;
}

OsVersion FakeSystemReadings::osVersion() const
{
    ++versionCalls;
    return version;
}

qint64 FakeSystemReadings::freeDiskSpace(QChar driveLetter) const
{
    diskQueries.append(driveLetter);
    return freeBytes;
}

ColourDepth FakeSystemReadings::colourDepth(const QWidget *) const
{
    ++depthCalls;
    return depth;
}

MemoryStatus FakeSystemReadings::memoryStatus() const
{
    ++memoryCalls;
    return memory;
}

int FakeSystemReadings::oneTimeReadings() const
{
    // Disk queries count by the length of their log, so the same drive asked twice adds two.
    return nameCalls + versionCalls + depthCalls + static_cast<int>(diskQueries.size());
}
