// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/x11screenpainter.h"
#include "support/testenvironment.h"
#include "sysinfo/zoomgeometry.h"
#include "sysinfo/zoomwindow.h"

#include <QGuiApplication>
#include <QPalette>
#include <QTest>
#include <QWidget>

#include <cstdlib>
#include <memory>
#include <xcb/xcb.h>

namespace {

// The root window's pixels of one area, read back from the server.
class RootImage {
public:
    // Looks up how the server lays out pixels of the root's depth, then fetches the area in one
    // round trip. If no format matches the depth, m_bytesPerPixel stays 0 and isValid() reports
    // false. The area has to lie on the screen, or the server refuses the request and the reply is
    // null.
    RootImage(xcb_connection_t *connection, xcb_screen_t *screen, const QRect &area) : m_area(area)
    {
        const xcb_setup_t *setup = xcb_get_setup(connection);
        for (xcb_format_iterator_t it = xcb_setup_pixmap_formats_iterator(setup); it.rem;
             xcb_format_next(&it)) {
            if (it.data->depth == screen->root_depth) {
                m_bytesPerPixel = it.data->bits_per_pixel / 8;
                // Rows are padded to a multiple of scanline_pad bits. Five pixels of 24 bits with
                // a pad of 32 take 120 bits, rounded up to 128, so a row is 16 bytes long and not
                // 15.
                m_stride = (area.width() * it.data->bits_per_pixel + it.data->scanline_pad - 1) /
                           it.data->scanline_pad * it.data->scanline_pad / 8;
            }
        }
        m_msbFirst = setup->image_byte_order == XCB_IMAGE_ORDER_MSB_FIRST;
        // Bits above the depth are padding and hold whatever the last writer left there.
        m_depthMask = screen->root_depth >= 32 ? ~0u : (1u << screen->root_depth) - 1;
        // Reading the root also returns the windows shown on it, which drawsOverWindows() relies
        // on.
        m_reply.reset(xcb_get_image_reply(
            connection,
            xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root,
                          static_cast<int16_t>(area.x()), static_cast<int16_t>(area.y()),
                          static_cast<uint16_t>(area.width()), static_cast<uint16_t>(area.height()),
                          ~0u),
            nullptr));
    }

    // pixel() uses the reply without a check of its own, so it needs this to be true and p to lie
    // within the area.
    bool isValid() const { return m_reply && m_bytesPerPixel > 0; }

    // Pixel at screen position p.
    uint32_t pixel(QPoint p) const
    {
        // In an area from (400, 300) that is 200 pixels wide, with 4 bytes each, the pixel (410,
        // 302) starts at 2 * 800 + 10 * 4 = 1640.
        const uint8_t *data = xcb_get_image_data(m_reply.get()) + (p.y() - m_area.y()) * m_stride +
                              (p.x() - m_area.x()) * m_bytesPerPixel;
        uint32_t value = 0;
        for (int i = 0; i < m_bytesPerPixel; ++i) {
            // Puts the value together in the server's byte order, whatever this machine uses: the
            // bytes 56 34 12 00 give 0x123456 with the lowest byte first, and 00 12 34 56 give the
            // same with the highest first.
            const int shift = m_msbFirst ? (m_bytesPerPixel - 1 - i) * 8 : i * 8;
            value |= uint32_t(data[i]) << shift;
        }
        return value & m_depthMask;
    }

private:
    struct Free {
        void operator()(void *p) const { std::free(p); }
    };
    QRect m_area;
    int m_bytesPerPixel = 0;
    int m_stride = 0;
    bool m_msbFirst = false;
    uint32_t m_depthMask = ~0u;
    std::unique_ptr<xcb_get_image_reply_t, Free> m_reply;
};

} // namespace

// Lets X11ScreenPainter draw on the screen itself, with no overlay between, and reads the root
// window back pixel by pixel. A RootImage is a snapshot, so a test grabs a new one after drawing.
class TestX11ScreenPainter : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void openingEndsOnTheOuterRectangle();
    void closingEndsSmallestInTheMiddle();
    void drawsOverWindows();
    void clipsToTheScreen();

private:
    RootImage grab(const QRect &area) const { return RootImage(m_connection, m_screen, area); }
    void verifyOutlined(const RootImage &image, const QRect &rect);
    uint32_t allocPixel(uint16_t red, uint16_t green, uint16_t blue);

    xcb_connection_t *m_connection = nullptr;
    xcb_screen_t *m_screen = nullptr;
    // What the server stores for m_fill; the two must stay the same colour, as drawing takes one
    // and the comparisons take the other.
    uint32_t m_fillPixel = 0;
    const QColor m_fill = QColor(0x12, 0x34, 0x56);
};

void TestX11ScreenPainter::initTestCase()
{
    prepareTestEnvironment();
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    QVERIFY(x11);
    m_connection = x11->connection();
    m_screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
    QVERIFY(m_screen);
    // X colour channels have 16 bits: 0x12 becomes 0x1212, and so on for the others.
    m_fillPixel = allocPixel(0x1212, 0x3434, 0x5656);
    // Outline and fill must differ, or verifyOutlined() could not tell one from the other.
    QVERIFY(m_fillPixel != m_screen->black_pixel);
}

// Asks the server for the pixel value of a colour in the default colormap; 0 if it gives none.
uint32_t TestX11ScreenPainter::allocPixel(uint16_t red, uint16_t green, uint16_t blue)
{
    xcb_alloc_color_reply_t *colour = xcb_alloc_color_reply(
        m_connection, xcb_alloc_color(m_connection, m_screen->default_colormap, red, green, blue),
        nullptr);
    const uint32_t pixel = colour ? colour->pixel : 0;
    std::free(colour);
    return pixel;
}

// Expects a black outline one pixel wide and the fill everywhere within. QFAIL leaves only this
// helper: the test counts as failed, but its caller goes on.
void TestX11ScreenPainter::verifyOutlined(const RootImage &image, const QRect &rect)
{
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        for (int x = rect.left(); x <= rect.right(); ++x) {
            const bool border =
                x == rect.left() || x == rect.right() || y == rect.top() || y == rect.bottom();
            const uint32_t expected = border ? m_screen->black_pixel : m_fillPixel;
            if (image.pixel({x, y}) != expected) {
                QFAIL(qPrintable(QStringLiteral("pixel %1,%2 is %3, expected %4")
                                     .arg(x)
                                     .arg(y)
                                     .arg(image.pixel({x, y}), 0, 16)
                                     .arg(expected, 0, 16)));
            }
        }
    }
}

void TestX11ScreenPainter::openingEndsOnTheOuterRectangle()
{
    const QRect outer(100, 80, 200, 150);
    const QRect around = outer.adjusted(-3, -3, 3, 3);
    // Taken before drawing because the root's contents are unknown; the three pixels around the
    // outer rectangle are later compared with it.
    const RootImage before = grab(around);
    QVERIFY(before.isValid());

    X11ScreenPainter painter;
    // Growing ends with step 300 of 300, the outer rectangle, whose fill covers the outlines of
    // the smaller steps.
    ZoomRectangles(painter, outer, m_fill, 300, ZoomDirection::Grow);

    const RootImage after = grab(around);
    QVERIFY(after.isValid());
    verifyOutlined(after, outer);
    // Nothing outside the outer rectangle was touched.
    for (int y = around.top(); y <= around.bottom(); ++y) {
        for (int x = around.left(); x <= around.right(); ++x) {
            if (!outer.contains(x, y))
                QCOMPARE(after.pixel({x, y}), before.pixel({x, y}));
        }
    }
}

void TestX11ScreenPainter::closingEndsSmallestInTheMiddle()
{
    const QRect outer(400, 300, 200, 150);
    X11ScreenPainter painter;
    ZoomRectangles(painter, outer, m_fill, 10, ZoomDirection::Shrink);

    const RootImage after = grab(outer);
    QVERIFY(after.isValid());
    const QRect smallest = ZoomStepRect(outer, 1, 10);
    // A tenth of 200 x 150 is 20 x 15. Centred, it starts at 400 + 90 = 490 and at 300 + 67.5 =
    // 367.5, which is rounded to 368.
    QCOMPARE(smallest, QRect(490, 368, 20, 15));
    verifyOutlined(after, smallest);
    // Inside the second smallest, around the smallest, lies fill; the first, largest outline
    // stays on the outer rectangle.
    const QRect ring = smallest.adjusted(-1, -1, 1, 1);
    // The second smallest step is 40 x 30 and starts at (480, 360), so this ring from (489, 367)
    // to (510, 383) lies well inside its outline.
    for (int x = ring.left(); x <= ring.right(); ++x) {
        QCOMPARE(after.pixel({x, ring.top()}), m_fillPixel);
        QCOMPARE(after.pixel({x, ring.bottom()}), m_fillPixel);
    }
    for (int x = outer.left(); x <= outer.right(); ++x) {
        QCOMPARE(after.pixel({x, outer.top()}), m_screen->black_pixel);
        QCOMPARE(after.pixel({x, outer.bottom()}), m_screen->black_pixel);
    }
    for (int y = outer.top(); y <= outer.bottom(); ++y) {
        QCOMPARE(after.pixel({outer.left(), y}), m_screen->black_pixel);
        QCOMPARE(after.pixel({outer.right(), y}), m_screen->black_pixel);
    }
}

void TestX11ScreenPainter::drawsOverWindows()
{
    QWidget window(nullptr, Qt::FramelessWindowHint);
    QPalette palette = window.palette();
    palette.setColor(QPalette::Window, Qt::red);
    window.setPalette(palette);
    window.setAutoFillBackground(true);
    window.setGeometry(150, 500, 120, 90);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QRect area = window.frameGeometry();
    // Painted by the toolkit before the drawing goes over it.
    const uint32_t red = allocPixel(0xffff, 0, 0);
    // Exposure does not mean that the red has reached the server, so this polls. Painting that
    // came later would wipe out the drawing.
    QTRY_COMPARE(grab(area).pixel(area.center()), red);

    X11ScreenPainter painter;
    ZoomRectangles(painter, area, m_fill, 5, ZoomDirection::Grow);
    verifyOutlined(grab(area), area);
}

void TestX11ScreenPainter::clipsToTheScreen()
{
    // Partly off the screen and beyond the protocol's 16-bit coordinates: nothing fails, and
    // what is on the screen is drawn.
    const QRect outer(-40000, -40000, 40100, 40100);
    X11ScreenPainter painter;
    QVERIFY(painter.begin(m_fill, outer, nullptr));
    painter.drawRectangle(outer);
    painter.end();
    // The rectangle's last column and row are -40000 + 40100 - 1 = 99. Its outline is thus outside
    // the 60 x 60 pixels read here, and all four corners must show fill.
    const RootImage after = grab(QRect(0, 0, 60, 60));
    QVERIFY(after.isValid());
    QCOMPARE(after.pixel({10, 10}), m_fillPixel);
    QCOMPARE(after.pixel({59, 59}), m_fillPixel);
    QCOMPARE(after.pixel({59, 10}), m_fillPixel);
    QCOMPARE(after.pixel({10, 59}), m_fillPixel);
    QCOMPARE(xcb_connection_has_error(m_connection), 0);
}

QTEST_MAIN(TestX11ScreenPainter)
#include "tst_x11screenpainter.moc"
