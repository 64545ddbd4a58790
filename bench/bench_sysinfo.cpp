// SPDX-License-Identifier: GPL-3.0-or-later
// Cost of the open System Info window: one clock tick, and the share of one core the window
// takes over a stretch of time, each beside a baseline measured in the same run.
//   bench_sysinfo [--benchmark_filter=...]      TARVIK_BENCH_SECONDS sets the stretch (10 s)
#include "platform/linuxsystemreadings.h"
#include "platform/services.h"
#include "sysinfo/frmsys.h"

#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <QWidget>

#include <benchmark/benchmark.h>
#include <chrono>
#include <sys/resource.h>

namespace {

double processCpuSeconds()
{
    struct rusage usage = {};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

int stretchSeconds()
{
    bool ok = false;
    const int seconds = qEnvironmentVariableIntValue("TARVIK_BENCH_SECONDS", &ok);
    return ok && seconds > 0 ? seconds : 10;
}

// Real readings, but the available physical memory, or every memory figure, changes at every
// reading: a busy machine's tick, and the dearest tick.
class ChangingReadings : public LinuxSystemReadings {
public:
    bool all = true;

    MemoryStatus memoryStatus() const override
    {
        MemoryStatus status = LinuxSystemReadings::memoryStatus();
        ++m_count;
        if (!all) {
            status.availPhys -= (m_count % 1000) * 4096;
            return status;
        }
        status.memoryLoad = static_cast<int>(m_count % 100);
        for (quint64 *figure : {&status.totalPhys, &status.availPhys, &status.totalPageFile,
                                &status.availPageFile, &status.totalVirtual, &status.availVirtual})
            *figure += m_count * 4096;
        return status;
    }

private:
    mutable quint64 m_count = 0;
};

// The window as the program shows it, with the real readings and no zoom.
struct OpenWindow {
    LinuxSystemReadings realReadings;
    ChangingReadings changingReadings;
    QWidget owner;
    frmSys *window = nullptr;

    explicit OpenWindow(bool ticking, bool changing = false, bool allChanging = true)
    {
        changingReadings.all = allChanging;
        Services services;
        services.readings =
            changing ? static_cast<SystemReadings *>(&changingReadings) : &realReadings;
        owner.show();
        window = new frmSys(services, &owner);
        window->load();
        window->show();
        if (!ticking)
            window->findChild<QTimer *>(QStringLiteral("Timer1"))->stop();
        QCoreApplication::processEvents();
    }
};

void BM_MemoryReadings(benchmark::State &state)
{
    LinuxSystemReadings readings;
    for (auto _ : state)
        benchmark::DoNotOptimize(readings.memoryStatus());
}
BENCHMARK(BM_MemoryReadings);

// One tick: the readings and the label updates, without painting.
void BM_Timer1Tick(benchmark::State &state)
{
    OpenWindow open(false);
    for (auto _ : state)
        open.window->Timer1Timer();
}
BENCHMARK(BM_Timer1Tick);

// One tick with the repaint of whatever labels changed.
void BM_Timer1TickPainted(benchmark::State &state)
{
    OpenWindow open(false);
    for (auto _ : state) {
        open.window->Timer1Timer();
        QCoreApplication::processEvents();
    }
}
BENCHMARK(BM_Timer1TickPainted);

// The dearest tick: all seven memory labels rewritten and repainted.
void BM_Timer1TickAllChangedPainted(benchmark::State &state)
{
    OpenWindow open(false, true);
    for (auto _ : state) {
        open.window->Timer1Timer();
        QCoreApplication::processEvents();
    }
}
BENCHMARK(BM_Timer1TickAllChangedPainted);

void runEventLoop(int milliseconds)
{
    QEventLoop loop;
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    timer.start(milliseconds);
    loop.exec();
}

enum class Stretch { BareTimer, WindowOpen, WindowOpenOneChanging, WindowOpenAllChanging };

// Share of one core over the stretch, in per cent, with the event loop running.
void runStretch(benchmark::State &state, Stretch stretch)
{
    std::unique_ptr<OpenWindow> open;
    QObject context;
    QTimer bareTimer;
    if (stretch != Stretch::BareTimer) {
        open = std::make_unique<OpenWindow>(true, stretch != Stretch::WindowOpen,
                                            stretch == Stretch::WindowOpenAllChanging);
    } else {
        QObject::connect(&bareTimer, &QTimer::timeout, &context, [] {});
        bareTimer.start(frmSys::TimerInterval);
    }
    // The first paint, font loading among it, is the cost of opening, not of staying open.
    runEventLoop(500);
    for (auto _ : state) {
        const double cpuBefore = processCpuSeconds();
        const auto wallBefore = std::chrono::steady_clock::now();
        runEventLoop(stretchSeconds() * 1000);
        const double cpu = processCpuSeconds() - cpuBefore;
        const double wall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count();
        state.SetIterationTime(wall);
        state.counters["core_percent"] = 100.0 * cpu / wall;
        state.counters["cpu_ms"] = cpu * 1000.0;
    }
}

// Baseline: the same event loop with a 50 ms timer that does nothing.
void BM_BareTimerEventLoop(benchmark::State &state)
{
    runStretch(state, Stretch::BareTimer);
}
BENCHMARK(BM_BareTimerEventLoop)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

void BM_OpenWindowEventLoop(benchmark::State &state)
{
    runStretch(state, Stretch::WindowOpen);
}
BENCHMARK(BM_OpenWindowEventLoop)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// The window open while a memory figure changes at every tick, to be shown at it.
void BM_ChangingWindowEventLoop(benchmark::State &state)
{
    runStretch(state, Stretch::WindowOpenOneChanging);
}
BENCHMARK(BM_ChangingWindowEventLoop)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// The same with all seven memory figures changing at every tick.
void BM_AllChangingWindowEventLoop(benchmark::State &state)
{
    runStretch(state, Stretch::WindowOpenAllChanging);
}
BENCHMARK(BM_AllChangingWindowEventLoop)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
