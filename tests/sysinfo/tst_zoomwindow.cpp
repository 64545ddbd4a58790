// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/sessionscreenpainter.h"
#include "platform/x11screenpainter.h"
#include "support/fakescreenpainter.h"
#include "support/testenvironment.h"
#include "sysinfo/zoomgeometry.h"
#include "sysinfo/zoompause.h"
#include "sysinfo/zoomwindow.h"

#include <QFile>
#include <QGuiApplication>
#include <QPalette>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <thread>

// Drives the zoom drawing functions with a FakeScreenPainter that records sessions, fills,
// rectangles and presented step counts, and compares the records with ZoomStepRect or with a
// widget's geometry. Two tests use the real painters on the offscreen platform, where begin()
// fails and the calls after it must do nothing. Pause settings travel through an environment
// variable of the whole process, so the tests that set it also unset it before comparing results.
// The last test runs a second thread beside the drawing one, and the marker file alone keeps the
// two in step.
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
    void unshownWindowTakesTheFrameTheWindowManagerTells();
    void realPainterDoesNothingWithoutX11();
    void sessionPainterDrawsNothingOffscreen();
    void stepsByFrame_data();
    void stepsByFrame();
    void compositedDrawingIsSpreadOverFrames_data();
    void compositedDrawingIsSpreadOverFrames();
    void bareDrawingIsNeitherPacedNorPresented();
    void pauseSettings_data();
    void pauseSettings();
    void pauseHoldsUntilTheMarkerIsRemoved();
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
    // The 300 rectangles share one session, so a second begin or a missing end shows up here.
    QCOMPARE(painter.begins, 1);
    QCOMPARE(painter.ends, 1);
    QCOMPARE(painter.fills.value(0), QColor(Qt::red));
    QCOMPARE(painter.rectangles.size(), 300);
    QVERIFY(!painter.drawingOutsideSession);
    for (int k = 0; k < 300; ++k) {
        // Growing draws steps 1 to 300, so k = 0 expects step 1. Shrinking draws the same steps
        // backwards, so k = 0 expects step 300 and k = 299 expects step 1.
        const int i = grow ? k + 1 : 300 - k;
        QCOMPARE(painter.rectangles[k], ZoomStepRect(outer, i, 300));
    }
    // Step 300 of 300 is the outer rectangle itself: the last one drawn when growing, the first
    // when shrinking.
    QCOMPARE(painter.rectangles[grow ? 299 : 0], outer);
}

void TestZoomWindow::nothingDrawnButSessionKept_data()
{
    QTest::addColumn<int>("steps");
    QTest::newRow("zero") << 0;
    QTest::newRow("negative") << -5;
}

// A count of zero or below draws no rectangle, yet the painter is still begun and ended once.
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
    // With one step the first and the last are the same, so the direction must make no difference.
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
    // The colour is set on this window alone, so a match shows that the fill was read from its own
    // palette.
    palette.setColor(QPalette::Window, QColor(0x12, 0x34, 0x56));
    window.setPalette(palette);
    window.setGeometry(40, 50, 300, 200);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    FakeScreenPainter painter;
    ZoomWindowClose(window, 10, painter);
    QCOMPARE(painter.fills.value(0), QColor(0x12, 0x34, 0x56));
    // Closing shrinks, so the first rectangle recorded is step 10 of 10, the full frame and not
    // just the client area.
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
    QCOMPARE(painter.extentQueries, 1);
    // Outer edge against inner edge on each side, in the order QMargins takes them: left, top,
    // right, bottom. The owner's frame stands in for that of the window, which has none yet.
    const QMargins frame(owner.geometry().left() - owner.frameGeometry().left(),
                         owner.geometry().top() - owner.frameGeometry().top(),
                         owner.frameGeometry().right() - owner.geometry().right(),
                         owner.frameGeometry().bottom() - owner.geometry().bottom());
    // Entry 299 is the last growing step. The position set by move() is the frame's corner, so the
    // margins enlarge the size while the corner stays at (120, 90).
    QCOMPARE(painter.rectangles.value(299), QRect(QPoint(120, 90), QSize(310, 378).grownBy(frame)));
    // The zoom comes before the window is shown, and must not show it as a side effect.
    QVERIFY(!window.isVisible());
}

void TestZoomWindow::unshownWindowTakesTheFrameTheWindowManagerTells()
{
    QWidget owner;
    owner.show();
    QVERIFY(QTest::qWaitForWindowExposed(&owner));
    QWidget window(&owner, Qt::Window);
    window.move(234, 103);
    window.resize(310, 378);

    FakeScreenPainter painter;
    // Left 2, top 27, right 3, bottom 4: the width becomes 310 + 2 + 3 = 315 and the height 378 +
    // 27 + 4 = 409, with the corner still at (234, 103).
    painter.extents = QMargins(2, 27, 3, 4);
    ZoomWindowOpen(window, 300, painter);
    QCOMPARE(painter.rectangles.value(299), QRect(234, 103, 315, 409));
    QCOMPARE(painter.windows.value(0), &window);
    QCOMPARE(painter.bounds.value(0), QRect(234, 103, 315, 409));
}

void TestZoomWindow::realPainterDoesNothingWithoutX11()
{
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("offscreen"));
    X11ScreenPainter painter;
    // After a begin() that returned false, drawing, ending and a whole zoom must still pass
    // without effect, since ZoomRectangles goes on to call them.
    QVERIFY(!painter.begin(Qt::gray, QRect(0, 0, 10, 10), nullptr));
    painter.drawRectangle(QRect(0, 0, 10, 10));
    painter.end();
    ZoomRectangles(painter, QRect(0, 0, 100, 100), Qt::gray, 300, ZoomDirection::Shrink);
}

void TestZoomWindow::sessionPainterDrawsNothingOffscreen()
{
    QCOMPARE(SessionScreenPainter::currentWay(), SessionScreenPainter::Way::None);
    SessionScreenPainter painter;
    QWidget window;
    QVERIFY(!painter.needsShownWindow());
    // No extents at all is a different answer from margins of zero: it leaves the caller to find
    // the frame another way.
    QCOMPARE(painter.frameExtents(window), std::nullopt);
    QVERIFY(!painter.begin(Qt::gray, QRect(0, 0, 10, 10), &window));
    QVERIFY(!painter.showsInFrames());
    ZoomRectangles(painter, QRect(0, 0, 100, 100), Qt::gray, 300, ZoomDirection::Grow, &window);
}

void TestZoomWindow::stepsByFrame_data()
{
    QTest::addColumn<int>("frame");
    QTest::addColumn<int>("frames");
    QTest::addColumn<int>("steps");
    // The running total of steps drawn by the end of the frame, not the frame's own share: frame 8
    // of 15 gives 8 * 300 / 15 = 160.
    QTest::addColumn<int>("drawn");

    QTest::newRow("first of 15 frames of 300") << 1 << 15 << 300 << 20;
    QTest::newRow("middle of 15 frames of 300") << 8 << 15 << 300 << 160;
    QTest::newRow("last frame draws the rest") << 15 << 15 << 300 << 300;
    // 301 / 15 is a little over 20 and rounds to 20. The last frame makes up the difference by
    // returning the full count.
    QTest::newRow("uneven share rounds") << 1 << 15 << 301 << 20;
    QTest::newRow("uneven last") << 15 << 15 << 301 << 301;
    QTest::newRow("one frame draws all") << 1 << 1 << 300 << 300;
    QTest::newRow("no steps") << 1 << 1 << 0 << 0;
    QTest::newRow("negative steps") << 1 << 1 << -4 << 0;
}

void TestZoomWindow::stepsByFrame()
{
    QFETCH(int, frame);
    QFETCH(int, frames);
    QFETCH(int, steps);
    QTEST(ZoomStepsByFrame(frame, frames, steps), "drawn");
}

void TestZoomWindow::compositedDrawingIsSpreadOverFrames_data()
{
    QTest::addColumn<int>("steps");
    QTest::addColumn<QList<int>>("presented");

    // Running totals again: 20, 40 and so on up to 300.
    QList<int> fifteen;
    for (int f = 1; f <= 15; ++f)
        fifteen << f * 20;
    QTest::newRow("300 steps in 15 frames of 20") << 300 << fifteen;
    // Three steps cannot fill 15 frames, so the number of frames drops to the number of steps and
    // no frame is presented without a new rectangle.
    QTest::newRow("fewer steps than frames, one a frame") << 3 << QList<int>{1, 2, 3};
    QTest::newRow("one step, one frame") << 1 << QList<int>{1};
}

void TestZoomWindow::compositedDrawingIsSpreadOverFrames()
{
    QFETCH(int, steps);
    const QRect outer(234, 103, 318, 401);
    FakeScreenPainter painter;
    painter.inFrames = true;
    ZoomRectangles(painter, outer, Qt::red, steps, ZoomDirection::Shrink);
    QTEST(painter.presented, "presented");
    QCOMPARE(painter.rectangles.size(), steps);
    // The same rectangles, in the same order, as where nothing is paced.
    for (int k = 0; k < steps; ++k)
        QCOMPARE(painter.rectangles[k], ZoomStepRect(outer, steps - k, steps));
    QCOMPARE(painter.ends, 1);
}

void TestZoomWindow::bareDrawingIsNeitherPacedNorPresented()
{
    // Where the screen shows the drawing as it comes, and where nothing can be drawn, the
    // rectangles follow one another with nothing in between.
    for (const bool canDraw : {true, false}) {
        FakeScreenPainter painter;
        painter.canDraw = canDraw;
        // The two are set against each other on purpose: when drawing is impossible the painter
        // still claims to show in frames, and the failed begin() has to win, or the zoom would
        // wait for frames nobody sees.
        painter.inFrames = !canDraw;
        ZoomRectangles(painter, QRect(0, 0, 100, 100), Qt::red, 300, ZoomDirection::Grow);
        QVERIFY(painter.presented.isEmpty());
        QCOMPARE(painter.rectangles.size(), 300);
    }
}

void TestZoomWindow::pauseSettings_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<int>("step");

    // A null value stands for an unset variable, which the test tells from a set one by isNull().
    QTest::newRow("unset") << QByteArray() << 0;
    QTest::newRow("step and file") << QByteArray("150,/tmp/marker") << 150;
    // The pause needs a positive step, a comma and a file name together. With one of them missing
    // or unreadable the step is 0, which means no pause.
    QTest::newRow("no file") << QByteArray("150,") << 0;
    QTest::newRow("no step") << QByteArray(",/tmp/marker") << 0;
    QTest::newRow("step only") << QByteArray("150") << 0;
    QTest::newRow("not a number") << QByteArray("half,/tmp/marker") << 0;
    QTest::newRow("zero") << QByteArray("0,/tmp/marker") << 0;
}

void TestZoomWindow::pauseSettings()
{
    QFETCH(QByteArray, value);
    if (value.isNull())
        qunsetenv("TARVIK_ZOOM_PAUSE");
    else
        qputenv("TARVIK_ZOOM_PAUSE", value);
    const int step = ZoomPause::fromEnvironment().step();
    // Unset before the comparison, because a failing QTEST returns at once and would leave the
    // variable set for the tests that follow.
    qunsetenv("TARVIK_ZOOM_PAUSE");
    QTEST(step, "step");
}

void TestZoomWindow::pauseHoldsUntilTheMarkerIsRemoved()
{
    QTemporaryDir folder;
    const QString marker = folder.filePath(QStringLiteral("marker"));
    // Pause after step 2. The drawing runs on this thread and stops inside ZoomRectangles until
    // the marker is gone, so the marker has to be removed from another thread.
    qputenv("TARVIK_ZOOM_PAUSE", "2," + QFile::encodeName(marker));
    FakeScreenPainter painter;
    QByteArray told;
    int drawnWhenTold = -1;
    // What a test outside the program does: waits for the marker, looks, removes it.
    std::thread outside([&] {
        // Gives up after 2000 waits of at least 5 ms, some ten seconds, so a marker that does not
        // appear leads to a failed comparison.
        for (int i = 0; i < 2000 && !QFile::exists(marker); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        QFile file(marker);
        if (file.open(QIODevice::ReadOnly))
            told = file.readAll();
        // Must be read before the marker is removed: from then on the drawing goes on and appends
        // to the list this thread is reading.
        drawnWhenTold = int(painter.rectangles.size());
        QFile::remove(marker);
    });
    ZoomRectangles(painter, QRect(10, 20, 100, 40), QColor(0x12, 0x34, 0x56), 4,
                   ZoomDirection::Grow);
    // Joined before the first comparison: `told` and `drawnWhenTold` are written by that thread,
    // and a failing QCOMPARE would return and destroy a std::thread still joinable, which
    // terminates the program.
    outside.join();
    qunsetenv("TARVIK_ZOOM_PAUSE");
    // Step 2 of 4 is half the size of 100 x 40, so 50 x 20, and centred: x = 10 + 25 = 35, y = 20
    // + 10 = 30. The fill colour follows.
    QCOMPARE(told, QByteArray("35 30 50 20 #123456\n"));
    QCOMPARE(drawnWhenTold, 2);
    // The step held on is presented, so that it can be seen during the pause, and it is the sole
    // one presented.
    QCOMPARE(painter.presented, QList<int>{2});
    QCOMPARE(painter.rectangles.size(), 4);
}

QTEST_MAIN(TestZoomWindow)
#include "tst_zoomwindow.moc"
