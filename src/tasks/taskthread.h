// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <exception>
#include <functional>
#include <memory>

// A thread the program starts for work of its own. Every thread it runs starts here: with a small
// stack, since under an address-space limit each thread's reservation counts against it, and
// with nothing thrown inside going past its entry: what the work ended with is kept for the one
// who joins it. The work is waited for, at the latest, when this goes. A thread whose work is
// over stays a few seconds for the next one started, instead of ending: starting a thread and
// waiting for its end cost more than a short piece of work takes.
class TaskThread {
public:
    TaskThread();
    ~TaskThread();
    TaskThread(const TaskThread &) = delete;
    TaskThread &operator=(const TaskThread &) = delete;

    // Runs `run` on a thread of its own (a new one, or one whose work is over); false, with nothing
    // started, when the system has no thread to give (the caller then does the work itself).
    bool start(std::function<void()> run);
    bool joinable() const { return m_entry != nullptr; }
    // Waits for the work to end, with everything it held released; gives the exception it ended
    // with, or null.
    std::exception_ptr join();

    // The work run on these threads keeps no large buffers on its stack; the sanitizers make
    // every frame several times larger.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    static constexpr std::size_t StackBytes = std::size_t(4) << 20;
#else
    static constexpr std::size_t StackBytes = std::size_t(1) << 20;
#endif

    // One piece of work and what it ended with, between the thread that runs it and the joiner.
    struct Entry;

private:
    std::unique_ptr<Entry> m_entry;
};
