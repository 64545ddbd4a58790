// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "tasks/taskthread.h"

#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <utility>

// One long piece of work on a thread of its own (a read, a save, a long search, a file read
// ahead): what it gives, or the exception it ended with, goes back to the one who waits for it,
// who may ask it to stop meanwhile. The thread is asked to stop and waited for, at the latest,
// when this goes, so that nothing of the work outlives whoever started it. Where the system has
// no thread to give, the work is done at once, on the calling thread.
template <typename Result> class BackgroundTask {
public:
    using Work = std::function<Result(std::stop_token)>;

    // `ended`, when given, is called on the work's thread once its outcome can be taken.
    // NOLINTNEXTLINE(performance-unnecessary-value-param): moved below (tidy 14 misses it here)
    explicit BackgroundTask(Work work, std::function<void()> ended = {})
        : m_state(std::make_shared<State>())
    {
        m_state->work = std::move(work);
        m_state->ended = std::move(ended);
        const std::shared_ptr<State> state = m_state;
        if (!m_thread.start([state] { state->run(); }))
            state->run();
    }
    ~BackgroundTask()
    {
        requestStop();
        m_thread.join();
    }
    BackgroundTask(const BackgroundTask &) = delete;
    BackgroundTask &operator=(const BackgroundTask &) = delete;

    void requestStop() { m_state->stop.request_stop(); }
    bool stopRequested() const { return m_state->stop.stop_requested(); }

    bool isDone() const
    {
        const std::lock_guard lock(m_state->mutex);
        return m_state->done;
    }
    // True once the work is over; false when `bound` ran out first.
    bool waitFor(std::chrono::milliseconds bound)
    {
        std::unique_lock lock(m_state->mutex);
        return m_state->over.wait_for(lock, bound, [this] { return m_state->done; });
    }
    void wait()
    {
        {
            std::unique_lock lock(m_state->mutex);
            m_state->over.wait(lock, [this] { return m_state->done; });
        }
        m_thread.join();
    }

    // Waits for the work; gives what it gave, or rethrows here what it ended with.
    Result take()
    {
        wait();
        // Taken, not shared: the exception ends with the one who catches it.
        if (const std::exception_ptr failure = std::exchange(m_state->failure, nullptr))
            std::rethrow_exception(failure);
        return std::move(*m_state->result);
    }

private:
    struct State {
        Work work;
        std::function<void()> ended;
        std::stop_source stop;
        std::mutex mutex;
        std::condition_variable over;
        bool done = false;
        std::optional<Result> result;
        std::exception_ptr failure;

        void run()
        {
            std::optional<Result> value;
            std::exception_ptr thrown;
            try {
                value.emplace(work(stop.get_token()));
            } catch (...) {
                thrown = std::current_exception();
            }
            work = nullptr;
            {
                const std::lock_guard lock(mutex);
                result = std::move(value);
                failure = thrown;
                done = true;
            }
            over.notify_all();
            if (ended)
                ended();
        }
    };

    std::shared_ptr<State> m_state;
    TaskThread m_thread;
};
