// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "tasks/taskpool.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

// Items computed ahead on the task pool and handed out in order, at most `window` ahead of the
// one taken last, so that a long job (encoding a file for a save, searching it) keeps its memory
// bounded and stops early when its consumer does.
//
// An item whose computation throws is handed out as that exception: next() rethrows it in its
// turn, and nothing is computed after it. Once this goes (on any path) no computation is under
// way and none begins; what `produce` holds goes with it, on the consumer's thread.
template <typename Result> class OrderedWork {
public:
    using Produce = std::function<Result(qsizetype)>;

    OrderedWork(qsizetype count, Produce produce, int threads = 0, int window = 0)
        : m_state(std::make_shared<State>())
    {
        State &s = *m_state;
        s.count = count;
        s.produce = std::move(produce);
        s.helpers = std::max(0, (threads > 0 ? threads : TaskPool::threads()) - 1);
        s.window = std::max<qsizetype>(window > 0 ? window : 2 * (s.helpers + 1), 1);
        s.ready.resize(size_t(s.window));
        startHelpers();
    }
    ~OrderedWork() { stop(); }
    OrderedWork(const OrderedWork &) = delete;
    OrderedWork &operator=(const OrderedWork &) = delete;

    // The next result in order, computed here when no helper has begun it; false at the end.
    // Rethrows what computing it threw.
    bool next(Result &out)
    {
        State &s = *m_state;
        std::unique_lock lock(s.mutex);
        if (s.consumed >= s.count || s.stopping)
            return false;
        const qsizetype wanted = s.consumed;
        Slot &slot = s.ready[size_t(wanted % s.window)];
        while (!slot.ready) {
            if (s.claimed == wanted && !s.failed) {
                ++s.claimed;
                s.compute(lock, wanted);
                break;
            }
            s.changed.wait(lock);
        }
        if (slot.failure) {
            const std::exception_ptr failure = slot.failure;
            slot = Slot();
            s.stopping = true;
            s.changed.notify_all();
            lock.unlock();
            std::rethrow_exception(failure);
        }
        out = std::move(*slot.value);
        slot = Slot();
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
        const Produce gone = std::move(s.produce);
        s.produce = nullptr;
        std::vector<Slot> left = std::move(s.ready);
        s.ready.clear();
        lock.unlock();
    }

private:
    struct Slot {
        bool ready = false;
        std::optional<Result> value;
        std::exception_ptr failure;
    };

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
        bool failed = false; // an item threw: none is begun after it
        std::vector<Slot> ready;

        bool claimable() const
        {
            return !stopping && !failed && claimed < count && claimed < consumed + window;
        }

        // Computes item i, claimed under the lock, which is let go meanwhile.
        void compute(std::unique_lock<std::mutex> &lock, qsizetype i)
        {
            ++busy;
            lock.unlock();
            std::optional<Result> value;
            std::exception_ptr failure;
            try {
                value.emplace(produce(i));
            } catch (...) {
                failure = std::current_exception();
            }
            lock.lock();
            --busy;
            Slot &slot = ready[size_t(i % window)];
            slot.value = std::move(value);
            slot.failure = failure;
            slot.ready = true;
            failed = failed || bool(failure);
            changed.notify_all();
        }
    };

    void startHelpers()
    {
        const std::shared_ptr<State> state = m_state;
        int wanted = 0;
        {
            const std::lock_guard lock(state->mutex);
            if (!state->claimable())
                return;
            const qsizetype open =
                std::min(state->count, state->consumed + state->window) - state->claimed;
            while (state->running + wanted < state->helpers && wanted < open)
                ++wanted;
            state->running += wanted;
        }
        for (int i = 0; i < wanted; ++i)
            TaskPool::post([state] { help(*state); });
    }

    static void help(State &s)
    {
        std::unique_lock lock(s.mutex);
        while (s.claimable())
            s.compute(lock, s.claimed++);
        --s.running;
        s.changed.notify_all();
    }

    std::shared_ptr<State> m_state;
};
