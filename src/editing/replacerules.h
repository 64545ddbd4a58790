// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QStringView>

#include <vector>

// What decides how a Replace is made and what it costs, shared by the ways it is made.
namespace ReplaceRules {

// How many characters the restart process may take in (those of the text plus those of every
// copy of `to_str` it inserts) before a rewrite that does not shrink the text counts as endless.
qsizetype stepBudget(qsizetype textLength, qsizetype toLength);

// Whether no replacement can form a new occurrence, so that one pass gives what the restart
// process gives: `to` is not empty and shares no character with `from`.
bool cannotFormNew(QStringView from, QStringView to);

// next[j]: the state to fall back to when from[j] does not match, skipping borders followed by
// the same character as from[j]; with this table one character costs O(log n) fallbacks at
// most, even when the scan resumes from a state saved earlier.
std::vector<qsizetype> strongFallbacks(QStringView from);

// For tests: the stretch of text, in units, that one worker takes when a pass runs on the
// worker pool.
void setStretch(qsizetype units);

// What a built text costs in memory, by the model the limits are measured in.
constexpr qint64 BytesPerUnit = 2;
// A piece while it is built: its entry in the builder's list (with that list's spare room) and
// the tree node made of it.
constexpr qint64 BytesPerPiece = 320;

} // namespace ReplaceRules
