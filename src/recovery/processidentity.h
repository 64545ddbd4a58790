// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>

#include <optional>

// A process as the kernel knows it: its id and when it started. Ids are reused, the pair is not,
// so the pair tells whether the run that wrote a journal is still running.
struct ProcessIdentity {
    qint64 pid = 0;
    quint64 startTime = 0; // clock ticks after boot, from /proc/<pid>/stat

    static ProcessIdentity current();
    // Empty when there is no such process (or it has ended and waits to be reaped).
    static std::optional<quint64> startTimeOf(qint64 pid);
    // Reads a /proc/<pid>/stat line.
    static std::optional<quint64> parseStartTime(const QByteArray &statLine);

    bool isRunning() const;
    friend bool operator==(const ProcessIdentity &, const ProcessIdentity &) = default;
};
