// SPDX-License-Identifier: GPL-3.0-or-later
// bench_report OUT.json RESULTS.json...: puts the results of the benchmark programs into one
// table (figure, baseline, ratio) on standard output and into OUT.json beside the raw results.

#include "benchinputs.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QSysInfo>
#include <QThread>

#include <cmath>
#include <cstdio>

namespace {

// Merges Google Benchmark JSON files into one table that sets each measured figure beside a
// baseline. main reads the files through parseResults, and collect folds their runs into a map
// from shortened benchmark name to Result. tableRows gives the fixed list of rows, and both sides
// of a row are looked up in that map by name, so its strings must match what baseName yields, or
// the measurement counts as absent there and turns up under Other instead. valueOf picks the
// number a row's Metric asks for and format words it. All input must be read before format runs,
// because g_cutOff changes what an absent result says.
struct Result {
    // True for a failed run too, so a usable number needs this set and error empty; valueOf checks
    // both.
    bool present = false;
    double seconds = 0;
    // The whole JSON object of the chosen run, not just its extra counters; valueOf looks up keys
    // such as peak_x or threads in it by name.
    QJsonObject counters;
    QString error;
    QString program;
};

// Which number of a Result a row compares. The same metric is applied to the figure and to its
// baseline, so both runs must carry it or have a fallback in valueOf. A new value needs a case in
// valueOf and in format, and a unit in main, where the last branch takes whatever is not named.
enum class Metric {
    Time,
    OpenSeconds,
    PeakX,
    PeakTotalX,
    Rate,
    CpuShare,
    CorePercent,
    Bytes,
    Threads,
    FirstPaint
};

// One comparison of the table: figure and baseline are keys into the results map, while label and
// baselineLabel are only shown. The rows are built with positional initialisers, so the order of
// these fields matters, and swapping two strings would still compile.
struct Row {
    QString section;
    QString label;
    QString figure;
    QString baseline; // benchmark name, or empty for none
    QString baselineLabel;
    Metric metric = Metric::Time;
};

// "Open/read/lines-1M/iterations:1/repeats:3/manual_time" -> "Open/read/lines-1M"
QString baseName(const QString &name)
{
    // Keeps the leading parts and stops at the first one that describes how the run was made,
    // dropping everything after it too. A benchmark argument placed behind such a part would
    // therefore be lost, and two runs differing only there would share one name.
    QStringList kept;
    for (const QString &part : name.split(u'/')) {
        if (part.contains(u':') || part.startsWith(QLatin1String("manual_time")) ||
            part.startsWith(QLatin1String("real_time")))
            break;
        kept << part;
    }
    return kept.join(u'/');
}

// Brings the time units of the JSON to seconds, so that runs reported in different units can be
// divided by each other: 250 with "ms" gives 0.25. Any other unit, an absent one included, leaves
// the value as it is, which is right for "s".
double toSeconds(double value, const QString &unit)
{
    if (unit == QLatin1String("ns"))
        return value / 1e9;
    if (unit == QLatin1String("us"))
        return value / 1e6;
    if (unit == QLatin1String("ms"))
        return value / 1e3;
    return value;
}

// Prefers the median of repetitions, then the mean over iterations; an error wins over both.
void collect(const QJsonArray &benchmarks, const QString &program, QMap<QString, Result> &results,
             QStringList &order)
{
    for (const QJsonValue &value : benchmarks) {
        const QJsonObject run = value.toObject();
        // Aggregate runs carry a suffix such as _median in their name but not in run_name, so
        // run_name is what lets a median land on the same key as its repetitions. The plain name
        // serves only when run_name is missing.
        const QString name = baseName(run.value(QLatin1String("run_name"))
                                          .toString(run.value(QLatin1String("name")).toString()));
        const bool aggregate =
            run.value(QLatin1String("run_type")).toString() == QLatin1String("aggregate");
        const QString aggregateName = run.value(QLatin1String("aggregate_name")).toString();
        // Mean, standard deviation and the other aggregates are dropped here, before they can
        // create an entry or take the place of a median.
        if (aggregate && aggregateName != QLatin1String("median"))
            continue;
        // Has to come before results[name], which inserts an empty entry and would make every name
        // look already seen. The list keeps the order of first appearance, which the map, sorted
        // by key, cannot give.
        if (!results.contains(name))
            order << name;
        Result &result = results[name];
        // The first error stays: later repetitions, medians and further files cannot replace it
        // with a number.
        if (!result.error.isEmpty())
            continue;
        // Overwrites a value stored by an earlier repetition as well. With runs of 1.0 s, 1.1 s
        // and then an error, the result is the error alone.
        if (run.value(QLatin1String("error_occurred")).toBool()) {
            result =
                Result{true, 0, {}, run.value(QLatin1String("error_message")).toString(), program};
            continue;
        }
        // Among plain runs the first one is kept and later ones are ignored, while a median passes
        // and replaces it. Repetitions of 3 s, 1 s and 2 s hold 3 s until the median run arrives
        // and sets 2 s.
        if (result.present && !aggregate)
            continue;
        result.present = true;
        result.seconds = toSeconds(run.value(QLatin1String("real_time")).toDouble(),
                                   run.value(QLatin1String("time_unit")).toString());
        // Taken from the same run as the time, so after a median the counters are those of the
        // median entry.
        result.counters = run;
        result.program = program;
    }
}

QString formatSeconds(double seconds)
{
    if (seconds >= 10)
        return QString::number(seconds, 'f', 1) + QStringLiteral(" s");
    if (seconds >= 1)
        return QString::number(seconds, 'f', 2) + QStringLiteral(" s");
    if (seconds >= 1e-3)
        return QString::number(seconds * 1e3, 'g', 3) + QStringLiteral(" ms");
    return QString::number(seconds * 1e6, 'g', 3) + QStringLiteral(" µs");
}

// Gives the number behind a metric, or false when there is none to compare. For an absent or
// failed result the target is left untouched, so callers set it beforehand. A counter missing from
// the run reads as 0, which counts as a value for some metrics and as no value for the rate and
// the thread count.
bool valueOf(const Result &result, Metric metric, double *value)
{
    if (!result.present || !result.error.isEmpty())
        return false;
    switch (metric) {
    case Metric::Time:
        *value = result.seconds;
        return true;
    // Lets one metric compare two kinds of run. bench_probe prints open_seconds in its typing
    // modes, where its main time is the key, and leaves it out when it only opens, where the main
    // time is the open itself.
    case Metric::OpenSeconds:
        // What opened only to be typed into says how long the open took; an open alone is it.
        *value = result.counters.contains(QLatin1String("open_seconds"))
                     ? result.counters.value(QLatin1String("open_seconds")).toDouble()
                     : result.seconds;
        return true;
    case Metric::PeakX:
        *value = result.counters.value(QLatin1String("peak_x")).toDouble();
        return true;
    case Metric::PeakTotalX:
        *value = result.counters.value(QLatin1String("peak_total_x")).toDouble();
        return true;
    // A rate that was not recorded reads as 0 and is refused, so it neither becomes a value in the
    // JSON nor takes part in a ratio.
    case Metric::Rate:
        *value = result.counters.value(QLatin1String("bytes_per_second")).toDouble();
        return *value > 0;
    case Metric::CpuShare:
        *value = result.counters.value(QLatin1String("cpu_share")).toDouble();
        return true;
    // Divided by 100 to be a share of one core like cpu_share, so both metrics print through the
    // same branch of format: a counter of 2.5 becomes 0.025 and is shown as "2.50 % CPU".
    case Metric::CorePercent:
        *value = result.counters.value(QLatin1String("core_percent")).toDouble() / 100;
        return true;
    case Metric::Bytes:
        *value = result.counters.value(QLatin1String("bytes")).toDouble();
        return true;
    case Metric::Threads:
        *value = result.counters.value(QLatin1String("threads")).toDouble();
        return *value > 0;
    case Metric::FirstPaint:
        // A baseline without a first paint of its own: its whole time.
        *value = result.counters.contains(QLatin1String("first_paint_seconds"))
                     ? result.counters.value(QLatin1String("first_paint_seconds")).toDouble()
                     : result.seconds;
        return true;
    }
    return false;
}

// Set when a program was stopped at its time limit, so that what it did not reach says so.
bool g_cutOff = false;

// Words a result for the table, and for value_text in the JSON where there is no number. An absent
// result and a failed one are told apart first, so that neither is shown as a measured zero.
QString format(const Result &result, Metric metric)
{
    if (!result.present)
        return g_cutOff ? QStringLiteral("n/a (not reached in the time limit)")
                        : QStringLiteral("n/a");
    if (!result.error.isEmpty()) {
        // The prefix marks a run that was given up on; its 8 characters are cut off and the rest
        // stands in the cell as if it were the figure, without "n/a". An error of "timeout > 60 s"
        // would read "> 60 s".
        if (result.error.startsWith(QLatin1String("timeout ")))
            return result.error.mid(8);
        return QStringLiteral("n/a: ") + result.error;
    }
    double value = 0;
    // The returned flag is not needed: absent and failed results have already left, so only a rate
    // or thread count that is not above zero gives false here, and it is printed as it stands.
    valueOf(result, metric, &value);
    switch (metric) {
    case Metric::Time:
    case Metric::OpenSeconds:
    case Metric::FirstPaint:
        return formatSeconds(value);
    case Metric::PeakX:
    // Below 0.1 two significant digits are kept instead of one decimal: 0.034 shows as "0.034 ×
    // size" and 2.34 as "2.3 × size".
    case Metric::PeakTotalX:
        // A document that costs a sliver of its file shows its figure, not 0.0.
        return QString::number(value, value < 0.1 ? 'g' : 'f', value < 0.1 ? 2 : 1) +
               QStringLiteral(" × size");
    // Decimal gigabytes, 1e9 bytes, not 2^30.
    case Metric::Rate:
        return QString::number(value / 1e9, 'g', 3) + QStringLiteral(" GB/s");
    case Metric::CpuShare:
    case Metric::CorePercent:
        return QString::number(value * 100, 'f', 2) + QStringLiteral(" % CPU");
    case Metric::Bytes:
        // From 10,000 up three significant digits are given, which turns large counts into
        // exponents: 104857600 reads "1.05e+08 bytes", while 12.34 reads "12.3 bytes".
        return QString::number(value, value >= 1e4 ? 'g' : 'f', value >= 1e4 ? 3 : 1) +
               QStringLiteral(" bytes");
    case Metric::Threads:
        return QString::number(value, 'f', 0) + QStringLiteral(" threads");
    }
    // Reached only by a value outside the cases above; each of them returns by itself.
    return {};
}

// Builds every comparison the table can hold, in the order it is printed. Nothing here looks at
// the results: main leaves out a row when neither of its names was measured, so rows may be listed
// freely for inputs or modes that a given run skips. The inputs come from BenchInputs, and their
// keys form the last part of many benchmark names.
QList<Row> tableRows()
{
    QList<Row> rows;
    const QList<BenchInput> inputs = BenchInputs::load();
    for (const BenchInput &input : inputs) {
        // These are opened only to type into; their open is timed under Typing.
        if (input.key.startsWith(QLatin1String("hex-")) ||
            input.key.startsWith(QLatin1String("breaks-")))
            continue;
        // Makes names such as "Open/editor/lines-1M". It holds the loop's input by reference and
        // so is valid only within this turn of the loop.
        auto name = [&input](const char *mode) {
            return QStringLiteral("Open/%1/%2").arg(QLatin1String(mode), input.key);
        };
        // 500 << 20 is 524,288,000 bytes; only inputs above it get a row on threads. Its baseline
        // changes at the same 4 GiB limit as below, since the larger inputs are compared with a
        // read in blocks rather than one that holds the file.
        if (input.size > (qint64(500) << 20))
            rows << Row{QStringLiteral("Open"),
                        input.label + QStringLiteral(": threads at the end of the open"),
                        name("editor"),
                        name(input.size > (qint64(4) << 30) ? "readthrough" : "read"),
                        QStringLiteral("read()"),
                        Metric::Threads};
        // 4 << 30 is 4,294,967,296 and does not fit a 32-bit int, hence the qint64 before the
        // shift.
        if (input.size > (qint64(4) << 30)) {
            // Too large to hold: beside reading it once, in blocks.
            rows << Row{QStringLiteral("Open"),
                        input.label + QStringLiteral(": time to the first paint"),
                        name("editor"),
                        name("readthrough"),
                        QStringLiteral("read() once"),
                        Metric::FirstPaint};
            // The same two runs as the row before, read by another metric: FirstPaint takes the
            // moment text appeared, Time the whole run. The baseline has no first paint to report,
            // so both rows divide by its whole time.
            rows << Row{QStringLiteral("Open"),
                        input.label + QStringLiteral(": the whole index read"),
                        name("editor"),
                        name("readthrough"),
                        QStringLiteral("read() once"),
                        Metric::Time};
            rows << Row{QStringLiteral("Open"),
                        input.label + QStringLiteral(": whole-process peak"),
                        name("editor"),
                        name("readthrough"),
                        QStringLiteral("read() once"),
                        Metric::PeakTotalX};
            // Skips the comparisons with read, decode and plain, which each hold the whole file in
            // memory.
            continue;
        }
        // The editor's one time is set against three baselines of growing work: the bytes alone,
        // the bytes decoded into a QString, and a bare widget showing them. The figure thus
        // repeats in three rows and only the ratio differs.
        rows << Row{QStringLiteral("Open"),   input.label + QStringLiteral(": time"),
                    name("editor"),           name("read"),
                    QStringLiteral("read()"), Metric::Time};
        rows << Row{QStringLiteral("Open"), input.label + QStringLiteral(": time"), name("editor"),
                    name("decode"),         QStringLiteral("read()+decode"),        Metric::Time};
        rows << Row{QStringLiteral("Open"), input.label + QStringLiteral(": time"), name("editor"),
                    name("plain"),          QStringLiteral("bare QPlainTextEdit"),  Metric::Time};
        rows << Row{
            QStringLiteral("Open"), input.label + QStringLiteral(": peak memory"), name("editor"),
            name("plain"),          QStringLiteral("bare QPlainTextEdit"),         Metric::PeakX};
        // Above 52,428,800 bytes the peak of the whole process is compared as well. It includes
        // what the program takes before any document is open, which would outweigh a small file
        // when given as a multiple of its size.
        if (input.size > (50 << 20)) {
            const QString label = input.label + QStringLiteral(": whole-process peak");
            rows << Row{QStringLiteral("Open"),
                        label,
                        name("editor"),
                        name("decode"),
                        QStringLiteral("read()+decode"),
                        Metric::PeakTotalX};
            rows << Row{QStringLiteral("Open"),
                        label,
                        name("editor"),
                        name("plain"),
                        QStringLiteral("bare QPlainTextEdit"),
                        Metric::PeakTotalX};
        }
    }
    // A second pass, so that these rows follow all of the Open section. The hex- and breaks-
    // inputs appear only here, while the single- ones were not skipped above and so have rows in
    // both sections.
    for (const BenchInput &input : inputs) {
        if (!input.key.startsWith(QLatin1String("hex-")) &&
            !input.key.startsWith(QLatin1String("breaks-")) &&
            !input.key.startsWith(QLatin1String("single-")))
            continue;
        // The two sides report their open differently: the typing run in its open_seconds counter,
        // the decode run as its whole time. OpenSeconds settles that for each side by itself.
        rows << Row{QStringLiteral("Typing"),
                    input.label + QStringLiteral(": open, to type into"),
                    QStringLiteral("OpenType/editor/") + input.key,
                    QStringLiteral("Open/decode/") + input.key,
                    QStringLiteral("read()+decode"),
                    Metric::OpenSeconds};
        rows << Row{QStringLiteral("Typing"),
                    input.label + QStringLiteral(": open, to type into"),
                    QStringLiteral("OpenType/editor/") + input.key,
                    QStringLiteral("OpenType/plain/") + input.key,
                    QStringLiteral("bare QPlainTextEdit"),
                    Metric::OpenSeconds};
        // The same pair of runs as the previous row, now by their main time instead of the
        // open_seconds counter.
        rows << Row{QStringLiteral("Typing"),
                    input.label + QStringLiteral(": open, then 1 key in the middle"),
                    QStringLiteral("OpenType/editor/") + input.key,
                    QStringLiteral("OpenType/plain/") + input.key,
                    QStringLiteral("bare QPlainTextEdit"),
                    Metric::Time};
    }
    // Two rows for each input, with the same figure and label: one against a plain write, one
    // against a write that also waits for the disk. The second is the fair measure for a save that
    // syncs its data.
    for (const BenchInput &input : inputs) {
        auto name = [&input](const char *mode) {
            return QStringLiteral("Save/%1/%2").arg(QLatin1String(mode), input.key);
        };
        rows << Row{QStringLiteral("Save"),    input.label, name("editor"), name("write"),
                    QStringLiteral("write()"), Metric::Time};
        rows << Row{QStringLiteral("Save"),
                    input.label,
                    name("editor"),
                    name("write+fsync"),
                    QStringLiteral("write()+fdatasync()"),
                    Metric::Time};
    }
    // Each first string is the last part of a benchmark name and must match it exactly; the second
    // is only the text shown.
    const QList<QPair<const char *, const char *>> typing = {
        {"end", "1 key at the end, 100 MB"},
        {"middle", "1 key in the middle, 100 MB"},
        {"start", "1 key at the start, 100 MB"},
        {"1000", "1,000 keys at the end, 100 MB"}};
    for (const auto &[key, label] : typing) {
        rows << Row{QStringLiteral("Typing"),
                    QString::fromUtf8(label),
                    QStringLiteral("Typing/editor/") + QLatin1String(key),
                    QStringLiteral("Typing/plain/") + QLatin1String(key),
                    QStringLiteral("bare QPlainTextEdit"),
                    Metric::Time};
    }
    const QList<QPair<const char *, const char *>> longLines = {
        {"single-end", "1 key at the end of a 10 MB line"},
        {"single-middle", "1 key in the middle of a 10 MB line"},
        {"cluster-end", "1 key after a cluster of 100,000 marks"},
        {"cluster-middle", "1 key inside a cluster of 100,000 marks"}};
    // Here the editor is measured against itself: all four rows share the key typed at the end of
    // 100 MB of ordinary lines as baseline. A ratio near 1 means that a very long line or a huge
    // cluster costs a key no more than usual.
    for (const auto &[key, label] : longLines) {
        rows << Row{QStringLiteral("Typing"),
                    QString::fromUtf8(label),
                    QStringLiteral("Typing/editor/") + QLatin1String(key),
                    QStringLiteral("Typing/editor/end"),
                    QStringLiteral("1 key at the end, 100 MB lines"),
                    Metric::Time};
    }
    const QList<QPair<const char *, const char *>> keyPaints = {
        {"end", "1 key at the end, 100 MB, its own paint"},
        {"middle", "1 key in the middle, 100 MB, its own paint"},
        {"single-middle", "1 key in the middle of a 10 MB line, its own paint"}};
    // Compares the paint caused by one key with a paint of the whole view in the same document, so
    // a ratio well below 1 shows that a key repaints only a part.
    for (const auto &[key, label] : keyPaints) {
        rows << Row{QStringLiteral("Typing"),
                    QString::fromUtf8(label),
                    QStringLiteral("KeyPaint/editor/") + QLatin1String(key),
                    QStringLiteral("KeyPaint/whole/") + QLatin1String(key),
                    QStringLiteral("a paint of the whole view"),
                    Metric::Time};
    }
    const QList<QPair<const char *, const char *>> moves = {
        {"ctrl-end", "Ctrl+End, 100 MB"},
        {"page-down", "Page Down, 100 MB"},
        {"thumb-middle", "scroll thumb to the middle, 100 MB"}};
    for (const auto &[key, label] : moves) {
        rows << Row{QStringLiteral("Moving"),
                    QString::fromUtf8(label),
                    QStringLiteral("Move/editor/") + QLatin1String(key),
                    QStringLiteral("Move/plain/") + QLatin1String(key),
                    QStringLiteral("bare QPlainTextEdit"),
                    Metric::Time};
    }
    // Uses the list of moves again to show how they grow with the document:
    // "Move/editor/ctrl-end/lines-10G" is divided by "Move/editor/ctrl-end", the editor's own time
    // at 100 MB. The label is derived by swapping the size in it, so the texts in moves must
    // contain "100 MB" literally.
    for (const auto &[key, label] : moves) {
        rows << Row{
            QStringLiteral("Moving"),
            QString::fromUtf8(label).replace(QStringLiteral("100 MB"), QStringLiteral("10 GB")),
            QStringLiteral("Move/editor/") + QLatin1String(key) + QStringLiteral("/lines-10G"),
            QStringLiteral("Move/editor/") + QLatin1String(key),
            QStringLiteral("the same, 100 MB"),
            Metric::Time};
    }
    rows << Row{QStringLiteral("Typing"),
                QStringLiteral("1 key in the middle, 10 GB"),
                QStringLiteral("Typing/editor/middle/lines-10G"),
                QStringLiteral("Typing/editor/middle"),
                QStringLiteral("the same, 100 MB"),
                Metric::Time};
    // The two texts differ a hundredfold in size, so their times cannot be compared, but bytes per
    // second can. With Rate the ratio reads the other way round from the time rows: above 1 the
    // figure is the faster one.
    rows << Row{QStringLiteral("Find"),
                QStringLiteral("Find Next to the end, 10 GB: text per second"),
                QStringLiteral("FindNext/editor/near-end/lines-10G"),
                QStringLiteral("Find/memmem/near-end"),
                QStringLiteral("memmem (UTF-8), 100 MB"),
                Metric::Rate};
    rows << Row{QStringLiteral("Save"),
                QStringLiteral("10 GB lines after one key"),
                QStringLiteral("Save/editor-edited/lines-10G"),
                QStringLiteral("Save/copy+fsync/lines-10G"),
                QStringLiteral("read()+write()+fdatasync()"),
                Metric::Time};
    rows << Row{QStringLiteral("Moving"),
                QStringLiteral("window resized, 100 MB"),
                QStringLiteral("Resize/editor"),
                QStringLiteral("Resize/plain"),
                QStringLiteral("bare QPlainTextEdit"),
                Metric::Time};
    rows << Row{QStringLiteral("Find"),
                QStringLiteral("Find Next to the end, 100 MB: text per second"),
                QStringLiteral("FindNext/editor/near-end"),
                QStringLiteral("Find/u16find/near-end"),
                QStringLiteral("u16string_view::find"),
                Metric::Rate};
    // The baseline is the search with no window around it, so what the ratio has above 1 is the
    // cost of the key press, the selection and the paint.
    rows << Row{QStringLiteral("Find"),
                QStringLiteral("Find Next by Alt+N, settled, 100 MB"),
                QStringLiteral("FindNext/alt-n/near-end"),
                QStringLiteral("Find/Text/near-end"),
                QStringLiteral("the search alone (Text::indexOf)"),
                Metric::Time};
    rows << Row{QStringLiteral("Find"),
                QStringLiteral("Find Next by Alt+N, settled, 10 MB single line"),
                QStringLiteral("FindNext/alt-n/single-line"),
                QStringLiteral("Find/Text/single-line"),
                QStringLiteral("the search alone (Text::indexOf)"),
                Metric::Time};
    // Five rows for each word: two buttons against two baselines, then the bare search function;
    // ten in all. An absent word forces a search through the whole text.
    for (const char *word : {"near-end", "absent"}) {
        const QString w = QLatin1String(word);
        const QString label = w == QLatin1String("absent") ? QStringLiteral("absent word")
                                                           : QStringLiteral("word near the end");
        for (const char *button : {"Find", "FindNext"}) {
            const QString b = QLatin1String(button);
            const QString figure = b + QStringLiteral("/editor/") + w;
            const QString shown = (b == QLatin1String("Find") ? QStringLiteral("Find, ")
                                                              : QStringLiteral("Find Next, ")) +
                                  label + QStringLiteral(", 100 MB");
            rows << Row{QStringLiteral("Find"),
                        shown,
                        figure,
                        QStringLiteral("Find/u16find/") + w,
                        QStringLiteral("u16string_view::find"),
                        Metric::Time};
            rows << Row{QStringLiteral("Find"),
                        shown,
                        figure,
                        QStringLiteral("Find/memmem/") + w,
                        QStringLiteral("memmem (UTF-8)"),
                        Metric::Time};
        }
        rows << Row{QStringLiteral("Find"),
                    QStringLiteral("TextSearch alone, ") + label,
                    QStringLiteral("Find/TextSearch/") + w,
                    QStringLiteral("Find/u16find/") + w,
                    QStringLiteral("u16string_view::find"),
                    Metric::Time};
    }
    // Not a search at all: the copy is set beside a scan for an absent word, as both go over the
    // whole text once.
    rows << Row{QStringLiteral("Find"),
                QStringLiteral("TextArea::text() copy, 100 MB"),
                QStringLiteral("Text/copy/lines-100M"),
                QStringLiteral("Find/u16find/absent"),
                QStringLiteral("u16string_view::find"),
                Metric::Time};
    for (const char *key : {"lines-10M", "lines-100M"}) {
        const QString k = QLatin1String(key);
        // The test is for "100M" because "lines-10M" does not end with it, whereas a looser test
        // for "10" would match both keys.
        const QString size =
            k.endsWith(QLatin1String("100M")) ? QStringLiteral("100 MB") : QStringLiteral("10 MB");
        // The three figures of this loop share one baseline, a single replace-all pass at the same
        // size, so their ratios can be read against each other as well: the function on a string,
        // on the text value, and behind the button.
        rows << Row{QStringLiteral("Replace"),
                    QStringLiteral("ReplaceText 'the', ") + size,
                    QStringLiteral("Replace/ReplaceText/") + k,
                    QStringLiteral("Replace/onepass/") + k,
                    QStringLiteral("one replace-all pass"),
                    Metric::Time};
        rows << Row{QStringLiteral("Replace"),
                    QStringLiteral("ReplaceText over the text value 'the', ") + size,
                    QStringLiteral("Replace/value/") + k,
                    QStringLiteral("Replace/onepass/") + k,
                    QStringLiteral("one replace-all pass"),
                    Metric::Time};
        rows << Row{QStringLiteral("Replace"),
                    QStringLiteral("Replace button 'the', ") + size,
                    QStringLiteral("Replace/button/") + k,
                    QStringLiteral("Replace/onepass/") + k,
                    QStringLiteral("one replace-all pass"),
                    Metric::Time};
    }
    // The baseline is borrowed from the Open section: the peak of a process that only read and
    // decoded the same file.
    rows << Row{QStringLiteral("Replace"),
                QStringLiteral("Replace button 'the', 100 MB: whole-process peak"),
                QStringLiteral("Replace/peak/lines-100M"),
                QStringLiteral("Open/decode/lines-100M"),
                QStringLiteral("read()+decode"),
                Metric::PeakTotalX};
    rows << Row{QStringLiteral("Replace"),
                QStringLiteral("Undo of the Replace, 100 MB"),
                QStringLiteral("Replace/undo/lines-100M"),
                QStringLiteral("Replace/onepass/lines-100M"),
                QStringLiteral("one replace-all pass"),
                Metric::Time};
    // The recovery journal: what it costs a key, what it writes, what recovering costs.
    for (const char *key : {"lines-1M", "lines-100M"}) {
        const QString size = QLatin1String(key).endsWith(QLatin1String("100M"))
                                 ? QStringLiteral("100 MB")
                                 : QStringLiteral("1 MB");
        for (const char *where : {"end", "middle"}) {
            // The tail shared by figure and baseline, for example "end/lines-1M", so that both
            // always speak of the same place and size. Over two sizes, two places and two figures
            // the loops give eight rows.
            const QString at = QLatin1String(where) + QLatin1Char('/') + QLatin1String(key);
            const QString label =
                QStringLiteral("1 key %1, %2")
                    .arg(QLatin1String(where) == QLatin1String("end") ? "at the end"
                                                                      : "in the middle",
                         size);
            rows << Row{QStringLiteral("Journal"),
                        label + QStringLiteral(": journal on"),
                        QStringLiteral("Typing/journal/") + at,
                        QStringLiteral("Typing/nojournal/") + at,
                        QStringLiteral("journal off"),
                        Metric::Time};
            rows << Row{QStringLiteral("Journal"),
                        label + QStringLiteral(": flush after each key"),
                        QStringLiteral("Typing/journal-flush/") + at,
                        QStringLiteral("Typing/nojournal/") + at,
                        QStringLiteral("journal off"),
                        Metric::Time};
        }
    }
    // The names are composed of three parts, for example "Journal/per-char/burst-10/lines-100M".
    // For each burst both figures, without and with the base, are divided by the same cost of
    // writing the whole text at every flush.
    for (const char *burst : {"burst-10", "burst-1"}) {
        const QString b = QLatin1String(burst) + QStringLiteral("/lines-100M");
        const QString label = QStringLiteral("journal bytes per typed char, 100 MB, ") +
                              (QLatin1String(burst) == QLatin1String("burst-1")
                                   ? QStringLiteral("a flush after each key")
                                   : QStringLiteral("a flush every 10 keys"));
        for (const char *figure : {"per-char", "per-char-with-base"})
            rows << Row{QStringLiteral("Journal"),
                        label + (QLatin1String(figure) == QLatin1String("per-char")
                                     ? QString()
                                     : QStringLiteral(", base included")),
                        QStringLiteral("Journal/%1/").arg(QLatin1String(figure)) + b,
                        QStringLiteral("Journal/whole-copy-per-char/") + b,
                        QStringLiteral("whole text per flush"),
                        Metric::Bytes};
    }
    rows << Row{QStringLiteral("Journal"),
                QStringLiteral("journal's first flush after 1 key, 100 MB"),
                QStringLiteral("Journal/base/lines-100M"),
                QStringLiteral("Journal/file/lines-100M"),
                QStringLiteral("the file"),
                Metric::Bytes};
    rows << Row{QStringLiteral("Journal"),
                QStringLiteral("1 key to its first flush on disk, 100 MB"),
                QStringLiteral("Journal/first-flush-time/lines-100M"),
                QStringLiteral("Journal/copy-time/lines-100M"),
                QStringLiteral("a copy of the text"),
                Metric::Time};
    // This row and the next two measure recovery in three ways against one baseline, an ordinary
    // File > Open of the same size.
    rows << Row{QStringLiteral("Journal"),
                QStringLiteral("recovery after 10,000 edits, 100 MB, to the paint"),
                QStringLiteral("Recovery/editor/lines-100M"),
                QStringLiteral("Recovery/open/lines-100M"),
                QStringLiteral("File > Open"),
                Metric::Time};
    rows << Row{QStringLiteral("Journal"),
                QStringLiteral("recovery after 10,000 edits, 100 MB, from a copy of the text"),
                QStringLiteral("Recovery/editor-copy/lines-100M"),
                QStringLiteral("Recovery/open/lines-100M"),
                QStringLiteral("File > Open"),
                Metric::Time};
    rows << Row{QStringLiteral("Journal"),
                QStringLiteral("recovery after 10,000 edits, 100 MB, from the answer (up 300 ms)"),
                QStringLiteral("Recovery/answered/lines-100M"),
                QStringLiteral("Recovery/open/lines-100M"),
                QStringLiteral("File > Open"),
                Metric::Time};
    rows << Row{QStringLiteral("Journal"),
                QStringLiteral("recovery scan and replay alone, 100 MB"),
                QStringLiteral("Recovery/scan/lines-100M"),
                QStringLiteral("Recovery/read/lines-100M"),
                QStringLiteral("read()+decode"),
                Metric::Time};
    // The median named in the label is not computed here; it is up to the program that recorded
    // the run.
    rows << Row{QStringLiteral("Start-up"),
                QStringLiteral("start to first paint (median of 10)"),
                QStringLiteral("Startup/editor"),
                QStringLiteral("Startup/bare"),
                QStringLiteral("bare Qt main window"),
                Metric::Time};
    rows << Row{QStringLiteral("Start-up"),
                QStringLiteral("System Info window open"),
                QStringLiteral("CpuShare/sysinfo"),
                QStringLiteral("CpuShare/labels"),
                QStringLiteral("2 labels every 50 ms"),
                Metric::CpuShare};
    // These names have no section prefix, unlike the others, and their runs report core_percent,
    // so they need CorePercent where the row above uses CpuShare. Both end up as a share of one
    // core.
    rows << Row{QStringLiteral("Start-up"),
                QStringLiteral("System Info window alone, offscreen"),
                QStringLiteral("BM_OpenWindowEventLoop"),
                QStringLiteral("BM_BareTimerEventLoop"),
                QStringLiteral("empty 50 ms timer"),
                Metric::CorePercent};
    rows << Row{QStringLiteral("Start-up"),
                QStringLiteral("System Info, a memory figure changing every tick"),
                QStringLiteral("BM_ChangingWindowEventLoop"),
                QStringLiteral("BM_BareTimerEventLoop"),
                QStringLiteral("empty 50 ms timer"),
                Metric::CorePercent};
    rows << Row{QStringLiteral("Start-up"),
                QStringLiteral("System Info, all 7 memory figures changing every tick"),
                QStringLiteral("BM_AllChangingWindowEventLoop"),
                QStringLiteral("BM_BareTimerEventLoop"),
                QStringLiteral("empty 50 ms timer"),
                Metric::CorePercent};
    return rows;
}

// A program stopped by its time limit leaves its results cut off: keep the runs it finished.
QJsonObject parseResults(const QByteArray &bytes)
{
    QJsonParseError error{};
    const QJsonDocument json = QJsonDocument::fromJson(bytes, &error);
    // A complete file is taken as it is; the repair below is only for text that does not parse.
    if (error.error == QJsonParseError::NoError)
        return json.object();
    // Google Benchmark indents the runs so that the brace closing one stands after exactly four
    // spaces. Braces of other depths do not match, and the last match is the end of the last run
    // written in full.
    const qsizetype lastRun = bytes.lastIndexOf("\n    }");
    // Without a finished run there is nothing to keep, and the empty object gives collect an empty
    // list.
    if (lastRun < 0)
        return {};
    // The pattern is 6 characters long, so the cut falls just behind the brace. A trailing comma
    // and the half-written run after it go, and the array and the outer object are closed by hand.
    QJsonObject repaired = QJsonDocument::fromJson(bytes.left(lastRun + 6) + "\n  ]\n}\n").object();
    // Read by main to set g_cutOff; it also stays in the raw results, so OUT.json shows which file
    // was incomplete.
    repaired.insert(QStringLiteral("cut_off"), true);
    return repaired;
}

// Only fills up and never shortens: text longer than the width would push the following columns.
// main takes each width from the longest cell, so that does not happen there.
QString pad(const QString &text, int width)
{
    return text.leftJustified(width, u' ');
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() < 3) {
        std::fprintf(stderr, "usage: bench_report OUT.json RESULTS.json...\n");
        return 2;
    }
    QMap<QString, Result> results;
    QStringList order;
    QJsonObject raw;
    // The first argument after the program name is the output, so the inputs start at index 2.
    for (const QString &path : arguments.mid(2)) {
        QFile file(path);
        // A result file that cannot be opened is passed over, so one benchmark program that did
        // not run does not cost the whole report.
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QJsonObject json = parseResults(file.readAll());
        raw.insert(path.section(u'/', -1), json);
        // Once set it stays set: a single file cut short changes the wording for every absent
        // result, whichever program it belonged to.
        g_cutOff = g_cutOff || json.contains(QLatin1String("cut_off"));
        // The program's name is the file name up to its first dot, so "out/bench_replace.json"
        // gives "bench_replace". The map and the order are shared by all files: the same benchmark
        // name in two of them is one entry.
        collect(json.value(QLatin1String("benchmarks")).toArray(),
                path.section(u'/', -1).section(u'.', 0, 0), results, order);
    }

    const QList<Row> rows = tableRows();
    QStringList used;
    QJsonArray jsonRows;
    QList<QStringList> table;
    for (const Row &row : rows) {
        // value() returns a default Result for an unknown name, with present false, and does not
        // insert it as operator[] would.
        const Result figure = results.value(row.figure);
        const Result baseline = results.value(row.baseline);
        // One side is enough to keep the row; the missing side then says n/a and the ratio stays a
        // dash.
        if (!figure.present && !baseline.present)
            continue;
        // Both names are marked, and only for rows that are shown, so that the last section does
        // not list them again.
        used << row.figure << row.baseline;
        double f = 0, b = 0;
        QString ratio = QStringLiteral("—");
        QJsonObject json{{QStringLiteral("section"), row.section},
                         {QStringLiteral("figure"), row.label},
                         {QStringLiteral("benchmark"), row.figure},
                         {QStringLiteral("baseline"), row.baselineLabel},
                         {QStringLiteral("baseline_benchmark"), row.baseline}};
        // The JSON has either a number under value or the reason under value_text, never both, so
        // a reader can tell them apart by the key.
        if (valueOf(figure, row.metric, &f))
            json.insert(QStringLiteral("value"), f);
        else
            json.insert(QStringLiteral("value_text"), format(figure, row.metric));
        if (valueOf(baseline, row.metric, &b))
            json.insert(QStringLiteral("baseline_value"), b);
        // A baseline of 0 passes valueOf for several metrics, so b > 0 is what keeps the division
        // from giving infinity. Without a ratio the key is left out of the JSON.
        if (valueOf(figure, row.metric, &f) && valueOf(baseline, row.metric, &b) && b > 0) {
            // From 100 up the ratio is a whole number, since three significant digits would turn
            // 1234 into 1.23e+03; below that 2.346 gives "×2.35". The JSON keeps it unrounded.
            ratio = QStringLiteral("×") +
                    QString::number(f / b, f / b >= 100 ? 'f' : 'g', f / b >= 100 ? 0 : 3);
            json.insert(QStringLiteral("ratio"), f / b);
        }
        // Names the unit of the stored number, not of the printed text: a CPU figure is stored as
        // 0.025 though the table says 2.50 %. Both CPU metrics come to the last branch.
        json.insert(QStringLiteral("unit"),
                    row.metric == Metric::Time || row.metric == Metric::OpenSeconds ||
                            row.metric == Metric::FirstPaint
                        ? QStringLiteral("s")
                    : row.metric == Metric::PeakX || row.metric == Metric::PeakTotalX
                        ? QStringLiteral("x size")
                    : row.metric == Metric::Rate    ? QStringLiteral("bytes/s")
                    : row.metric == Metric::Bytes   ? QStringLiteral("bytes")
                    : row.metric == Metric::Threads ? QStringLiteral("threads")
                                                    : QStringLiteral("cpu share"));
        jsonRows.append(json);
        // Five cells, matching the five headers; the width loop below indexes every line by header
        // column and relies on it.
        table << QStringList{row.section, row.label, format(figure, row.metric),
                             row.baselineLabel + QStringLiteral(" ") + format(baseline, row.metric),
                             ratio};
    }
    // Whatever else the programs measured (the benchmarks of the other parts) comes last.
    for (const QString &name : order) {
        if (used.contains(name))
            continue;
        const Result result = results.value(name);
        table << QStringList{QStringLiteral("Other"), result.program + QStringLiteral(": ") + name,
                             format(result, Metric::Time), QStringLiteral("—"),
                             QStringLiteral("—")};
        QJsonObject json{{QStringLiteral("section"), QStringLiteral("Other")},
                         {QStringLiteral("program"), result.program},
                         {QStringLiteral("benchmark"), name}};
        double value = 0;
        if (valueOf(result, Metric::Time, &value))
            json.insert(QStringLiteral("value"), value);
        else
            json.insert(QStringLiteral("value_text"), format(result, Metric::Time));
        json.insert(QStringLiteral("unit"), QStringLiteral("s"));
        jsonRows.append(json);
    }

    const QStringList headers{QStringLiteral("Part"), QStringLiteral("Figure"),
                              QStringLiteral("Measured"), QStringLiteral("Baseline"),
                              QStringLiteral("Ratio")};
    QList<int> widths;
    for (int column = 0; column < headers.size(); ++column) {
        // Starts from the header, so a column is never narrower than its title, even with an empty
        // table.
        int width = int(headers[column].size());
        for (const QStringList &line : table)
            width = std::max(width, int(line[column].size()));
        widths << width;
    }
    // Holds widths by reference and indexes it for each cell, so it may be called only once the
    // loop above has filled it. Trimming removes the padding behind the last column.
    auto print = [&widths](const QStringList &cells) {
        QString line;
        for (int column = 0; column < cells.size(); ++column)
            line += pad(cells[column], widths[column]) + QStringLiteral("  ");
        std::printf("%s\n", qPrintable(line.trimmed()));
    };
    print(headers);
    QStringList rule;
    for (int width : widths)
        rule << QString(width, u'-');
    // The row of dashes goes through the same print and so gets the same gaps as the text.
    print(rule);
    for (const QStringList &line : table)
        print(line);

    const QJsonObject out{
        {QStringLiteral("date"), QDateTime::currentDateTimeUtc().toString(Qt::ISODate)},
        {QStringLiteral("host"),
         QJsonObject{{QStringLiteral("cpus"), QThread::idealThreadCount()},
                     {QStringLiteral("kernel"), QSysInfo::kernelVersion()}}},
        {QStringLiteral("rows"), jsonRows},
        {QStringLiteral("raw"), raw}};
    // Opened only after the table is printed: if the file cannot be written, the figures are still
    // on standard output and only the exit code 1 and the message tell of it. An existing file is
    // replaced.
    QFile file(arguments[1]);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(QJsonDocument(out).toJson()) < 0) {
        std::fprintf(stderr, "bench_report: cannot write %s\n", qPrintable(arguments[1]));
        return 1;
    }
    return 0;
}
