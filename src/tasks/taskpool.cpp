// SPDX-License-Identifier: GPL-3.0-or-later
#include "tasks/taskpool.h"

#include "tasks/taskthread.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include <malloc.h>
#include <sched.h>
#include <sys/resource.h>

namespace {

int machineThreads()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    int count = 0;
    if (::sched_getaffinity(0, sizeof set, &set) == 0)
        count = CPU_COUNT(&set);
    if (count <= 0)
        count = int(std::thread::hardware_concurrency());
    return std::max(1, count);
}

int limitedThreads()
{
    int threads = machineThreads();
    // Under an address-space limit every thread's stack and malloc arena count against it:
    // fewer threads, and no arena each.
    rlimit limit{};
    if (::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        constexpr rlim_t PerThread = rlim_t(256) << 20;
        threads = int(std::clamp<rlim_t>(limit.rlim_cur / PerThread, 1, rlim_t(threads)));
        // NOLINTNEXTLINE(concurrency-mt-unsafe): run once; a racing malloc may make one arena more
        ::mallopt(M_ARENA_MAX, 2);
    }
    return threads;
}

// The pool's threads start when work first wants them and stay, idle, until the program ends.
// A job's caller works beside them: one fewer than the limit.
class Pool {
public:
    explicit Pool(int limit) : m_limit(limit), m_size(limit - 1) {}
    ~Pool()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_changed.notify_all();
        for (const std::unique_ptr<TaskThread> &worker : m_workers)
            worker->join();
    }
    Pool(const Pool &) = delete;
    Pool &operator=(const Pool &) = delete;

    int limit() const { return m_limit; }
    int started()
    {
        const std::lock_guard lock(m_mutex);
        return int(m_workers.size());
    }

    void post(std::function<void()> help)
    {
        const std::lock_guard lock(m_mutex);
        if (m_stopping)
            return;
        m_queue.push_back(std::move(help));
        m_changed.notify_one();
        if (m_idle < qsizetype(m_queue.size()) && int(m_workers.size()) < m_size) {
            auto worker = std::make_unique<TaskThread>();
            if (worker->start([this] { work(); }))
                m_workers.push_back(std::move(worker));
        }
        // No thread to be had: the job's caller does the items itself, and waits for none.
        if (m_workers.empty())
            m_queue.clear();
    }

private:
    void work()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            ++m_idle;
            m_changed.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
            --m_idle;
            if (m_stopping)
                return;
            std::function<void()> help = std::move(m_queue.front());
            m_queue.pop_front();
            lock.unlock();
            // A helper keeps its failures for its job; nothing else is ever run here.
            try {
                help();
            } catch (...) {
            }
            help = nullptr;
            lock.lock();
        }
    }

    const int m_limit;
    const int m_size;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::function<void()>> m_queue;
    std::vector<std::unique_ptr<TaskThread>> m_workers;
    qsizetype m_idle = 0;
    bool m_stopping = false;
};

Pool &pool()
{
    static Pool instance(limitedThreads());
    return instance;
}

// One forEach: its items, who is inside them, and how it ended.
struct Job {
    Job(qsizetype n, std::function<void(qsizetype)> w) : count(n), work(std::move(w)) {}

    const qsizetype count;
    std::function<void(qsizetype)> work;
    std::atomic<qsizetype> next{0};
    std::atomic<bool> failed{false};
    std::mutex mutex;
    std::condition_variable changed;
    int inside = 0;
    bool closed = false; // the caller has returned, or is about to: no helper begins
    std::exception_ptr failure;

    void help()
    {
        {
            const std::lock_guard lock(mutex);
            if (closed)
                return;
            ++inside;
        }
        try {
            for (qsizetype i; !failed.load(std::memory_order_relaxed) && (i = next++) < count;)
                work(i);
        } catch (...) {
            const std::lock_guard lock(mutex);
            if (!failure)
                failure = std::current_exception();
            failed = true;
        }
        const std::lock_guard lock(mutex);
        --inside;
        changed.notify_all();
    }

    // Waits for every helper that has begun; the ones that begin later find the job closed and
    // touch nothing of it. What the items called goes here, on the caller's thread.
    void finish()
    {
        std::unique_lock lock(mutex);
        closed = true;
        changed.wait(lock, [this] { return inside == 0; });
        const std::function<void(qsizetype)> gone = std::move(work);
        work = nullptr;
        // Taken, not shared: the exception ends with the one who catches it.
        const std::exception_ptr thrown = std::exchange(failure, nullptr);
        lock.unlock();
        if (thrown)
            std::rethrow_exception(thrown);
    }
};

} // namespace

int TaskPool::threads()
{
    return pool().limit();
}

int TaskPool::started()
{
    return pool().started();
}

void TaskPool::post(std::function<void()> help)
{
    pool().post(std::move(help));
}

void TaskPool::forEach(qsizetype count, std::function<void(qsizetype)> work, int threads)
{
    if (count <= 0)
        return;
    if (threads <= 0)
        threads = TaskPool::threads();
    const int helpers = int(std::min<qsizetype>(threads, count) - 1);
    if (helpers <= 0) {
        for (qsizetype i = 0; i < count; ++i)
            work(i);
        return;
    }
    const auto job = std::make_shared<Job>(count, std::move(work));
    for (int h = 0; h < helpers; ++h)
        post([job] { job->help(); });
    job->help();
    job->finish();
}
