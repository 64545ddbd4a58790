// SPDX-License-Identifier: GPL-3.0-or-later
#include "tasks/backgroundtask.h"
#include "tasks/taskthread.h"
#include "tasks/windowthread.h"

#include <QTest>
#include <QThread>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

// Work on a thread of its own, and news from such threads for the window's.
class TestBackgroundTask : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void outcomeReachesTheOneWhoWaits_data();
    void outcomeReachesTheOneWhoWaits();
    void goingAsksTheWorkToStopAndWaitsForIt();
    void endedIsCalledOnceTheOutcomeCanBeTaken();
    void threadKeepsWhatItsWorkThrew();
    void threadsServeOneWorkAtATimeAndReleaseItBeforeTheJoin();
    void callsReachTheWindowThreadInOrder();
};

void TestBackgroundTask::outcomeReachesTheOneWhoWaits_data()
{
    QTest::addColumn<bool>("throws");
    QTest::newRow("a result") << false;
    QTest::newRow("an exception") << true;
}

void TestBackgroundTask::outcomeReachesTheOneWhoWaits()
{
    QFETCH(bool, throws);
    const std::thread::id caller = std::this_thread::get_id();
    BackgroundTask<int> task([throws, caller](std::stop_token) {
        if (std::this_thread::get_id() == caller)
            throw std::logic_error("ran on the caller");
        if (throws)
            throw std::runtime_error("out of luck");
        return 42;
    });
    if (throws) {
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, task.take());
    } else {
        QCOMPARE(task.take(), 42);
    }
    QVERIFY(task.isDone());
}

// Whoever started the work may go before it ends: the work is asked to stop and waited for, so
// that nothing it touches goes first.
void TestBackgroundTask::goingAsksTheWorkToStopAndWaitsForIt()
{
    std::atomic<bool> began{false};
    std::atomic<bool> ended{false};
    {
        BackgroundTask<int> task([&](std::stop_token stop) {
            began = true;
            while (!stop.stop_requested())
                std::this_thread::yield();
            ended = true;
            return 0;
        });
        QTRY_VERIFY(began.load());
        QVERIFY(!task.isDone());
    }
    QVERIFY(ended.load());
}

void TestBackgroundTask::endedIsCalledOnceTheOutcomeCanBeTaken()
{
    std::atomic<bool> doneWhenEnded{false};
    std::atomic<int> calls{0};
    BackgroundTask<int> *running = nullptr;
    std::atomic<bool> ready{false};
    BackgroundTask<int> task(
        [&](std::stop_token) {
            while (!ready.load())
                std::this_thread::yield();
            return 7;
        },
        [&] {
            doneWhenEnded = running->isDone();
            ++calls;
        });
    running = &task;
    ready = true;
    QCOMPARE(task.take(), 7);
    QCOMPARE(calls.load(), 1);
    QVERIFY(doneWhenEnded.load());
}

void TestBackgroundTask::threadKeepsWhatItsWorkThrew()
{
    TaskThread thread;
    QVERIFY(thread.start([] { throw std::runtime_error("thrown on the thread"); }));
    const std::exception_ptr failure = thread.join();
    QVERIFY(failure);
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, std::rethrow_exception(failure));
    QVERIFY(!thread.joinable());
}

// Threads whose work is over serve the next: several works started at once still run side by
// side, each on a thread of its own, and the join returns only once what a work held is gone.
void TestBackgroundTask::threadsServeOneWorkAtATimeAndReleaseItBeforeTheJoin()
{
    constexpr int Works = 8;
    for (int round = 0; round < 3; ++round) {
        std::atomic<int> running{0};
        std::atomic<bool> allAtOnce{true};
        const auto held = std::make_shared<int>(round);
        std::vector<std::unique_ptr<TaskThread>> threads;
        for (int i = 0; i < Works; ++i) {
            threads.push_back(std::make_unique<TaskThread>());
            QVERIFY(threads.back()->start([&running, &allAtOnce, held] {
                ++running;
                const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
                while (running.load() < Works && std::chrono::steady_clock::now() < deadline)
                    std::this_thread::yield();
                if (running.load() < Works)
                    allAtOnce = false;
            }));
        }
        for (const std::unique_ptr<TaskThread> &thread : threads) {
            QVERIFY(!thread->join());
            QVERIFY(!thread->joinable());
        }
        QVERIFY(allAtOnce.load());
        QCOMPARE(held.use_count(), 1);
    }
}

// What workers post runs on the window's thread, in the order posted, on a turn of its loop.
void TestBackgroundTask::callsReachTheWindowThreadInOrder()
{
    QThread *const window = QThread::currentThread();
    QList<int> order;
    bool allOnWindow = true;
    TaskThread worker;
    QVERIFY(worker.start([&] {
        for (int i = 0; i < 100; ++i)
            WindowThread::post([&, i] {
                allOnWindow = allOnWindow && QThread::currentThread() == window;
                order << i;
            });
    }));
    QVERIFY(!worker.join());
    QTRY_COMPARE(order.size(), 100);
    for (int i = 0; i < 100; ++i)
        QCOMPARE(order.at(i), i);
    QVERIFY(allOnWindow);
}

QTEST_GUILESS_MAIN(TestBackgroundTask)
#include "tst_backgroundtask.moc"
