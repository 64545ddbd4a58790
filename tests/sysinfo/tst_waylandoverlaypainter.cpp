// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/sessionscreenpainter.h"
#include "platform/waylandoverlaypainter.h"
#include "support/testenvironment.h"
#include "sysinfo/zoomwindow.h"

#include <QGuiApplication>
#include <QTest>
#include <QWidget>
#include <QWindow>

// The surface a native Wayland session draws in, in a weston session.
class TestWaylandOverlayPainter : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void sessionTakesTheWaylandWay();
    void nothingDrawnForAWindowNotShown();
    void overlayCoversTheWindowFrameAndTakesNoInput();
    void overlayGoesAwayAfterEnd();
    void overlayGoesWithItsWindow();
};

void TestWaylandOverlayPainter::initTestCase()
{
    prepareTestEnvironment();
    // A prefix is enough, since the platform may also be called wayland-egl. If this fails, Qt
    // Test does not run the tests below on some other platform.
    QVERIFY(QGuiApplication::platformName().startsWith(QLatin1String("wayland")));
}

void TestWaylandOverlayPainter::sessionTakesTheWaylandWay()
{
    QCOMPARE(SessionScreenPainter::currentWay(), SessionScreenPainter::Way::WaylandOverlay);
    SessionScreenPainter painter;
    QVERIFY(painter.needsShownWindow());
}

void TestWaylandOverlayPainter::nothingDrawnForAWindowNotShown()
{
    WaylandOverlayPainter painter;
    QWidget window;
    window.resize(200, 100);
    // A widget that was never shown has no surface on screen to hang an overlay on, so begin()
    // must refuse it just as it refuses a null window.
    QVERIFY(!painter.begin(Qt::gray, QRect(0, 0, 200, 100), &window));
    QVERIFY(!painter.begin(Qt::gray, QRect(0, 0, 200, 100), nullptr));
    // After a refused begin() the remaining calls must do nothing, and no overlay may come of
    // them.
    painter.drawRectangle(QRect(0, 0, 10, 10));
    painter.present();
    painter.end();
    QCOMPARE(painter.overlay(), nullptr);
}

void TestWaylandOverlayPainter::overlayCoversTheWindowFrameAndTakesNoInput()
{
    QWidget window;
    window.resize(310, 378);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    WaylandOverlayPainter painter;
    QVERIFY(painter.begin(Qt::gray, window.frameGeometry(), &window));
    QWindow *overlay = painter.overlay();
    QVERIFY(overlay);
    QCOMPARE(overlay->parent(), window.windowHandle());
    QVERIFY(overlay->isVisible());
    QVERIFY(overlay->flags() & Qt::WindowTransparentForInput);
    QVERIFY(overlay->flags() & Qt::WindowDoesNotAcceptFocus);
    const QMargins frame = window.windowHandle()->frameMargins();
    // A child window is placed relative to its parent's contents, which start inside the frame.
    // With margins of 5 on the left and 30 on top, the overlay would start at (-5, -30) and still
    // have the size of the whole frame.
    QCOMPARE(overlay->geometry(),
             QRect(QPoint(-frame.left(), -frame.top()), window.frameGeometry().size()));
    // Its input region, the mask, holds none of it.
    QVERIFY(!overlay->mask().isEmpty());
    // In Qt an empty mask means no mask, and the whole window would take input. Hence the mask
    // must have some area, but all of it outside the overlay.
    QVERIFY(!overlay->mask().intersects(QRect(QPoint(), overlay->size())));
    painter.drawRectangle(window.frameGeometry());
    painter.present();
    painter.end();
}

void TestWaylandOverlayPainter::overlayGoesAwayAfterEnd()
{
    QWidget window;
    window.resize(310, 378);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    WaylandOverlayPainter painter;
    ZoomRectangles(painter, window.frameGeometry(), Qt::gray, 30, ZoomDirection::Grow, &window);
    QVERIFY(painter.overlay());
    // The overlay outlives the zoom for a moment and is removed from the event loop, so the test
    // has to poll.
    QTRY_COMPARE(painter.overlay(), nullptr);
    QVERIFY(window.windowHandle()->findChildren<QWindow *>().isEmpty());
}

void TestWaylandOverlayPainter::overlayGoesWithItsWindow()
{
    // Declared outside the block so that the painter outlives the window its overlay belongs to.
    WaylandOverlayPainter painter;
    {
        QWidget window;
        window.resize(310, 378);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        ZoomRectangles(painter, window.frameGeometry(), Qt::gray, 30, ZoomDirection::Shrink,
                       &window);
        QVERIFY(painter.overlay());
    }
    // The window took its surface along; nothing is left to take away twice.
    QCOMPARE(painter.overlay(), nullptr);
    // The painter may still be waiting to remove the overlay at this point; that wait must also
    // end without the window.
    QTRY_VERIFY(!painter.lingering());
}

QTEST_MAIN(TestWaylandOverlayPainter)
#include "tst_waylandoverlaypainter.moc"
