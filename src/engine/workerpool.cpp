#include "engine/workerpool.h"

#include <QThread>
#include <QThreadPool>

#include <atomic>

#include <malloc.h>
#include <sys/resource.h>

QThreadPool &WorkerPool::pool()
{
    // A pool of its own: the global one may be kept busy by anybody, and the engine's jobs wait
    // on their helpers.
    static QThreadPool *const instance = [] {
        auto *p = new QThreadPool;
        int threads = std::max(1, QThread::idealThreadCount());
        // Under an address-space limit every thread's stack and malloc arena count against it:
        // fewer threads, and no arena each.
        rlimit limit{};
        if (::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
            constexpr rlim_t kPerThread = rlim_t(256) << 20;
            threads = int(std::clamp<rlim_t>(limit.rlim_cur / kPerThread, 1, rlim_t(threads)));
            ::mallopt(M_ARENA_MAX, 2);
        }
        p->setMaxThreadCount(threads);
        // The jobs need little stack: no large buffers live on it.
        p->setStackSize(1u << 20);
        return p;
    }();
    return *instance;
}

int WorkerPool::threads()
{
    return std::max(1, pool().maxThreadCount());
}

void WorkerPool::startHelpers(int count, const std::function<void()> &help)
{
    for (int i = 0; i < count; ++i)
        pool().start(help);
}

void WorkerPool::forEach(qsizetype count, const std::function<void(qsizetype)> &work, int threads)
{
    if (count <= 0)
        return;
    if (threads <= 0)
        threads = WorkerPool::threads();
    const int helpers = int(std::min<qsizetype>(threads, count) - 1);
    if (helpers <= 0) {
        for (qsizetype i = 0; i < count; ++i)
            work(i);
        return;
    }
    struct State {
        std::atomic<qsizetype> next{0};
        qsizetype count = 0;
        std::mutex mutex;
        std::condition_variable changed;
        qsizetype done = 0;
        const std::function<void(qsizetype)> *work = nullptr;
    };
    const auto state = std::make_shared<State>();
    state->count = count;
    state->work = &work;
    // Helpers that start after every item was taken touch nothing but the shared state.
    const auto run = [](State &s) {
        qsizetype finished = 0;
        for (qsizetype i; (i = s.next.fetch_add(1)) < s.count; ++finished)
            (*s.work)(i);
        if (finished > 0) {
            const std::lock_guard lock(s.mutex);
            s.done += finished;
            s.changed.notify_all();
        }
    };
    startHelpers(helpers, [state, run] { run(*state); });
    run(*state);
    std::unique_lock lock(state->mutex);
    state->changed.wait(lock, [&] { return state->done == state->count; });
}
