// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "editing/replacerules.h"
#include "engine/text.h"

#include <QString>

#include <functional>
#include <limits>
#include <optional>

// What a Replace over a document's text may take.
struct ReplaceLimits {
    // The most units the result may hold, or as many as the text when that is more.
    qsizetype units = std::numeric_limits<qsizetype>::max();
    // The most memory the result may add to what the text holds, in bytes: its new pieces, the
    // units it copies and the replacements it inserts, while it is built.
    qint64 memory = std::numeric_limits<qint64>::max();
    // Memory held elsewhere that counts against `memory` and can be given up (the undo
    // history's): called with the most it may go on holding, it frees what it must and returns
    // what it still holds. Asked only when the Replace would not fit beside it, and asked for
    // everything when memory ran out on the way, before the Replace is tried once more.
    std::function<qint64(qint64 keepAtMost)> release;
};

struct ReplaceResult {
    enum class Outcome { Replaced, TooLarge, OutOfMemory };
    Outcome outcome = Outcome::Replaced;
    // The new text when replaced (txt itself when nothing was found), else empty.
    Text text;
    // What the Replace adds to memory or would have added, in bytes, as far as it measured.
    qint64 memory = 0;
};

// Replaces every occurrence of `from_str` in `txt` by `to_str`, searching the new text again
// from its start after each replacement, so that text formed by a replacement is replaced too
// ('ab' by 'b' turns 'aab' into 'b'). Where that process would not end, one left-to-right pass
// is made instead; replacetext.cpp gives the exact rule.
//
// The text is read span by span and built into a new text that takes the untouched stretches
// of txt over as they are stored, with no whole copy of either.
// Its memory is measured before anything is built where that can be told (one pass gives the
// result), and metered while it is built otherwise; a Replace that would not fit is refused,
// with txt as it was: TooLarge for a result longer than the limit, OutOfMemory for one that
// would need more memory than allowed or that memory ran out for.
ReplaceResult ReplaceText(const Text &txt, QStringView from_str, QStringView to_str,
                          const ReplaceLimits &limits);
// With a limit on the length only; nullopt when refused.
std::optional<Text> ReplaceText(const Text &txt, QStringView from_str, QStringView to_str,
                                qsizetype sizeLimit = std::numeric_limits<qsizetype>::max());
