// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/text.h"

#include <QStringView>

#include <chrono>
#include <functional>
#include <optional>

class TextArea;

// TextSearch over a document large enough that searching it takes a noticeable time (a file of
// gigabytes): the search runs on a thread of its own while the window goes on painting, the
// input that would change the document waits and follows once it is over, and from half a
// second on "Searching the text" shows in a corner of the text. A short search runs at once.
class LongSearch {
public:
    // As TextSearch: 1-based, 0 when nothing is found; nothing when the search was given up
    // because the program is ending. std::bad_alloc when memory ran out for it.
    static std::optional<qsizetype> find(TextArea &area, const Text &text, QStringView pattern,
                                         qsizetype start);

    // Searches through fewer units than this run at once, on the calling thread.
    static constexpr qsizetype DefaultQuietUnits = qsizetype(256) << 20;
    // For tests: the size from which a search runs on its own thread, and what that thread
    // calls before it searches.
    static void setQuietUnits(qsizetype units);
    static void setBeforeSearch(std::function<void()> hook);
};
