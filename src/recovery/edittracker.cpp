// SPDX-License-Identifier: GPL-3.0-or-later
#include "recovery/edittracker.h"

#include <algorithm>
#include <limits>

// Merges change reports into an ordered list of stretches that differ from the text at the last
// reset(). note() checks a change against the known length, folds it into the stretches it meets
// and shifts the later ones, and joinClosest() then keeps the list within its limit.
void EditTracker::reset(qsizetype length)
{
    m_ranges.clear();
    m_length = length;
}

qsizetype EditTracker::pendingUnits() const
{
    qsizetype units = 0;
    for (const Range &r : m_ranges)
        units += r.length;
    return units;
}

bool EditTracker::note(qsizetype position, qsizetype removed, qsizetype added)
{
    // Subtracting from m_length instead of adding position and removed keeps the check from
    // overflowing.
    if (position < 0 || removed < 0 || added < 0 || position > m_length ||
        removed > m_length - position)
        return false;
    if (removed == 0 && added == 0)
        return true;
    const qsizetype end = position + removed;
    const qsizetype delta = added - removed;

    // Stretches the change overlaps or touches are [first, last).
    auto first = std::find_if(m_ranges.begin(), m_ranges.end(),
                              [&](const Range &r) { return r.position + r.length >= position; });
    auto last = first;
    qsizetype start = position;
    qsizetype stop = end;
    qsizetype grown = 0; // how much longer the joined stretches are than what they replaced
    // Using <= also takes in a stretch that merely touches the change, so neighbours keep a gap of
    // at least one unit.
    while (last != m_ranges.end() && last->position <= end) {
        start = std::min(start, last->position);
        stop = std::max(stop, last->position + last->length);
        grown += last->length - last->removed;
        ++last;
    }
    // Stretch {10, 2, 5} and note(12, 6, 1) give start 10, stop 18, grown 3 and delta -5, so the
    // result is {10, 5, 3}.
    const Range joined{start, (stop - start) - grown, stop - start + delta};
    for (auto it = last; it != m_ranges.end(); ++it)
        it->position += delta;
    const auto at = m_ranges.erase(first, last);
    // Typing a character and deleting it again leaves nothing to write.
    if (joined.removed != 0 || joined.length != 0)
        m_ranges.insert(at, joined);
    m_length += delta;
    if (m_ranges.size() > MaxRanges)
        joinClosest();
    return true;
}

void EditTracker::joinClosest()
{
    std::size_t best = 0;
    qsizetype bestGap = std::numeric_limits<qsizetype>::max();
    for (std::size_t i = 0; i + 1 < m_ranges.size(); ++i) {
        const qsizetype gap =
            m_ranges[i + 1].position - (m_ranges[i].position + m_ranges[i].length);
        if (gap < bestGap) {
            bestGap = gap;
            best = i;
        }
    }
    Range &a = m_ranges[best];
    const Range &b = m_ranges[best + 1];
    // The unchanged gap counts as both removed and inserted: {0, 1, 2} and {5, 4, 1} have a gap of
    // 3 and become {0, 8, 6}.
    a.removed += bestGap + b.removed;
    a.length += bestGap + b.length;
    m_ranges.erase(m_ranges.begin() + std::ptrdiff_t(best) + 1);
}
