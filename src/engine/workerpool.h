#pragma once

#include <QtGlobal>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class QThreadPool;

// The threads that the engine's large jobs share: indexing a file, decoding, encoding and
// searching a document. One pool of the machine's ideal thread count, so that a large file never
// multiplies threads and a two-core machine runs two workers.
//
// Every job below lets the calling thread take items as well and waits only for items that some
// thread has begun: a job started from inside another (or while the pool is busy) still runs to
// its end, on the caller alone if need be.
class WorkerPool {
public:
    static QThreadPool &pool();
    // The number of threads a job may use, the caller's own included.
    static int threads();

    // Runs work(i) for every i in [0, count), on up to `threads` threads (0: threads()), and
    // returns once all are done.
    static void forEach(qsizetype count, const std::function<void(qsizetype)> &work,
                        int threads = 0);

    // Starts helpers for a job; each runs `help` until it returns.
    static void startHelpers(int count, const std::function<void()> &help);
};

// Items computed ahead on the pool and handed out in order, at most `window` ahead of the one
// taken last, so that a long job (encoding a file for a save, searching it) keeps its memory
// bounded and stops early when its consumer does.
template <typename Result> class OrderedWork {
public:
    using Produce = std::function<Result(qsizetype)>;

    OrderedWork(qsizetype count, Produce produce, int threads = 0, int window = 0)
        : m_state(std::make_shared<State>())
    {
        State &s = *m_state;
        s.count = count;
        s.produce = std::move(produce);
        s.helpers = std::max(0, (threads > 0 ? threads : WorkerPool::threads()) - 1);
        s.window = std::max<qsizetype>(window > 0 ? window : 2 * (s.helpers + 1), 1);
        s.ready.resize(size_t(s.window));
        startHelpers();
    }
    ~OrderedWork() { stop(); }
    OrderedWork(const OrderedWork &) = delete;
    OrderedWork &operator=(const OrderedWork &) = delete;

    // The next result in order, computed here when no helper has begun it; false at the end.
    bool next(Result &out)
    {
        State &s = *m_state;
        std::unique_lock lock(s.mutex);
        if (s.consumed >= s.count || s.stopping)
            return false;
        const qsizetype wanted = s.consumed;
        auto &slot = s.ready[size_t(wanted % s.window)];
        while (!slot.has_value()) {
            if (s.claimed == wanted) {
                ++s.claimed;
                ++s.busy;
                lock.unlock();
                Result r = s.produce(wanted);
                lock.lock();
                --s.busy;
                slot = std::move(r);
                break;
            }
            s.changed.wait(lock);
        }
        out = std::move(*slot);
        slot.reset();
        ++s.consumed;
        s.changed.notify_all();
        lock.unlock();
        startHelpers();
        return true;
    }

    // No more items are begun; waits for those being computed.
    void stop()
    {
        State &s = *m_state;
        std::unique_lock lock(s.mutex);
        s.stopping = true;
        s.changed.wait(lock, [&s] { return s.busy == 0; });
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        Produce produce;
        qsizetype count = 0;
        qsizetype window = 1;
        qsizetype claimed = 0;
        qsizetype consumed = 0;
        int helpers = 0; // that may run at once
        int running = 0; // started, or queued on the pool
        int busy = 0;    // inside produce
        bool stopping = false;
        std::vector<std::optional<Result>> ready;

        bool claimable() const
        {
            return !stopping && claimed < count && claimed < consumed + window;
        }
    };

    void startHelpers()
    {
        const std::shared_ptr<State> state = m_state;
        int wanted = 0;
        {
            const std::lock_guard lock(state->mutex);
            const qsizetype open =
                std::min(state->count, state->consumed + state->window) - state->claimed;
            while (state->running + wanted < state->helpers && wanted < open)
                ++wanted;
            state->running += wanted;
        }
        if (wanted > 0)
            WorkerPool::startHelpers(wanted, [state] { help(*state); });
    }

    static void help(State &s)
    {
        std::unique_lock lock(s.mutex);
        while (s.claimable()) {
            const qsizetype i = s.claimed++;
            ++s.busy;
            lock.unlock();
            Result r = s.produce(i);
            lock.lock();
            --s.busy;
            s.ready[size_t(i % s.window)] = std::move(r);
            s.changed.notify_all();
        }
        --s.running;
        s.changed.notify_all();
    }

    std::shared_ptr<State> m_state;
};
