// SPDX-License-Identifier: GPL-3.0-or-later
#include "editing/replacetext.h"

#include "editing/onepassreplace.h"
#include "editing/replacememory.h"
#include "editing/restartreplace.h"

#include <algorithm>
#include <limits>
#include <new>

// The rule, with L = length of txt, n = length of from_str, m = length of to_str:
//  - n = 0: the text is returned as it is (an empty text "occurs" everywhere and never goes).
//  - to_str contains from_str: every pass would find a new occurrence, so the process never
//    ends; one left-to-right pass replaces each occurrence of the original text once.
//  - n = 1 (and to_str without that character): no replacement can form a new occurrence, so
//    the single pass already is the result of the restart process.
//  - to_str is not empty and shares no character with from_str (a word by another word, say):
//    no occurrence can hold a character of an inserted copy, so none can start before a copy
//    and run into or across it; what lies before the copy has none (the replaced one was the
//    first), and the process goes on in what follows it. The single pass is the result again.
//  - otherwise the result is that of the restart process (replace the first occurrence, search
//    again from position 1, until none is left), computed without restarting:
//    * m < n: every pass shortens the text, so the process always ends and its result is
//      always returned;
//    * m >= n: the process may grow without end ('ab' by 'bbaa' in 'aab'), and whether it
//      ends cannot be told in general. It is followed as long as L + passes * m stays within
//      stepBudget(L, m); a process that needs more is taken as endless and the single pass is
//      returned. The budget also bounds the memory used.
//
//
// The restart process is followed in one scan (restartreplace.h says why that gives its result);
// the single pass runs a stretch per worker (onepassreplace.h).

namespace {

using ReplaceMemory::Budget;
using ReplaceMemory::refused;
using RestartReplace::Refusal;

ReplaceResult replaceWithin(const Text &txt, QStringView from, QStringView to, qsizetype unitLimit,
                            Budget &budget)
{
    if (to.contains(from) || from.size() == 1 || ReplaceRules::cannotFormNew(from, to))
        return OnePassReplace::replace(txt, from, to, unitLimit, budget);
    qsizetype maxPasses = std::numeric_limits<qsizetype>::max();
    if (to.size() >= from.size()) {
        const qsizetype steps = ReplaceRules::stepBudget(txt.size(), to.size());
        maxPasses = (steps - txt.size()) / to.size();
    }
    ReplaceMemory::Meter meter(budget);
    RestartReplace::OutputSink out(unitLimit, meter);
    if (!RestartReplace::replace(txt, from, to, maxPasses, out)) {
        out.refuse(Refusal::TooLarge); // frees what was built
        return OnePassReplace::replace(txt, from, to, unitLimit, budget);
    }
    if (out.refusal() == Refusal::TooLarge)
        return refused(ReplaceResult::Outcome::TooLarge, meter.used());
    if (out.refusal() == Refusal::OutOfMemory)
        return refused(ReplaceResult::Outcome::OutOfMemory, meter.used());
    ReplaceResult result;
    result.text = out.finish();
    result.memory = meter.used();
    budget.makeRoom(result.memory);
    return result;
}

} // namespace

ReplaceResult ReplaceText(const Text &txt, QStringView from_str, QStringView to_str,
                          const ReplaceLimits &limits)
{
    ReplaceResult result;
    if (from_str.isEmpty() || txt.indexOf(from_str) < 0) {
        result.text = txt;
        return result;
    }
    const qsizetype unitLimit = std::max(limits.units, txt.size());
    Budget budget(limits);
    for (;;) {
        try {
            return replaceWithin(txt, from_str, to_str, unitLimit, budget);
        } catch (const std::bad_alloc &) {
            // What the undo history holds may be what is missing: once more without it.
            if (!budget.releaseAll())
                return refused(ReplaceResult::Outcome::OutOfMemory, 0);
        }
    }
}

std::optional<Text> ReplaceText(const Text &txt, QStringView from_str, QStringView to_str,
                                qsizetype sizeLimit)
{
    ReplaceLimits limits;
    limits.units = sizeLimit;
    ReplaceResult result = ReplaceText(txt, from_str, to_str, limits);
    if (result.outcome != ReplaceResult::Outcome::Replaced)
        return std::nullopt;
    return std::move(result.text);
}
