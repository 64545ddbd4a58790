// SPDX-License-Identifier: GPL-3.0-or-later
#include "tasks/windowthread.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <mutex>
#include <vector>

#include <sys/eventfd.h>
#include <unistd.h>

namespace {

// Keeps posted functions in one queue under a mutex and uses an eventfd to have the application's
// event loop run them. post appends and signals; the notifier then calls runPosted, which empties
// the queue on the window's thread. The mailbox opens as the application is made and closes
// through a post routine as it goes, and its phase decides whether a call is queued or dropped.
struct Mailbox {
    std::mutex mutex;
    std::vector<std::function<void()>> calls;
    enum class Phase { Before, Open, Closed } phase = Phase::Before; // of the application
    int fd = -1;
    bool woken = false; // a wake is in the descriptor, not yet read
};

Mailbox &mailbox()
{
    static Mailbox *const instance = new Mailbox; // outlives every thread that may post
    return *instance;
}

void signal(Mailbox &box)
{
    // Without a descriptor a posted call just stays queued, and openMailbox signals for it later.
    // While a wake is unread, another write would add nothing. Callers hold the mutex.
    if (box.fd < 0 || box.woken)
        return;
    box.woken = true;
    const eventfd_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(box.fd, &one, sizeof one);
}

void runPosted()
{
    Mailbox &box = mailbox();
    std::vector<std::function<void()>> calls;
    {
        const std::lock_guard lock(box.mutex);
        eventfd_t count = 0;
        [[maybe_unused]] const ssize_t read = ::read(box.fd, &count, sizeof count);
        box.woken = false;
        // Taken out under the lock but run after its release, as a call may itself post and would
        // otherwise lock the same mutex twice.
        calls.swap(box.calls);
    }
    for (std::function<void()> &call : calls)
        call();
}

QSocketNotifier *g_notifier = nullptr; // the window's thread's own

void closeMailbox()
{
    // The notifier goes before its descriptor is closed, so that it never watches a closed one.
    delete g_notifier;
    g_notifier = nullptr;
    Mailbox &box = mailbox();
    const std::lock_guard lock(box.mutex);
    if (box.fd >= 0)
        ::close(box.fd);
    box.fd = -1;
    box.woken = false;
    box.phase = Mailbox::Phase::Closed;
    box.calls.clear();
}

// On the window's thread, as the application is made.
void openMailbox()
{
    Mailbox &box = mailbox();
    {
        const std::lock_guard lock(box.mutex);
        if (box.fd >= 0)
            return;
        box.fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (box.fd < 0)
            return;
        box.phase = Mailbox::Phase::Open;
        g_notifier = new QSocketNotifier(box.fd, QSocketNotifier::Read);
        // What was posted before the loop existed runs on its first turn.
        if (!box.calls.empty())
            signal(box);
    }
    QObject::connect(g_notifier, &QSocketNotifier::activated, QCoreApplication::instance(),
                     [] { runPosted(); });
    qAddPostRoutine(closeMailbox);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(openMailbox)

void WindowThread::post(std::function<void()> call)
{
    Mailbox &box = mailbox();
    const std::lock_guard lock(box.mutex);
    if (box.phase == Mailbox::Phase::Closed)
        return;
    box.calls.push_back(std::move(call));
    signal(box);
}

void WindowThread::wake()
{
    Mailbox &box = mailbox();
    const std::lock_guard lock(box.mutex);
    signal(box);
}
