// SPDX-License-Identifier: GPL-3.0-or-later
#include "editing/longsearch.h"

#include "editing/textsearch.h"
#include "longwork/longtask.h"

#include <QString>

#include <atomic>

namespace {

std::atomic<qsizetype> g_quietUnits{LongSearch::DefaultQuietUnits};
std::function<void()> g_beforeSearch;

// Most searches of a large document end before anybody could tell that the window stood still.
constexpr std::chrono::milliseconds QuietWait{100};

} // namespace

void LongSearch::setQuietUnits(qsizetype units)
{
    g_quietUnits = units;
}

void LongSearch::setBeforeSearch(std::function<void()> hook)
{
    g_beforeSearch = std::move(hook);
}

std::optional<qsizetype> LongSearch::find(TextArea &area, const Text &text, QStringView pattern,
                                          qsizetype start)
{
    if (text.size() - std::max<qsizetype>(start, 1) < g_quietUnits.load())
        return TextSearch(text, pattern, start);
    // The text is a value of its own: edits made meanwhile (there should be none) cannot reach
    // what the thread reads.
    return LongTask::run<std::optional<qsizetype>>(
        area, OpenProgress::Task::Searching, QuietWait,
        [text, needle = pattern.toString(), start,
         before = g_beforeSearch](const std::stop_token &stop) -> std::optional<qsizetype> {
            if (before)
                before();
            const qsizetype found = TextSearch(text, needle, start, stop);
            if (stop.stop_requested())
                return std::nullopt;
            return found;
        });
}
