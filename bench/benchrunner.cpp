// SPDX-License-Identifier: GPL-3.0-or-later
#include "benchrunner.h"

#include "childprocess.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <benchmark/benchmark.h>

// Runs the probe program that sits beside the current executable and turns its output into one
// measurement, with settings read from environment variables. The probe's path comes from
// resolving /proc/self/exe and swapping the last component, so the working directory does not
// matter. runProbe passes that path and the time limit to ChildProcess::run, then checks for a
// timeout, a bad exit or output, and a reported "unavailable", in that order. Each of these marks
// the benchmark state as skipped before false is returned.
QString BenchRunner::probePath()
{
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath().section(u'/', 0, -2) +
           QStringLiteral("/bench_probe");
}

double BenchRunner::timeoutSeconds()
{
    bool ok = false;
    const double seconds = qEnvironmentVariable("TARVIK_BENCH_TIMEOUT").toDouble(&ok);
    // An unset, unparsable, zero or negative value falls back to 90 seconds.
    return ok && seconds > 0 ? seconds : 90;
}

bool BenchRunner::smoke()
{
    return qEnvironmentVariable("TARVIK_BENCH_SMOKE") == QLatin1String("1");
}

int BenchRunner::iterations(int full)
{
    return smoke() ? 1 : full;
}

bool BenchRunner::runProbe(benchmark::State &state, const QStringList &arguments,
                           QJsonObject *result, double *seconds)
{
    const double limit = timeoutSeconds();
    const ChildProcess::Result run = ChildProcess::run(probePath(), arguments, limit);
    if (run.timedOut) {
        state.SkipWithError(QStringLiteral("timeout > %1 s").arg(limit).toStdString().c_str());
        return false;
    }
    const QJsonDocument json = QJsonDocument::fromJson(run.output.trimmed());
    // Output that is not a JSON object passes only if it starts with "painted"; result then
    // becomes an empty object and the first line's time is used.
    if (run.exitCode != 0 || (!json.isObject() && !run.output.startsWith("painted"))) {
        state.SkipWithError(QStringLiteral("probe %1 failed (exit %2)")
                                .arg(arguments.join(u' '))
                                .arg(run.exitCode)
                                .toStdString()
                                .c_str());
        return false;
    }
    *result = json.object();
    // The start-up modes are timed from outside: from the start to the line they print.
    *seconds = json.isObject() && result->contains(QLatin1String("seconds"))
                   ? result->value(QLatin1String("seconds")).toDouble()
                   : run.firstLineSeconds;
    if (result->contains(QLatin1String("unavailable"))) {
        state.SkipWithError(
            result->value(QLatin1String("unavailable")).toString().toStdString().c_str());
        return false;
    }
    return true;
}
