// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QString>

// The documents every benchmark works on, made once per run in a temporary folder and listed in
// a manifest there, so that each benchmark program (and each child process) finds the same files.
struct BenchInput {
    QString key;   // short name used in benchmark names: "lines-100M"
    QString label; // for the table: "100 MB lines"
    QString path;
    qint64 size = 0;
};

namespace BenchInputs {

// A word that occurs once, on the last line of every input, and one that occurs nowhere.
inline constexpr char16_t NearEndWord[] = u"zephyrine";
inline constexpr char16_t AbsentWord[] = u"quixotical";
// The word that the Replace benchmarks change; about one word in nine.
inline constexpr char16_t FrequentWord[] = u"the";

// Writes every input into dir and its manifest; with smoke, a few kilobytes each.
bool make(const QString &dir, bool smoke, QString *error);

// The inputs of the folder named by TARVIK_BENCH_INPUTS; empty when it is not set.
QList<BenchInput> load();
BenchInput find(const QString &key);

} // namespace BenchInputs
