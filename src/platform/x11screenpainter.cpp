// SPDX-License-Identifier: GPL-3.0-or-later
#include "x11screenpainter.h"

#include "platform/x11desktop.h"

#include <QColor>
#include <QRect>

#include <cstdlib>
#include <xcb/xcb.h>

// Paints outlined rectangles straight onto the root window over XCB. begin() finds the connection
// and screen, obtains the fill colour and creates the graphics context that drawRectangle() uses;
// present() only flushes, while end() frees what begin() took and waits for the server. A non-null
// m_connection marks an open session, so begin() and the destructor can call end() whether or not
// one is open.
X11ScreenPainter::~X11ScreenPainter()
{
    end();
}

bool X11ScreenPainter::begin(const QColor &fill, const QRect &, const QWidget *)
{
    end();
    xcb_connection_t *connection = X11Desktop::connection();
    if (!connection)
        return false;
    xcb_screen_t *screen = X11Desktop::defaultScreen(connection);
    if (!screen)
        return false;

    // Stored only once both lookups have succeeded, so a begin() that returns false leaves
    // m_connection null and later drawing calls do nothing.
    m_connection = connection;
    m_colormap = screen->default_colormap;
    m_blackPixel = screen->black_pixel;
    m_screenWidth = screen->width_in_pixels;
    m_screenHeight = screen->height_in_pixels;

    const QColor rgb = fill.toRgb();
    // X takes 16-bit channels and QColor gives 8-bit ones; multiplying by 257 covers the full
    // range, so 128 becomes 32896 and 255 becomes 65535.
    xcb_alloc_color_reply_t *colour = xcb_alloc_color_reply(
        connection,
        xcb_alloc_color(connection, m_colormap, static_cast<uint16_t>(rgb.red() * 257),
                        static_cast<uint16_t>(rgb.green() * 257),
                        static_cast<uint16_t>(rgb.blue() * 257)),
        nullptr);
    if (colour) {
        m_fillPixel = colour->pixel;
        m_fillAllocated = true;
        std::free(colour);
    } else {
        // m_fillAllocated stays false here, which keeps end() from freeing a pixel this session
        // never allocated.
        m_fillPixel = screen->white_pixel;
    }

    // Including inferiors puts the drawing over every window rather than under them.
    m_gc = xcb_generate_id(connection);
    const uint32_t values[] = {m_fillPixel, XCB_SUBWINDOW_MODE_INCLUDE_INFERIORS};
    xcb_create_gc(connection, m_gc, screen->root, XCB_GC_FOREGROUND | XCB_GC_SUBWINDOW_MODE,
                  values);
    m_root = screen->root;
    return true;
}

void X11ScreenPainter::drawRectangle(const QRect &rect)
{
    if (!m_connection || rect.isEmpty())
        return;
    X11Desktop::drawOutlined(m_connection, m_root, m_gc, m_fillPixel, m_blackPixel, rect,
                             QRect(0, 0, m_screenWidth, m_screenHeight));
}

void X11ScreenPainter::present()
{
    if (m_connection)
        xcb_flush(m_connection);
}

std::optional<QMargins> X11ScreenPainter::frameExtents(QWidget &window)
{
    return X11Desktop::requestFrameExtents(window);
}

void X11ScreenPainter::end()
{
    if (!m_connection)
        return;
    xcb_free_gc(m_connection, m_gc);
    if (m_fillAllocated)
        xcb_free_colors(m_connection, m_colormap, 0, 1, &m_fillPixel);
    // A round trip, so the rectangles are on the screen before the caller goes on.
    std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
    m_connection = nullptr;
    m_gc = 0;
    m_fillAllocated = false;
}
