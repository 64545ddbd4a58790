// Opening each input, each measurement in a process of its own: the editor's File > Open (which
// is LoadTextFile) until the text area has painted the text, against reading the bytes with
// read() and against a bare QPlainTextEdit given the same text.
// Counters: peak_x is the memory the open added at its peak, as a multiple of the file size.

#include "benchinputs.h"
#include "benchrunner.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

namespace {

void openFile(benchmark::State &state, const QString &mode, const BenchInput &input)
{
    double peakX = 0;
    double chars = 0;
    for (auto _ : state) {
        QJsonObject result;
        double seconds = 0;
        if (!BenchRunner::runProbe(state, {mode, input.path}, &result, &seconds))
            break;
        state.SetIterationTime(seconds);
        const double added = (result.value(QLatin1String("hwm_kb")).toDouble() -
                              result.value(QLatin1String("rss_before_kb")).toDouble()) *
                             1024.0;
        peakX = std::max(peakX, added / double(std::max<qint64>(1, input.size)));
        chars = result.value(QLatin1String("chars")).toDouble();
    }
    state.counters["peak_x"] = peakX;
    state.counters["bytes"] = double(input.size);
    if (mode == QLatin1String("editor")) {
        state.counters["chars"] = chars;
    }
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    for (const BenchInput &input : BenchInputs::load()) {
        const bool huge = input.size > (50 << 20);
        for (const char *mode : {"read", "plain", "editor"}) {
            const QString name = QStringLiteral("Open/%1/%2").arg(QLatin1String(mode), input.key);
            benchmark::RegisterBenchmark(name.toStdString().c_str(), openFile,
                                         QString::fromLatin1(mode), input)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond)
                ->Iterations(1)
                ->Repetitions(BenchRunner::iterations(huge && mode[0] != 'r' ? 1 : 3))
                ->ReportAggregatesOnly(!BenchRunner::smoke());
        }
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
