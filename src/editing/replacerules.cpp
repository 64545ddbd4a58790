// SPDX-License-Identifier: GPL-3.0-or-later
#include "editing/replacerules.h"

#include <algorithm>

namespace ReplaceRules {

qsizetype stepBudget(qsizetype textLength, qsizetype toLength)
{
    return 8 * (textLength + toLength) + (qsizetype(1) << 20);
}

bool cannotFormNew(QStringView from, QStringView to)
{
    // Deleting joins what lay on both sides: aabb without its ab is a new ab.
    if (to.isEmpty())
        return false;
    return std::none_of(to.cbegin(), to.cend(), [from](QChar c) { return from.contains(c); });
}

std::vector<qsizetype> strongFallbacks(QStringView from)
{
    const qsizetype n = from.size();
    std::vector<qsizetype> next(static_cast<size_t>(n));
    // Needs a non-empty from; -1 makes the scan step past the character and begin again at state
    // 0.
    next[0] = -1;
    qsizetype t = -1;
    for (qsizetype j = 0; j < n - 1;) {
        while (t >= 0 && from[j] != from[t])
            t = next[static_cast<size_t>(t)];
        ++t;
        ++j;
        // For aab the table is -1, -1, 1: what fails on the second a fails on the first too.
        next[static_cast<size_t>(j)] = from[j] == from[t] ? next[static_cast<size_t>(t)] : t;
    }
    return next;
}

} // namespace ReplaceRules
