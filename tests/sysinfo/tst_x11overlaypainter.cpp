// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/x11overlaypainter.h"
#include "support/testenvironment.h"
#include "sysinfo/zoomwindow.h"

#include <QGuiApplication>
#include <QTest>
#include <QWidget>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <xcb/shape.h>
#include <xcb/xcb.h>

namespace {

// Drives X11OverlayPainter on a live X server and checks the outcome with xcb requests on Qt's own
// connection. initTestCase() fetches that connection and the screen, and the tests then use a
// painter of their own to begin, draw and present before they ask the server for geometry, input
// shape, pixels or stacking order. Pixels are read before end(), while the overlay is sure to be
// there. Replies come from malloc, so Free releases them with free() and not with delete.
struct Free {
    void operator()(void *p) const { std::free(p); }
};
// xcb gives a null reply when a request fails; the holder is then empty and nothing is freed, so
// tests check it before use.
template <typename T> using Reply = std::unique_ptr<T, Free>;

} // namespace

// The overlay a compositing session draws in. Xvfb has the 32-bit visual a compositor needs; the
// tests read back what the overlay holds.
class TestX11OverlayPainter : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void overlayCoversTheBoundsAndTakesNoInput();
    void overlayHoldsTheDrawing();
    void overlayStaysAboveWindowsRaisedMeanwhile();
    void overlayGoesAwayAfterEnd();
    void boundsOffTheScreenDrawNothing();

private:
    // ARGB pixel of the overlay at p, relative to its own corner.
    uint32_t overlayPixel(uint32_t window, QPoint p) const;
    bool exists(uint32_t window) const;

    // Borrowed from Qt, which keeps ownership: the tests must not disconnect it.
    xcb_connection_t *m_connection = nullptr;
    xcb_screen_t *m_screen = nullptr;
};

void TestX11OverlayPainter::initTestCase()
{
    prepareTestEnvironment();
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    // nativeInterface() returns null on other platforms, which is why the platform name is checked
    // first.
    m_connection = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
    m_screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
}

uint32_t TestX11OverlayPainter::overlayPixel(uint32_t window, QPoint p) const
{
    const Reply<xcb_get_image_reply_t> image(
        xcb_get_image_reply(m_connection,
                            xcb_get_image(m_connection, XCB_IMAGE_FORMAT_Z_PIXMAP, window,
                                          int16_t(p.x()), int16_t(p.y()), 1, 1, ~0u),
                            nullptr));
    if (!image || xcb_get_image_data_length(image.get()) < 4)
        return 0xdeadbeef;
    uint32_t value = 0;
    // Copies the bytes in this machine's order, which presumes that the server uses the same
    // order.
    std::memcpy(&value, xcb_get_image_data(image.get()), 4);
    return value;
}

bool TestX11OverlayPainter::exists(uint32_t window) const
{
    // For a destroyed window the server answers with an error. As no error pointer is passed, xcb
    // drops it and returns null, which is the sign used here.
    const Reply<xcb_get_window_attributes_reply_t> attributes(xcb_get_window_attributes_reply(
        m_connection, xcb_get_window_attributes(m_connection, window), nullptr));
    return attributes != nullptr;
}

void TestX11OverlayPainter::overlayCoversTheBoundsAndTakesNoInput()
{
    X11OverlayPainter painter;
    QVERIFY(painter.begin(Qt::gray, QRect(100, 80, 200, 150), nullptr));
    QVERIFY(painter.showsInFrames());
    const uint32_t overlay = painter.overlayWindow();
    QVERIFY(overlay);

    const Reply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, overlay), nullptr));
    QVERIFY(geometry);
    QCOMPARE(QRect(geometry->x, geometry->y, geometry->width, geometry->height),
             QRect(100, 80, 200, 150));
    // Only a 32-bit window has an alpha channel, which lets what is beneath show through where
    // nothing is drawn.
    QCOMPARE(int(geometry->depth), 32);
    const Reply<xcb_get_window_attributes_reply_t> attributes(xcb_get_window_attributes_reply(
        m_connection, xcb_get_window_attributes(m_connection, overlay), nullptr));
    QVERIFY(attributes);
    // The window manager leaves such a window alone: it gets no frame and stays at the given
    // place.
    QVERIFY(attributes->override_redirect);
    QCOMPARE(int(attributes->map_state), int(XCB_MAP_STATE_VIEWABLE));
    // No rectangle of the input shape: clicks go through to what is beneath.
    const Reply<xcb_shape_get_rectangles_reply_t> input(xcb_shape_get_rectangles_reply(
        m_connection, xcb_shape_get_rectangles(m_connection, overlay, XCB_SHAPE_SK_INPUT),
        nullptr));
    QVERIFY(input);
    QCOMPARE(xcb_shape_get_rectangles_rectangles_length(input.get()), 0);
    painter.end();
}

void TestX11OverlayPainter::overlayHoldsTheDrawing()
{
    X11OverlayPainter painter;
    const QRect bounds(300, 200, 100, 80);
    QVERIFY(painter.begin(QColor(0x12, 0x34, 0x56), bounds, nullptr));
    painter.drawRectangle(QRect(310, 210, 20, 10));
    painter.present();
    const uint32_t overlay = painter.overlayWindow();
    // Rectangles are given in screen coordinates, the overlay is read from its own corner: (310,
    // 210) less (300, 200) puts the outline's corners at (10, 10) and (29, 19). The point (15, 15)
    // lies inside and holds the opaque fill.
    QCOMPARE(overlayPixel(overlay, {15, 15}), 0xff123456u);
    QCOMPARE(overlayPixel(overlay, {10, 10}), 0xff000000u);
    QCOMPARE(overlayPixel(overlay, {29, 19}), 0xff000000u);
    // One pixel past the lower right corner nothing was drawn, so even alpha is 0.
    QCOMPARE(overlayPixel(overlay, {30, 20}), 0u);
    QCOMPARE(overlayPixel(overlay, {90, 70}), 0u);
    painter.end();
}

void TestX11OverlayPainter::overlayStaysAboveWindowsRaisedMeanwhile()
{
    X11OverlayPainter painter;
    QVERIFY(painter.begin(QColor(0x12, 0x34, 0x56), QRect(300, 200, 100, 80), nullptr));
    // A window manager raising a window over the overlay while it is drawn.
    QWidget raised(nullptr, Qt::X11BypassWindowManagerHint);
    // Reaches 10 pixels beyond the overlay on each side and so hides it completely.
    raised.setGeometry(290, 190, 120, 100);
    raised.show();
    QVERIFY(QTest::qWaitForWindowExposed(&raised));
    raised.raise();
    QCoreApplication::processEvents();
    painter.drawRectangle(QRect(300, 200, 100, 80));
    painter.present();

    const Reply<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, m_screen->root), nullptr));
    QVERIFY(tree);
    const xcb_window_t *children = xcb_query_tree_children(tree.get());
    const int count = xcb_query_tree_children_length(tree.get());
    QVERIFY(count > 0);
    // The server lists children from the bottom of the stack to the top, so the last one is the
    // uppermost window.
    QCOMPARE(children[count - 1], painter.overlayWindow());
    QCOMPARE(overlayPixel(painter.overlayWindow(), {50, 40}), 0xff123456u);
    painter.end();
}

void TestX11OverlayPainter::overlayGoesAwayAfterEnd()
{
    X11OverlayPainter painter;
    ZoomRectangles(painter, QRect(50, 50, 300, 200), Qt::gray, 30, ZoomDirection::Shrink);
    const uint32_t overlay = painter.overlayWindow();
    QVERIFY(overlay);
    // Still there for a moment, so that a window shown at the same place covers the drawing.
    QVERIFY(exists(overlay));
    // The removal needs the event loop, which QTRY_VERIFY keeps running while it asks the server
    // again.
    QTRY_VERIFY(!exists(overlay));
    QCOMPARE(painter.overlayWindow(), 0u);
}

void TestX11OverlayPainter::boundsOffTheScreenDrawNothing()
{
    X11OverlayPainter painter;
    // The area ends at -401 in both directions, so no part of it is on the screen.
    QVERIFY(!painter.begin(Qt::gray, QRect(-500, -500, 100, 100), nullptr));
    painter.drawRectangle(QRect(-500, -500, 100, 100));
    painter.present();
    painter.end();
    QCOMPARE(painter.overlayWindow(), 0u);
    // Reports a broken connection, not the error of a single request.
    QCOMPARE(xcb_connection_has_error(m_connection), 0);
}

QTEST_MAIN(TestX11OverlayPainter)
#include "tst_x11overlaypainter.moc"
