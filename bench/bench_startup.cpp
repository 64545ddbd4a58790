// SPDX-License-Identifier: GPL-3.0-or-later
// Start-up and idle cost on a real X display (run under tests/tools/with-xvfb.sh): from starting
// the process to the main window's first paint, against a bare Qt main window with a text box;
// and the share of a core the program takes while the System Info window is open, against two
// labels refreshed every 50 ms.

#include "benchrunner.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

namespace {

void startup(benchmark::State &state, const QString &mode)
{
    for (auto _ : state) {
        QJsonObject result;
        double seconds = 0;
        if (!BenchRunner::runProbe(state, {mode}, &result, &seconds))
            break;
        state.SetIterationTime(seconds);
    }
}

void cpuShare(benchmark::State &state, const QString &mode)
{
    const double seconds = BenchRunner::smoke() ? 0.3 : 4;
    double share = 0;
    for (auto _ : state) {
        QJsonObject result;
        double wall = 0;
        if (!BenchRunner::runProbe(state, {mode, QString::number(seconds)}, &result, &wall))
            break;
        state.SetIterationTime(seconds);
        share = result.value(QLatin1String("cpu_share")).toDouble();
    }
    state.counters["cpu_share"] = share;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    const int repetitions = BenchRunner::iterations(10);
    for (const char *mode : {"startup-editor", "startup-bare"}) {
        benchmark::RegisterBenchmark(
            QStringLiteral("Startup/%1").arg(QLatin1String(mode).mid(8)).toStdString().c_str(),
            startup, QString::fromLatin1(mode))
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1)
            ->Repetitions(repetitions)
            ->ReportAggregatesOnly(!BenchRunner::smoke());
    }
    for (const char *mode : {"sysinfo-cpu", "labels-cpu"}) {
        benchmark::RegisterBenchmark(
            QStringLiteral("CpuShare/%1").arg(QLatin1String(mode).chopped(4)).toStdString().c_str(),
            cpuShare, QString::fromLatin1(mode))
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
