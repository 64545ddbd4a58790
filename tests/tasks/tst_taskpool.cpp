// SPDX-License-Identifier: GPL-3.0-or-later
#include "tasks/orderedwork.h"
#include "tasks/taskpool.h"

#include <QProcess>
#include <QTest>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include <sys/resource.h>

namespace {

// Waits, on a worker, until `ready` holds, for at most a few seconds: a worker that waits for
// ever would hang the test instead of failing it.
template <typename Ready> bool await(Ready ready)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!ready()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::yield();
    }
    return true;
}

enum class Thrower { None, Caller, Helper };

} // namespace

// The task pool: jobs that carry their failures back to their caller, wait for everything they
// began on every path, and keep to the one thread limit.
class TestTaskPool : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void forEachEndsEveryItemBegunBeforeItReturns_data();
    void forEachEndsEveryItemBegunBeforeItReturns();
    void orderedWorkHandsOnAFailureInItsTurn_data();
    void orderedWorkHandsOnAFailureInItsTurn();
    void orderedWorkStopsComputingAfterAFailure();
    void addressSpaceLimitsThePool_data();
    void addressSpaceLimitsThePool();
};

void TestTaskPool::forEachEndsEveryItemBegunBeforeItReturns_data()
{
    QTest::addColumn<int>("thrower");
    QTest::newRow("no item throws") << int(Thrower::None);
    QTest::newRow("an item on the calling thread throws") << int(Thrower::Caller);
    QTest::newRow("an item on a helper throws") << int(Thrower::Helper);
}

// Whichever thread an item throws on, forEach gives the caller that exception, and only once
// every item begun on the helpers has ended: nothing of the job runs after it has returned.
void TestTaskPool::forEachEndsEveryItemBegunBeforeItReturns()
{
    QFETCH(int, thrower);
    if (TaskPool::threads() < 2)
        QSKIP("one thread: no helper to wait for");
    const std::thread::id caller = std::this_thread::get_id();
    std::atomic<int> begun{0};
    std::atomic<int> ended{0};
    std::atomic<bool> thrown{false};
    std::atomic<bool> helperBegan{false};
    QString caught;
    try {
        TaskPool::forEach(64, [&](qsizetype) {
            ++begun;
            const bool onCaller = std::this_thread::get_id() == caller;
            if (!onCaller)
                helperBegan = true;
            const bool throwsHere = (thrower == int(Thrower::Caller) && onCaller) ||
                                    (thrower == int(Thrower::Helper) && !onCaller);
            if (throwsHere && !thrown.exchange(true)) {
                // A helper is in the middle of an item as this one throws.
                await([&] { return helperBegan.load() || onCaller == false; });
                throw std::runtime_error(onCaller ? "caller" : "helper");
            }
            // The others go on a while after the throw.
            if (thrower != int(Thrower::None))
                await([&] { return thrown.load(); });
            volatile unsigned spin = 0;
            for (unsigned k = 0; k < 200000; ++k)
                spin = spin + k;
            ++ended;
        });
    } catch (const std::runtime_error &e) {
        caught = QString::fromLatin1(e.what());
    }
    const int begunNow = begun.load();
    const int endedNow = ended.load() + (thrower == int(Thrower::None) ? 0 : 1);
    QCOMPARE(endedNow, begunNow);
    switch (Thrower(thrower)) {
    case Thrower::None:
        QCOMPARE(caught, QString());
        QCOMPARE(begunNow, 64);
        break;
    case Thrower::Caller:
        QCOMPARE(caught, QStringLiteral("caller"));
        break;
    case Thrower::Helper:
        QCOMPARE(caught, QStringLiteral("helper"));
        break;
    }
}

void TestTaskPool::orderedWorkHandsOnAFailureInItsTurn_data()
{
    QTest::addColumn<int>("threads");
    QTest::addColumn<int>("failing");
    QTest::newRow("computed by the consumer, the first") << 1 << 0;
    QTest::newRow("computed by the consumer, a later one") << 1 << 5;
    QTest::newRow("computed on helpers, the first") << 4 << 0;
    QTest::newRow("computed on helpers, a later one") << 4 << 37;
}

// The items before the failing one come out in order; then next() throws what computing it
// threw, and the work can go (its destructor does not wait for ever for an item that never
// ended).
void TestTaskPool::orderedWorkHandsOnAFailureInItsTurn()
{
    QFETCH(int, threads);
    QFETCH(int, failing);
    QList<qsizetype> taken;
    QString caught;
    {
        OrderedWork<qsizetype> work(
            100,
            [failing](qsizetype i) {
                if (i == failing)
                    throw std::runtime_error("item " + std::to_string(i));
                return i;
            },
            threads);
        try {
            for (qsizetype item = 0; work.next(item);)
                taken << item;
        } catch (const std::runtime_error &e) {
            caught = QString::fromLatin1(e.what());
        }
        qsizetype more = 0;
        QVERIFY(!work.next(more)); // stopped
    }
    QList<qsizetype> expected;
    for (int i = 0; i < failing; ++i)
        expected << i;
    QCOMPARE(taken, expected);
    QCOMPARE(caught, QStringLiteral("item %1").arg(failing));
}

// Once an item has failed, no item is begun after it: the rest of a long job is not computed
// for nothing.
void TestTaskPool::orderedWorkStopsComputingAfterAFailure()
{
    std::atomic<int> computedAfter{0};
    {
        OrderedWork<int> work(
            100000,
            [&](qsizetype i) {
                if (i == 3)
                    throw std::runtime_error("failed");
                if (i > 3 + 64)
                    ++computedAfter;
                return int(i);
            },
            4, 8);
        int item = 0;
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, {
            while (work.next(item)) {
            }
        });
    }
    // At most a window's worth was begun ahead of the failure.
    QCOMPARE(computedAfter.load(), 0);
}

void TestTaskPool::addressSpaceLimitsThePool_data()
{
    QTest::addColumn<qint64>("limitMiB");
    QTest::addColumn<int>("expected");
    QTest::newRow("256 MiB: one thread") << qint64(256) << 1;
    QTest::newRow("600 MiB: two threads") << qint64(600) << 2;
}

// Under an address-space limit the pool has one thread per 256 MiB of it, whatever the jobs ask
// for; measured in a process of its own, started under the limit.
void TestTaskPool::addressSpaceLimitsThePool()
{
    QFETCH(qint64, limitMiB);
    QFETCH(int, expected);
    if (std::thread::hardware_concurrency() < 2)
        QSKIP("one core");
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    QSKIP("the sanitizers reserve more address space than the limit allows");
#endif
    QProcess probe;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TARVIK_POOL_PROBE_MIB"), QString::number(limitMiB));
    probe.setProcessEnvironment(environment);
    probe.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(probe.waitForFinished(60000));
    const QStringList figures = QString::fromLatin1(probe.readAllStandardOutput()).split(u' ');
    QCOMPARE(figures.size(), 2);
    QCOMPARE(figures.at(0).toInt(), expected);      // the limit
    QVERIFY(figures.at(1).toInt() <= expected - 1); // threads started beside the caller
}

// The probe: sets the limit before anything starts a thread, runs jobs that would take every
// core, and prints the pool's limit and how many threads it started.
static int probeUnderLimit(qint64 limitMiB)
{
    rlimit limit{rlim_t(limitMiB) << 20, rlim_t(limitMiB) << 20};
    if (::setrlimit(RLIMIT_AS, &limit) != 0)
        return 1;
    std::atomic<qsizetype> sum{0};
    TaskPool::forEach(
        1000, [&](qsizetype i) { sum += i; }, 64);
    OrderedWork<qsizetype> work(
        1000, [](qsizetype i) { return i; }, 64);
    for (qsizetype item = 0; work.next(item);)
        sum += item;
    std::printf("%d %d", TaskPool::threads(), TaskPool::started());
    return sum.load() == 2 * 999 * 1000 / 2 ? 0 : 1;
}

int main(int argc, char *argv[])
{
    const QByteArray probe = qgetenv("TARVIK_POOL_PROBE_MIB");
    if (!probe.isEmpty())
        return probeUnderLimit(probe.toLongLong());
    QCoreApplication app(argc, argv);
    TestTaskPool test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_taskpool.moc"
