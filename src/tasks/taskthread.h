// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <exception>
#include <functional>
#include <memory>

#include <pthread.h>

// A thread the program starts for work of its own. Every thread it runs starts here: with a small
// stack, since under an address-space limit each thread's reservation counts against it, and
// with nothing thrown inside going past its entry: what the work ended with is kept for the one
// who joins it. The thread is joined, at the latest, when this goes.
class TaskThread {
public:
    TaskThread();
    ~TaskThread();
    TaskThread(const TaskThread &) = delete;
    TaskThread &operator=(const TaskThread &) = delete;

    // Runs `run` on a new thread; false, with nothing started, when the system has no thread to
    // give (the caller then does the work itself).
    bool start(std::function<void()> run);
    bool joinable() const { return m_entry != nullptr; }
    // Waits for the thread to end; gives the exception its work ended with, or null.
    std::exception_ptr join();

    // The work run on these threads keeps no large buffers on its stack; the sanitizers make
    // every frame several times larger.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    static constexpr std::size_t StackBytes = std::size_t(4) << 20;
#else
    static constexpr std::size_t StackBytes = std::size_t(1) << 20;
#endif

private:
    struct Entry;
    std::unique_ptr<Entry> m_entry;
    pthread_t m_thread{};
};
