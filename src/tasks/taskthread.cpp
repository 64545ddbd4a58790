// SPDX-License-Identifier: GPL-3.0-or-later
#include "tasks/taskthread.h"

#include <cerrno>

struct TaskThread::Entry {
    std::function<void()> run;
    std::exception_ptr failure;

    static void *main(void *self)
    {
        auto *entry = static_cast<Entry *>(self);
        try {
            entry->run();
        } catch (...) {
            entry->failure = std::current_exception();
        }
        // What the work holds goes with its thread, not with whoever joins it later.
        entry->run = nullptr;
        return nullptr;
    }
};

TaskThread::TaskThread() = default;

TaskThread::~TaskThread()
{
    join();
}

bool TaskThread::start(std::function<void()> run)
{
    join();
    auto entry = std::make_unique<Entry>();
    entry->run = std::move(run);
    pthread_attr_t attributes;
    if (::pthread_attr_init(&attributes) != 0)
        return false;
    ::pthread_attr_setstacksize(&attributes, StackBytes);
    const int started = ::pthread_create(&m_thread, &attributes, &Entry::main, entry.get());
    ::pthread_attr_destroy(&attributes);
    if (started != 0)
        return false;
    m_entry = std::move(entry);
    return true;
}

std::exception_ptr TaskThread::join()
{
    if (!m_entry)
        return nullptr;
    ::pthread_join(m_thread, nullptr);
    std::exception_ptr failure = std::move(m_entry->failure);
    m_entry.reset();
    return failure;
}
