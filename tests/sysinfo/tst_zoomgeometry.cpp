// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/testenvironment.h"
#include "sysinfo/zoomgeometry.h"

#include <QTest>

// Checks ZoomStepRect, which gives step i of n of a zoom: the outer rectangle scaled to i/n and
// centred on the same middle. The size is rounded first and the position worked out from the
// rounded size, with halves going to the even number.
class TestZoomGeometry : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { prepareTestEnvironment(); }
    void steps_data();
    void steps();
    void everyStepInsideOuter();
    void noStepsForNonPositiveCount();
};

void TestZoomGeometry::steps_data()
{
    QTest::addColumn<QRect>("outer");
    QTest::addColumn<int>("i");
    QTest::addColumn<int>("n");
    QTest::addColumn<QRect>("expected"); // x, y, cx, cy

    const QRect example(234, 103, 318, 401);
    QTest::newRow("example step 1, X 392.5 to even")
        << example << 1 << 300 << QRect(392, 303, 1, 1);
    // 401 / 2 = 200.5 becomes 200; then 234 + 159 / 2 = 313.5 becomes 314, and 103 + 201 / 2 =
    // 203.5 becomes 204.
    QTest::newRow("example step 150, Cy 200.5, X 313.5, Y 203.5")
        << example << 150 << 300 << QRect(314, 204, 159, 200);
    QTest::newRow("example step 300 is the outer rectangle") << example << 300 << 300 << example;
    QTest::newRow("n = 1 is the outer rectangle") << example << 1 << 1 << example;
    QTest::newRow("negative origin")
        << QRect(-100, -50, 200, 100) << 1 << 2 << QRect(-50, -25, 100, 50);
    QTest::newRow("beyond 16 bits")
        << QRect(40000, 70000, 100000, 80000) << 1 << 4 << QRect(77500, 100000, 25000, 20000);
    QTest::newRow("empty outer") << QRect(10, 10, 0, 0) << 3 << 5 << QRect(10, 10, 0, 0);
}

void TestZoomGeometry::steps()
{
    QFETCH(QRect, outer);
    QFETCH(int, i);
    QFETCH(int, n);
    QFETCH(QRect, expected);
    QCOMPARE(ZoomStepRect(outer, i, n), expected);
}

void TestZoomGeometry::everyStepInsideOuter()
{
    // Odd sides make halves frequent, and rounding them must not push a step over the edge.
    const QRect outer(7, 9, 641, 479);
    for (int i = 1; i <= 300; ++i) {
        const QRect step = ZoomStepRect(outer, i, 300);
        QVERIFY2(outer.contains(step), qPrintable(QString::number(i)));
    }
}

void TestZoomGeometry::noStepsForNonPositiveCount()
{
    // A count of 0 would otherwise be a division by zero; it and negative counts give a null
    // rectangle.
    QCOMPARE(ZoomStepRect(QRect(0, 0, 10, 10), 1, 0), QRect());
    QCOMPARE(ZoomStepRect(QRect(0, 0, 10, 10), 1, -3), QRect());
}

QTEST_GUILESS_MAIN(TestZoomGeometry)
#include "tst_zoomgeometry.moc"
