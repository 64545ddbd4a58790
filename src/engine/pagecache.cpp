// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/pagecache.h"

#include <algorithm>
#include <atomic>

namespace {

// Keeps decoded pages in a list ordered by last use, with a map from page number to list entry, so
// that a lookup, a move to the front and an eviction from the back each touch one entry under the
// cache's mutex, while all caches read one atomic budget.
std::atomic<qsizetype> g_budget{qsizetype(4) << 20};

// What a decoded page costs the cache, in units.
qsizetype footprint(const TextSource::Units &units)
{
    // A listed break is a qint32, the size of two UTF-16 units.
    return units.size + 2 * qsizetype(units.breaks.size());
}

} // namespace

void PageCache::setBudget(qsizetype units)
{
    g_budget = std::max<qsizetype>(units, 0);
}

qsizetype PageCache::budget()
{
    return g_budget.load();
}

TextSource::UnitsPtr PageCache::find(qsizetype page)
{
    const std::lock_guard lock(m_mutex);
    const auto found = m_pages.find(page);
    if (found == m_pages.end())
        return nullptr;
    // Splicing relinks the entry without copying it, so the iterator in m_pages stays valid.
    m_recent.splice(m_recent.begin(), m_recent, found->second);
    return found->second->second;
}

TextSource::UnitsPtr PageCache::keep(qsizetype page, TextSource::UnitsPtr units)
{
    const std::lock_guard lock(m_mutex);
    const auto found = m_pages.find(page);
    if (found != m_pages.end())
        return found->second->second;
    m_recent.emplace_front(page, units);
    m_pages.emplace(page, m_recent.begin());
    m_units += footprint(*units);
    const qsizetype limit = g_budget.load();
    while (m_units > limit && m_recent.size() > 1) {
        const Entry &last = m_recent.back();
        m_units -= footprint(*last.second);
        // The map is cleared first: last refers into the entry that pop_back destroys.
        m_pages.erase(last.first);
        m_recent.pop_back();
    }
    return units;
}
