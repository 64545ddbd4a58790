#include "platform/x11screenpainter.h"
#include "support/fakescreenpainter.h"
#include "support/testenvironment.h"
#include "sysinfo/zoomgeometry.h"
#include "sysinfo/zoomwindow.h"

#include <QGuiApplication>
#include <QPalette>
#include <QTest>
#include <QWidget>

class TestZoomWindow : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void directions_data();
    void directions();
    void nothingDrawnButSessionKept_data();
    void nothingDrawnButSessionKept();
    void oneStepIsTheOuterRectangle();
    void drawsInWindowBackgroundAtItsFrame();
    void unshownWindowZoomsWhereItWillOpen();
    void realPainterDoesNothingWithoutX11();
};

void TestZoomWindow::initTestCase()
{
    prepareTestEnvironment();
}

void TestZoomWindow::directions_data()
{
    QTest::addColumn<bool>("grow");
    QTest::newRow("open grows") << true;
    QTest::newRow("close shrinks") << false;
}

void TestZoomWindow::directions()
{
    QFETCH(bool, grow);
    const QRect outer(234, 103, 318, 401);
    FakeScreenPainter painter;
    ZoomRectangles(painter, outer, Qt::red, 300,
                   grow ? ZoomDirection::Grow : ZoomDirection::Shrink);
    QCOMPARE(painter.begins, 1);
    QCOMPARE(painter.ends, 1);
    QCOMPARE(painter.fills.value(0), QColor(Qt::red));
    QCOMPARE(painter.rectangles.size(), 300);
    QVERIFY(!painter.drawingOutsideSession);
    for (int k = 0; k < 300; ++k) {
        const int i = grow ? k + 1 : 300 - k;
        QCOMPARE(painter.rectangles[k], ZoomStepRect(outer, i, 300));
    }
    QCOMPARE(painter.rectangles[grow ? 299 : 0], outer);
}

void TestZoomWindow::nothingDrawnButSessionKept_data()
{
    QTest::addColumn<int>("steps");
    QTest::newRow("zero") << 0;
    QTest::newRow("negative") << -5;
}

void TestZoomWindow::nothingDrawnButSessionKept()
{
    QFETCH(int, steps);
    FakeScreenPainter painter;
    ZoomRectangles(painter, QRect(0, 0, 50, 50), Qt::gray, steps, ZoomDirection::Grow);
    QCOMPARE(painter.begins, 1);
    QCOMPARE(painter.ends, 1);
    QVERIFY(painter.rectangles.isEmpty());
}

void TestZoomWindow::oneStepIsTheOuterRectangle()
{
    const QRect outer(5, 6, 70, 80);
    for (ZoomDirection direction : {ZoomDirection::Grow, ZoomDirection::Shrink}) {
        FakeScreenPainter painter;
        ZoomRectangles(painter, outer, Qt::gray, 1, direction);
        QCOMPARE(painter.rectangles, QList<QRect>{outer});
    }
}

void TestZoomWindow::drawsInWindowBackgroundAtItsFrame()
{
    QWidget window;
    QPalette palette = window.palette();
    palette.setColor(QPalette::Window, QColor(0x12, 0x34, 0x56));
    window.setPalette(palette);
    window.setGeometry(40, 50, 300, 200);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    FakeScreenPainter painter;
    ZoomWindowClose(window, 10, painter);
    QCOMPARE(painter.fills.value(0), QColor(0x12, 0x34, 0x56));
    QCOMPARE(painter.rectangles.value(0), window.frameGeometry());
    QCOMPARE(painter.rectangles.size(), 10);
}

void TestZoomWindow::unshownWindowZoomsWhereItWillOpen()
{
    QWidget owner;
    owner.setGeometry(10, 10, 200, 100);
    owner.show();
    QVERIFY(QTest::qWaitForWindowExposed(&owner));
    QWidget window(&owner, Qt::Window);
    window.move(120, 90);
    window.resize(310, 378);

    FakeScreenPainter painter;
    ZoomWindowOpen(window, 300, painter);
    const QMargins frame(owner.geometry().left() - owner.frameGeometry().left(),
                         owner.geometry().top() - owner.frameGeometry().top(),
                         owner.frameGeometry().right() - owner.geometry().right(),
                         owner.frameGeometry().bottom() - owner.geometry().bottom());
    QCOMPARE(painter.rectangles.value(299), QRect(QPoint(120, 90), QSize(310, 378).grownBy(frame)));
    QVERIFY(!window.isVisible());
}

void TestZoomWindow::realPainterDoesNothingWithoutX11()
{
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("offscreen"));
    X11ScreenPainter painter;
    QVERIFY(!painter.begin(Qt::gray, QRect(0, 0, 10, 10), nullptr));
    painter.drawRectangle(QRect(0, 0, 10, 10));
    painter.end();
    ZoomRectangles(painter, QRect(0, 0, 100, 100), Qt::gray, 300, ZoomDirection::Shrink);
}

QTEST_MAIN(TestZoomWindow)
#include "tst_zoomwindow.moc"
