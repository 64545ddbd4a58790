// SPDX-License-Identifier: GPL-3.0-or-later
#include "editing/replacememory.h"

#include <limits>

namespace ReplaceMemory {

qint64 Budget::held()
{
    if (!m_asked) {
        m_asked = true;
        // An allowance nothing can exceed, so this call only measures what is held.
        m_held = m_limits.release ? m_limits.release(std::numeric_limits<qint64>::max()) : 0;
    }
    return m_held;
}

bool Budget::makeRoom(qint64 needed)
{
    if (needed > m_limits.memory)
        return false;
    if (needed <= room())
        return true;
    // The argument is what may stay held: with a limit of 100 and 70 needed, at most 30.
    m_held = m_limits.release(m_limits.memory - needed);
    return needed <= room();
}

bool Budget::releaseAll()
{
    // False ends the retry loop in ReplaceText, which would otherwise repeat a failing build.
    if (!m_limits.release || held() == 0)
        return false;
    m_held = m_limits.release(0);
    return true;
}

ReplaceResult refused(ReplaceResult::Outcome outcome, qint64 memory)
{
    ReplaceResult result;
    result.outcome = outcome;
    result.memory = memory;
    return result;
}

} // namespace ReplaceMemory
