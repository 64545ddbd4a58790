// SPDX-License-Identifier: GPL-3.0-or-later
#include "documents/filehistory.h"
#include "support/testenvironment.h"

#include <QTest>

// Checks that a FileHistory lists each name once, in the order of first opening, and that it copes
// with tens of thousands of names. The table-driven test feeds a list of names to a fresh history
// and compares the names and the count it gives back. The other test fills one history, then
// probes it for a repeat and for its last entry.
class TestFileHistory : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { prepareTestEnvironment(); }
    void addsInFirstOpenOrder_data();
    void addsInFirstOpenOrder();
    void keepsThousandsOfEntries();
};

void TestFileHistory::addsInFirstOpenOrder_data()
{
    QTest::addColumn<QStringList>("opened");
    QTest::addColumn<QStringList>("listed");

    QTest::newRow("nothing opened") << QStringList() << QStringList();
    QTest::newRow("same file twice listed once")
        << QStringList{"/t/a.txt", "/t/a.txt"} << QStringList{"/t/a.txt"};
    QTest::newRow("other letter case listed again")
        << QStringList{"/t/a.txt", "/t/A.txt"} << QStringList{"/t/a.txt", "/t/A.txt"};
    // Five adds give three names: the second a and the second b neither add an entry nor move the
    // one already there.
    QTest::newRow("reopening keeps the first-open order")
        << QStringList{"/t/a", "/t/b", "/t/a", "/t/c", "/t/b"}
        << QStringList{"/t/a", "/t/b", "/t/c"};
    QTest::newRow("a name written like the separator is still a name")
        << QStringList{"-"} << QStringList{"-"};
}

void TestFileHistory::addsInFirstOpenOrder()
{
    QFETCH(QStringList, opened);
    QFETCH(QStringList, listed);

    FileHistory history;
    for (const QString &name : opened)
        history.add(name);
    QCOMPARE(history.names(), listed);
    QCOMPARE(history.count(), listed.size());
}

void TestFileHistory::keepsThousandsOfEntries()
{
    // More than a 16-bit count holds.
    constexpr int kFiles = 40000;
    FileHistory history;
    for (int i = 0; i < kFiles; ++i)
        QVERIFY(history.add(QStringLiteral("/t/file%1.txt").arg(i)));
    // add tells a new name by true and a repeat by false; file123 came in with the loop, so the
    // count must still be 40000.
    QVERIFY(!history.add(QStringLiteral("/t/file123.txt")));
    QCOMPARE(history.count(), kFiles);
    QCOMPARE(history.at(kFiles - 1), QStringLiteral("/t/file%1.txt").arg(kFiles - 1));
}

QTEST_GUILESS_MAIN(TestFileHistory)
#include "tst_filehistory.moc"
