// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/querywatchdog.h"

#include <cstdio>
#include <cstdlib>

// Runs a thread that compares the age of the current step with the bound. step() restarts the
// clock and done() pauses it, both under the mutex that the thread holds while it checks.
QueryWatchdog::QueryWatchdog(std::chrono::seconds bound)
    : m_bound(bound), m_thread([this] { watch(); })
{}

QueryWatchdog::~QueryWatchdog()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

void QueryWatchdog::step(const QString &what)
{
    const std::lock_guard lock(m_mutex);
    m_what = what;
    m_since = std::chrono::steady_clock::now();
    m_running = true;
}

void QueryWatchdog::done()
{
    const std::lock_guard lock(m_mutex);
    m_running = false;
}

void QueryWatchdog::watch()
{
    std::unique_lock lock(m_mutex);
    while (!m_stop) {
        // An overrun is noticed up to about 200 ms late; the destructor's notify cuts the wait
        // short.
        m_wake.wait_for(lock, std::chrono::milliseconds(200));
        if (m_running && std::chrono::steady_clock::now() - m_since > m_bound) {
            std::fprintf(stderr, "FAIL: no answer within %lld s: %s\n",
                         static_cast<long long>(m_bound.count()), qPrintable(m_what));
            std::fflush(stderr);
            // Runs no destructors or exit handlers, which could wait for the stuck step.
            std::_Exit(EXIT_FAILURE);
        }
    }
}
