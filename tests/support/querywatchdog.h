// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

// Ends the test program with a message when one step takes longer than a bound: a query that
// never returns (a loop in an accessibility interface) fails the test at once, saying which,
// instead of hanging it until the test runner's timeout. A watchdog, not a measurement: the
// bound is far beyond any answer.
class QueryWatchdog {
public:
    explicit QueryWatchdog(std::chrono::seconds bound = std::chrono::seconds(20));
    ~QueryWatchdog();
    QueryWatchdog(const QueryWatchdog &) = delete;
    QueryWatchdog &operator=(const QueryWatchdog &) = delete;

    // The step about to run, until the next one (or done()).
    void step(const QString &what);
    void done();

private:
    void watch();

    const std::chrono::seconds m_bound;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    QString m_what;
    std::chrono::steady_clock::time_point m_since;
    bool m_running = false;
    bool m_stop = false;
    std::thread m_thread;
};
