// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/textsource.h"

#include <list>
#include <mutex>
#include <unordered_map>

// The decoded pages of one source that were used last, most recent first, within a budget of
// units that every source's cache has (decoding a page costs far more than finding it here, and
// views, searches and saves come back to the same pages). Used from any thread.
class PageCache {
public:
    // The page's units when they are kept; the page becomes the most recent.
    TextSource::UnitsPtr find(qsizetype page);
    // Keeps a page's units, unless another thread kept the page meanwhile (then those are given
    // back); then forgets the least recent pages while over the budget, never the last one.
    TextSource::UnitsPtr keep(qsizetype page, TextSource::UnitsPtr units);

    // How many units of decoded pages (and their lists of breaks) each cache keeps.
    static void setBudget(qsizetype units);
    static qsizetype budget();

private:
    using Entry = std::pair<qsizetype, TextSource::UnitsPtr>;

    std::mutex m_mutex;
    std::list<Entry> m_recent; // most recent first
    std::unordered_map<qsizetype, std::list<Entry>::iterator> m_pages;
    qsizetype m_units = 0;
};
