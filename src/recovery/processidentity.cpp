// SPDX-License-Identifier: GPL-3.0-or-later
#include "recovery/processidentity.h"

#include <QByteArray>
#include <QFile>

#include <unistd.h>

ProcessIdentity ProcessIdentity::current()
{
    ProcessIdentity self;
    self.pid = qint64(::getpid());
    self.startTime = startTimeOf(self.pid).value_or(0);
    return self;
}

std::optional<quint64> ProcessIdentity::parseStartTime(const QByteArray &statLine)
{
    // The command name, in parentheses, may itself hold spaces and parentheses: the fields
    // proper start after the last ')'.
    const qsizetype close = statLine.lastIndexOf(')');
    if (close < 0)
        return std::nullopt;
    const QList<QByteArray> fields = statLine.mid(close + 1).simplified().split(' ');
    // fields[0] is the state (field 3); the start time is field 22.
    if (fields.size() < 20 || fields[0].isEmpty())
        return std::nullopt;
    const char state = fields[0][0];
    if (state == 'Z' || state == 'X' || state == 'x')
        return std::nullopt;
    bool ok = false;
    const quint64 start = fields[19].toULongLong(&ok);
    if (!ok)
        return std::nullopt;
    return start;
}

std::optional<quint64> ProcessIdentity::startTimeOf(qint64 pid)
{
    if (pid <= 0)
        return std::nullopt;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return std::nullopt;
    return parseStartTime(stat.read(4096));
}

bool ProcessIdentity::isRunning() const
{
    const std::optional<quint64> start = startTimeOf(pid);
    return start && *start == startTime;
}
