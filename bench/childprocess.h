// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QStringList>

// Runs one measurement in a process of its own, so that its peak memory is its own, and stops
// it once it runs longer than a limit, so that a pathological case is reported and not waited on.
class ChildProcess {
public:
    struct Result {
        bool started = false;
        bool timedOut = false;
        int exitCode = -1;           // -1 when it did not exit normally
        QByteArray output;           // standard output
        double firstLineSeconds = 0; // from the start until the first line of output
        double seconds = 0;          // from the start until it ended
        long maxRssKb = 0;           // the child's peak resident memory
    };

    static Result run(const QString &program, const QStringList &arguments, double timeoutSeconds);
};
