// SPDX-License-Identifier: GPL-3.0-or-later
#include "tasks/taskthread.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <utility>
#include <vector>

#include <pthread.h>

struct TaskThread::Entry {
    std::function<void()> run;
    std::exception_ptr failure;
    std::mutex mutex;
    std::condition_variable over;
    bool done = false;

    void execute()
    {
        try {
            run();
        } catch (...) {
            failure = std::current_exception();
        }
        // What the work holds goes with its thread, not with whoever joins it later.
        run = nullptr;
        // Under the lock: the one who joins may destroy this as soon as it gets it.
        const std::lock_guard lock(mutex);
        done = true;
        over.notify_all();
    }
};

namespace {

// A thread whose work is over waits a while for the next before it ends: a new thread's start,
// its end and the join cost more than a save's comparison of a small file takes, and on a busy
// machine several times more.
struct Worker {
    std::condition_variable wake;
    TaskThread::Entry *next = nullptr;
};

constexpr int MostIdle = 4;
constexpr auto IdleFor = std::chrono::seconds(5);

struct Idle {
    std::mutex mutex;
    std::vector<Worker *> workers;
};

Idle &idle()
{
    static Idle *const instance = new Idle; // outlives every thread that waits in it
    return *instance;
}

void *workerMain(void *self)
{
    auto *worker = static_cast<Worker *>(self);
    Idle &box = idle();
    TaskThread::Entry *entry = worker->next;
    worker->next = nullptr;
    for (;;) {
        entry->execute(); // entry may be gone from here on
        std::unique_lock lock(box.mutex);
        if (int(box.workers.size()) >= MostIdle)
            break;
        box.workers.push_back(worker);
        if (!worker->wake.wait_for(lock, IdleFor, [worker] { return worker->next != nullptr; })) {
            std::erase(box.workers, worker);
            break;
        }
        entry = std::exchange(worker->next, nullptr);
    }
    delete worker;
    return nullptr;
}

} // namespace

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
    Idle &box = idle();
    {
        const std::lock_guard lock(box.mutex);
        if (!box.workers.empty()) {
            Worker *const worker = box.workers.back();
            box.workers.pop_back();
            worker->next = entry.get();
            worker->wake.notify_one();
            m_entry = std::move(entry);
            return true;
        }
    }
    auto *worker = new Worker;
    worker->next = entry.get();
    pthread_attr_t attributes;
    if (::pthread_attr_init(&attributes) != 0) {
        delete worker;
        return false;
    }
    ::pthread_attr_setstacksize(&attributes, StackBytes);
    ::pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    pthread_t thread{};
    const int started = ::pthread_create(&thread, &attributes, &workerMain, worker);
    ::pthread_attr_destroy(&attributes);
    if (started != 0) {
        delete worker;
        return false;
    }
    m_entry = std::move(entry);
    return true;
}

std::exception_ptr TaskThread::join()
{
    if (!m_entry)
        return nullptr;
    {
        std::unique_lock lock(m_entry->mutex);
        m_entry->over.wait(lock, [this] { return m_entry->done; });
    }
    std::exception_ptr failure = std::move(m_entry->failure);
    m_entry.reset();
    return failure;
}
