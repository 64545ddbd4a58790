// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

namespace benchmark {
class State;
}

// What the benchmark programs share: where the probe is, the time limit of one measurement,
// and the smoke switch that shrinks every benchmark to one short iteration.
namespace BenchRunner {

QString probePath();
// TARVIK_BENCH_TIMEOUT seconds (90 unless set).
double timeoutSeconds();
// TARVIK_BENCH_SMOKE=1: one iteration, one repetition.
bool smoke();
int iterations(int full);

// Runs the probe once with arguments and records its JSON line's fields as the iteration's
// result; false (after skipping the benchmark with the reason) when it failed or ran too long.
bool runProbe(benchmark::State &state, const QStringList &arguments, QJsonObject *result,
              double *seconds);

} // namespace BenchRunner
