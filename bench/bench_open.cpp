// SPDX-License-Identifier: GPL-3.0-or-later
// Opening each input, each measurement in a process of its own: the editor's File > Open (which
// is LoadTextFile) until the text area has painted the text with the caret ready, against reading
// the bytes with read(), against reading and decoding them into a QString (the floor of any
// open) and against a bare QPlainTextEdit given the same text. Then, also each in a process of
// its own: one key typed in the middle of a hostile document (one long line, a line without a
// place to break, nothing but line breaks), and Replace of a frequent word in 100 MB.
// Counters: peak_x is the memory the open added at its peak, as a multiple of the file size;
// peak_total_x the whole process's peak as a multiple of it; first_paint_seconds when the text
// first showed (a large file shows its first pages while the rest is read).

#include "benchinputs.h"
#include "benchrunner.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

namespace {

void probeFile(benchmark::State &state, const QString &mode, const BenchInput &input)
{
    double peakX = 0;
    double peakTotalX = 0;
    double chars = 0;
    double openSeconds = 0;
    double threads = 0;
    double firstPaint = 0;
    for (auto _ : state) {
        QJsonObject result;
        double seconds = 0;
        if (!BenchRunner::runProbe(state, {mode, input.path}, &result, &seconds))
            break;
        state.SetIterationTime(seconds);
        const double size = double(std::max<qint64>(1, input.size));
        const double hwm = result.value(QLatin1String("hwm_kb")).toDouble() * 1024.0;
        const double added = hwm - result.value(QLatin1String("rss_before_kb")).toDouble() * 1024.0;
        peakX = std::max(peakX, added / size);
        peakTotalX = std::max(peakTotalX, hwm / size);
        chars = result.value(QLatin1String("chars")).toDouble();
        openSeconds = result.value(QLatin1String("open_seconds")).toDouble();
        threads = std::max(threads, result.value(QLatin1String("threads")).toDouble());
        firstPaint =
            std::max(firstPaint, result.value(QLatin1String("first_paint_seconds")).toDouble());
    }
    if (mode == QLatin1String("editor"))
        state.counters["first_paint_seconds"] = firstPaint;
    state.counters["threads"] = threads;
    state.counters["peak_x"] = peakX;
    state.counters["peak_total_x"] = peakTotalX;
    state.counters["bytes"] = double(input.size);
    if (mode == QLatin1String("editor") || mode == QLatin1String("decode"))
        state.counters["chars"] = chars;
    if (mode.startsWith(QLatin1String("type-")))
        state.counters["open_seconds"] = openSeconds;
}

void add(const QString &name, const QString &mode, const BenchInput &input, int repetitions)
{
    benchmark::RegisterBenchmark(name.toStdString().c_str(), probeFile, mode, input)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1)
        ->Repetitions(BenchRunner::iterations(repetitions))
        ->ReportAggregatesOnly(!BenchRunner::smoke());
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    for (const BenchInput &input : BenchInputs::load()) {
        const bool huge = input.size > (50 << 20);
        const bool gigabyte = input.size > (500 << 20);
        // Too large to hold: only the editor, beside reading the file once.
        if (input.size > (qint64(4) << 30)) {
            add(QStringLiteral("Open/readthrough/") + input.key, QStringLiteral("readthrough"),
                input, 1);
            add(QStringLiteral("Open/editor/") + input.key, QStringLiteral("editor"), input, 1);
            continue;
        }
        // Opened only to type into: the open is timed there as well, and a widget that cannot
        // cope costs the time limit once, not twice.
        const bool typeOnly = input.key.startsWith(QLatin1String("hex-")) ||
                              input.key.startsWith(QLatin1String("breaks-"));
        const bool hostile = typeOnly || input.key.startsWith(QLatin1String("single-"));
        for (const char *mode : {"read", "decode", "plain", "editor"}) {
            const bool cheap = mode[0] == 'r' || mode[0] == 'd';
            // A bare widget given a gigabyte shows nothing but the machine running out.
            if ((gigabyte && mode[0] == 'p') || (typeOnly && !cheap))
                continue;
            add(QStringLiteral("Open/%1/%2").arg(QLatin1String(mode), input.key),
                QString::fromLatin1(mode), input, (huge || hostile) && !cheap ? 1 : 3);
        }
        if (hostile) {
            for (const char *mode : {"plain", "editor"})
                add(QStringLiteral("OpenType/%1/%2").arg(QLatin1String(mode), input.key),
                    QStringLiteral("type-") + QLatin1String(mode), input, 1);
        }
        if (input.key == QLatin1String("lines-100M")) {
            add(QStringLiteral("Replace/peak/") + input.key, QStringLiteral("replace"), input, 1);
            add(QStringLiteral("Replace/peak-ten/") + input.key, QStringLiteral("replace-ten"),
                input, 1);
        }
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
