// SPDX-License-Identifier: GPL-3.0-or-later
// Replace over one string (the tests' reference, whose rule and restart scan the program's
// ReplaceText follows) against the plain restart loop, and the text search on a large document.
// Needs only QtCore, Google Benchmark, src/editing/textsearch.cpp and the reference.

#include "editing/textsearch.h"
#include "support/replacereference.h"

#include <QString>

#include <benchmark/benchmark.h>

namespace {

// The restart process written plainly: rebuild the text and search it from the start again.
QString naiveRestart(QString w, const QString &from, const QString &to)
{
    for (qsizetype p = w.indexOf(from); p >= 0; p = w.indexOf(from))
        w = w.left(p) + to + w.mid(p + from.size());
    return w;
}

void ReplaceText_AllAToB(benchmark::State &state)
{
    const QString txt(state.range(0), QLatin1Char('a'));
    for (auto _ : state)
        benchmark::DoNotOptimize(
            ReplaceReference::replaceText(txt, QStringLiteral("a"), QStringLiteral("b")));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void NaiveRestart_AllAToB(benchmark::State &state)
{
    const QString txt(state.range(0), QLatin1Char('a'));
    for (auto _ : state)
        benchmark::DoNotOptimize(naiveRestart(txt, QStringLiteral("a"), QStringLiteral("b")));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

// Words through the general path (a search text of more than one character).
void ReplaceText_Words(benchmark::State &state)
{
    QString txt;
    while (txt.size() < state.range(0))
        txt += QStringLiteral("the cat sat on the mat; ");
    for (auto _ : state)
        benchmark::DoNotOptimize(
            ReplaceReference::replaceText(txt, QStringLiteral("cat"), QStringLiteral("dog")));
    state.SetBytesProcessed(state.iterations() * txt.size());
}

// Every pair replaced, through the general path.
void ReplaceText_AllPairs(benchmark::State &state)
{
    const QString txt(state.range(0), QLatin1Char('a'));
    for (auto _ : state)
        benchmark::DoNotOptimize(
            ReplaceReference::replaceText(txt, QStringLiteral("aa"), QStringLiteral("bc")));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void NaiveRestart_AllPairs(benchmark::State &state)
{
    const QString txt(state.range(0), QLatin1Char('a'));
    for (auto _ : state)
        benchmark::DoNotOptimize(naiveRestart(txt, QStringLiteral("aa"), QStringLiteral("bc")));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

// A cascade: every replacement makes the next occurrence just before it.
void ReplaceText_Cascade(benchmark::State &state)
{
    const QString txt = QString(state.range(0), QLatin1Char('a')) + QLatin1Char('b');
    for (auto _ : state)
        benchmark::DoNotOptimize(
            ReplaceReference::replaceText(txt, QStringLiteral("ab"), QStringLiteral("b")));
}

// A rewrite that never ends, up to the budget and then the one pass.
void ReplaceText_Endless(benchmark::State &state)
{
    const QString txt = QString(state.range(0), QLatin1Char('a')) + QLatin1Char('b');
    for (auto _ : state)
        benchmark::DoNotOptimize(
            ReplaceReference::replaceText(txt, QStringLiteral("ab"), QStringLiteral("bbaa")));
}

// One Find click on a document of range(0) characters: the copy of the whole text the text
// area hands out, then the search for a word found only at its end.
void FindClick_WordAtEnd(benchmark::State &state)
{
    QString document(state.range(0), QLatin1Char('x'));
    for (qsizetype i = 0; i < document.size(); i += 80)
        document[i] = QLatin1Char('\n');
    document.replace(document.size() - 6, 6, QStringLiteral("needle"));
    for (auto _ : state) {
        QString copy = document;
        copy.detach();
        benchmark::DoNotOptimize(TextSearch(copy, u"needle", 1));
    }
    state.SetBytesProcessed(state.iterations() * state.range(0) * qsizetype(sizeof(QChar)));
}

void Search_NotFound(benchmark::State &state)
{
    const QString document(state.range(0), QLatin1Char('x'));
    for (auto _ : state)
        benchmark::DoNotOptimize(TextSearch(document, u"needle", 2));
    state.SetBytesProcessed(state.iterations() * state.range(0) * qsizetype(sizeof(QChar)));
}

} // namespace

BENCHMARK(ReplaceText_AllAToB)->Arg(100 << 10)->Arg(10 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(NaiveRestart_AllAToB)->Arg(100 << 10)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(ReplaceText_Words)->Arg(10 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(ReplaceText_AllPairs)->Arg(100 << 10)->Arg(10 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(NaiveRestart_AllPairs)->Arg(100 << 10)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(ReplaceText_Cascade)->Arg(1 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(ReplaceText_Endless)->Arg(1000)->Arg(1 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(FindClick_WordAtEnd)->Arg(100 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(Search_NotFound)->Arg(100 << 20)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
