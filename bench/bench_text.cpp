// SPDX-License-Identifier: GPL-3.0-or-later
// The document text on 100 MB of plain ASCII (100 M units), each figure beside a baseline:
// building it through Text::Builder against copying the same bytes with memcpy; one insert and
// one delete in the middle against doing them on a QString; line lookups against a binary search
// in an array of line starts; finding a word near the end against std::u16string_view::find
// over one contiguous string. Memory/Text reports the resident bytes per unit of a built text.
// Needs only QtCore, Google Benchmark and src/engine.

#include "benchrunner.h"
#include "procstatus.h"

#include "engine/text.h"

#include <QString>

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <random>
#include <string_view>
#include <vector>

namespace {

constexpr qsizetype LineUnits = 60;
const QString Needle = QStringLiteral("zephyrine");

qsizetype documentUnits()
{
    const qsizetype units = BenchRunner::smoke() ? qsizetype(1) << 20 : qsizetype(100'000'000);
    return units / LineUnits * LineUnits;
}

// 1024 lines of 59 characters of ordinary words and a break; the document repeats it.
const QString &block()
{
    static const QString lines = [] {
        static const char *const words[] = {"the",  "quick", "brown", "fox",  "jumps", "over",
                                            "lazy", "dog",   "and",   "then", "runs",  "into",
                                            "a",    "field", "of",    "tall", "green", "grass"};
        std::mt19937 random(42);
        QString all;
        for (int line = 0; line < 1024; ++line) {
            QString text;
            while (text.size() < LineUnits - 1) {
                text += QLatin1String(words[random() % std::size(words)]);
                text += u' ';
            }
            all += text.first(LineUnits - 1) + u'\n';
        }
        return all;
    }();
    return lines;
}

// Fills the builder as a file decoder does, straight into its storage.
Text buildDocument(qsizetype units)
{
    const QString &source = block();
    Text::Builder builder;
    for (qsizetype done = 0; done < units;) {
        const qsizetype n = std::min(source.size(), units - done);
        char16_t *room = builder.reserve(n);
        std::memcpy(room, source.utf16(), size_t(n) * sizeof(char16_t));
        builder.commit(n);
        done += n;
    }
    return builder.finish();
}

const Text &document()
{
    static const Text text = buildDocument(documentUnits());
    return text;
}

// The same document with the needle near its end, as one text and as one string.
const Text &documentWithNeedle()
{
    static const Text text = document().replaced(document().size() - 1000, 0, Needle);
    return text;
}

const QString &contiguousWithNeedle()
{
    static const QString text = documentWithNeedle().toString();
    return text;
}

void Build_Builder(benchmark::State &state)
{
    const qsizetype units = documentUnits();
    for (auto _ : state) {
        Text text = buildDocument(units);
        benchmark::DoNotOptimize(text.size());
    }
    state.SetBytesProcessed(state.iterations() * units * 2);
}

void Build_Memcpy(benchmark::State &state)
{
    const qsizetype units = documentUnits();
    const QString &source = block();
    for (auto _ : state) {
        std::unique_ptr<char16_t[]> copy(new char16_t[size_t(units)]);
        for (qsizetype done = 0; done < units;) {
            const qsizetype n = std::min(source.size(), units - done);
            std::memcpy(copy.get() + done, source.utf16(), size_t(n) * sizeof(char16_t));
            done += n;
        }
        benchmark::DoNotOptimize(copy.get());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * units * 2);
}

void Memory_Text(benchmark::State &state)
{
    const qsizetype units = documentUnits();
    double perUnit = 0;
    for (auto _ : state) {
        const long before = ProcStatus::residentKb();
        Text text = buildDocument(units);
        const long after = ProcStatus::residentKb();
        benchmark::DoNotOptimize(text.size());
        perUnit = double(after - before) * 1024.0 / double(units);
    }
    state.counters["bytes_per_unit"] = perUnit;
}

void Edit_InsertMiddle(benchmark::State &state)
{
    const Text &text = document();
    const qsizetype middle = text.size() / 2 + 7;
    for (auto _ : state)
        benchmark::DoNotOptimize(text.replaced(middle, 0, u"x"));
}

void Edit_DeleteMiddle(benchmark::State &state)
{
    const Text &text = document();
    const qsizetype middle = text.size() / 2 + 7;
    for (auto _ : state)
        benchmark::DoNotOptimize(text.replaced(middle, 1, {}));
}

// What an immutable string value pays: a copy of the whole text per edit.
void Edit_QStringInsertMiddle(benchmark::State &state)
{
    const QString &text = contiguousWithNeedle();
    const qsizetype middle = text.size() / 2 + 7;
    for (auto _ : state) {
        QString edited = text;
        edited.insert(middle, u'x');
        benchmark::DoNotOptimize(edited.constData());
    }
}

void Edit_QStringDeleteMiddle(benchmark::State &state)
{
    const QString &text = contiguousWithNeedle();
    const qsizetype middle = text.size() / 2 + 7;
    for (auto _ : state) {
        QString edited = text;
        edited.remove(middle, 1);
        benchmark::DoNotOptimize(edited.constData());
    }
}

void Lines_LineStart(benchmark::State &state)
{
    const Text &text = document();
    std::mt19937 random(1);
    std::uniform_int_distribution<qsizetype> line(0, text.lineCount() - 1);
    for (auto _ : state)
        benchmark::DoNotOptimize(text.lineStart(line(random)));
}

void Lines_LineAt(benchmark::State &state)
{
    const Text &text = document();
    std::mt19937 random(1);
    std::uniform_int_distribution<qsizetype> position(0, text.size());
    for (auto _ : state)
        benchmark::DoNotOptimize(text.lineAt(position(random)));
}

// The least any lookup can cost: a binary search in an array of every line's start.
void Lines_ArrayLookup(benchmark::State &state)
{
    const qsizetype units = documentUnits();
    std::vector<qsizetype> starts;
    for (qsizetype at = 0; at <= units; at += LineUnits)
        starts.push_back(at);
    std::mt19937 random(1);
    std::uniform_int_distribution<qsizetype> position(0, units);
    for (auto _ : state) {
        const auto found = std::upper_bound(starts.begin(), starts.end(), position(random));
        benchmark::DoNotOptimize(found);
    }
}

void Find_Text(benchmark::State &state)
{
    const Text &text = documentWithNeedle();
    qsizetype found = -1;
    for (auto _ : state)
        benchmark::DoNotOptimize(found = text.indexOf(Needle));
    if (found != text.size() - 1000 - Needle.size())
        state.SkipWithError("the word was not found where it is");
    state.SetBytesProcessed(state.iterations() * found * 2);
}

void Find_U16StringView(benchmark::State &state)
{
    const QString &text = contiguousWithNeedle();
    const std::u16string_view all(reinterpret_cast<const char16_t *>(text.utf16()),
                                  size_t(text.size()));
    const std::u16string_view needle(reinterpret_cast<const char16_t *>(Needle.utf16()),
                                     size_t(Needle.size()));
    size_t found = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(found = all.find(needle));
    state.SetBytesProcessed(state.iterations() * qsizetype(found) * 2);
}

} // namespace

int main(int argc, char *argv[])
{
    benchmark::Initialize(&argc, argv);
    // Memory first, before the other cases leave their allocations behind.
    benchmark::RegisterBenchmark("Text/Memory/Text", Memory_Text)->Iterations(1);
    benchmark::RegisterBenchmark("Text/Build/Builder", Build_Builder)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Text/Build/memcpy", Build_Memcpy)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Text/Edit/insert", Edit_InsertMiddle);
    benchmark::RegisterBenchmark("Text/Edit/QString insert", Edit_QStringInsertMiddle)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Text/Edit/delete", Edit_DeleteMiddle);
    benchmark::RegisterBenchmark("Text/Edit/QString delete", Edit_QStringDeleteMiddle)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Text/Lines/lineStart", Lines_LineStart);
    benchmark::RegisterBenchmark("Text/Lines/lineAt", Lines_LineAt);
    benchmark::RegisterBenchmark("Text/Lines/array lookup", Lines_ArrayLookup);
    benchmark::RegisterBenchmark("Text/Find/indexOf", Find_Text)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Text/Find/u16string_view find", Find_U16StringView)
        ->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
