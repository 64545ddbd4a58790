// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/systemreadings.h"

#include <QChar>
#include <QList>

// Answers with the figures set on it and counts what it was asked.
class FakeSystemReadings : public SystemReadings {
public:
    QString computerName() const override;
    OsVersion osVersion() const override;
    qint64 freeDiskSpace(QChar driveLetter) const override;
    ColourDepth colourDepth(const QWidget *window) const override;
    MemoryStatus memoryStatus() const override;

    // Total of the one-time readings (name, version, disk space, colour depth) asked for.
    int oneTimeReadings() const;

    QString name = QStringLiteral("TESTHOST");
    OsVersion version{6, 1};
    qint64 freeBytes = 1234567;
    ColourDepth depth{24, 1};
    MemoryStatus memory{42, 1073741824, 536870912, 2147483648, 1610612736, 4294967296, 3221225472};

    mutable int nameCalls = 0;
    mutable int versionCalls = 0;
    mutable int depthCalls = 0;
    mutable int memoryCalls = 0;
    mutable QList<QChar> diskQueries;
};
