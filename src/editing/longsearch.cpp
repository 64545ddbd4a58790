#include "editing/longsearch.h"

#include "documents/longtask.h"
#include "editing/textsearch.h"

#include <QString>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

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

qsizetype LongSearch::find(TextArea &area, const Text &text, QStringView pattern, qsizetype start)
{
    if (text.size() - std::max<qsizetype>(start, 1) < g_quietUnits.load())
        return TextSearch(text, pattern, start);
    struct Shared {
        std::mutex mutex;
        std::condition_variable over;
        bool finished = false;
        qsizetype found = 0;
    };
    const auto shared = std::make_shared<Shared>();
    // The text is a value of its own: edits made meanwhile (there should be none) cannot reach
    // what the thread reads.
    std::thread searching(
        [shared, text, needle = pattern.toString(), start, before = g_beforeSearch] {
            if (before)
                before();
            const qsizetype found = TextSearch(text, needle, start);
            {
                const std::lock_guard lock(shared->mutex);
                shared->found = found;
                shared->finished = true;
            }
            shared->over.notify_all();
            LongTask::wake();
        });
    bool finished = false;
    {
        std::unique_lock lock(shared->mutex);
        finished = shared->over.wait_for(lock, QuietWait, [&shared] { return shared->finished; });
    }
    if (!finished) {
        LongTask task(area, OpenProgress::Task::Searching);
        task.waitUntil([&] {
            const std::lock_guard lock(shared->mutex);
            return shared->finished;
        });
        searching.join();
        // The input held meanwhile is posted as the task goes, and so reaches the text after
        // the caller has placed the selection, as it was given after the search. When the
        // window was closed meanwhile, the program is ending: nothing is handed on.
        if (task.ending())
            task.gate().drop();
        return shared->found;
    }
    searching.join();
    return shared->found;
}
