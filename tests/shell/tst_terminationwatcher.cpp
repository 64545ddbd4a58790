// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/terminationwatcher.h"

#include <QSignalSpy>
#include <QTest>

#include <cerrno>
#include <csignal>

// SIGTERM and SIGHUP become a signal on the event loop; the handler leaves the interrupted
// code as it found it.
class TestTerminationWatcher : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void signalLeavesErrnoAsItWas_data();
    void signalLeavesErrnoAsItWas();
};

void TestTerminationWatcher::signalLeavesErrnoAsItWas_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << SIGTERM;
    QTest::newRow("SIGHUP") << SIGHUP;
}

// A signal that arrives while the program is between a failed call and the look at errno must
// not change errno, not even once the handler's own pipe is full and its write fails. The
// signals are raised until well past the pipe's room, without the event loop emptying it.
void TestTerminationWatcher::signalLeavesErrnoAsItWas()
{
    QFETCH(int, signal);
    TerminationWatcher watcher;
    QSignalSpy requested(&watcher, &TerminationWatcher::terminationRequested);
    constexpr int Raised = 50000;
    int changedAt = -1;
    for (int i = 0; i < Raised && changedAt < 0; ++i) {
        errno = EOWNERDEAD;
        ::raise(signal);
        if (errno != EOWNERDEAD)
            changedAt = i;
    }
    QCOMPARE(changedAt, -1);
    QTRY_VERIFY(requested.count() >= 1);
}

QTEST_GUILESS_MAIN(TestTerminationWatcher)
#include "tst_terminationwatcher.moc"
