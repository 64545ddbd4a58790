#include "x11screenpainter.h"

#include <QColor>
#include <QGuiApplication>
#include <QRect>

#include <cstdlib>
#include <xcb/xcb.h>

namespace {

xcb_screen_t *defaultScreen(xcb_connection_t *connection)
{
    // The screen the display name asks for, as Qt itself connected to it.
    int wanted = 0;
    char *host = nullptr;
    int display = 0;
    if (xcb_parse_display(nullptr, &host, &display, &wanted) == 0)
        wanted = 0;
    std::free(host);
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection));
    xcb_screen_t *first = it.data;
    for (int i = 0; it.rem > 0; ++i, xcb_screen_next(&it)) {
        if (i == wanted)
            return it.data;
    }
    return first;
}

// Clips to the screen, which also keeps every value within the protocol's 16-bit fields.
bool toXcb(const QRect &rect, const QRect &screen, xcb_rectangle_t *out)
{
    const QRect visible = rect & screen;
    if (visible.isEmpty())
        return false;
    *out = {static_cast<int16_t>(visible.x()), static_cast<int16_t>(visible.y()),
            static_cast<uint16_t>(visible.width()), static_cast<uint16_t>(visible.height())};
    return true;
}

} // namespace

X11ScreenPainter::~X11ScreenPainter()
{
    end();
}

bool X11ScreenPainter::begin(const QColor &fill)
{
    end();
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return false;
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
    if (!connection || xcb_connection_has_error(connection))
        return false;
    xcb_screen_t *screen = defaultScreen(connection);
    if (!screen)
        return false;

    m_connection = connection;
    m_colormap = screen->default_colormap;
    m_blackPixel = screen->black_pixel;
    m_screenWidth = screen->width_in_pixels;
    m_screenHeight = screen->height_in_pixels;

    const QColor rgb = fill.toRgb();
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
    const QRect screen(0, 0, m_screenWidth, m_screenHeight);

    xcb_rectangle_t inside;
    if (toXcb(rect.adjusted(1, 1, -1, -1), screen, &inside)) {
        xcb_change_gc(m_connection, m_gc, XCB_GC_FOREGROUND, &m_fillPixel);
        xcb_poly_fill_rectangle(m_connection, m_root, m_gc, 1, &inside);
    }

    // The outline as four one-pixel bands, so that it lies on the rectangle's own border pixels
    // whatever the protocol does with thin or empty rectangles.
    const QRect bands[] = {
        QRect(rect.left(), rect.top(), rect.width(), 1),
        QRect(rect.left(), rect.bottom(), rect.width(), 1),
        QRect(rect.left(), rect.top() + 1, 1, rect.height() - 2),
        QRect(rect.right(), rect.top() + 1, 1, rect.height() - 2),
    };
    xcb_rectangle_t outline[4];
    uint32_t count = 0;
    for (const QRect &band : bands) {
        if (toXcb(band, screen, &outline[count]))
            ++count;
    }
    if (count > 0) {
        xcb_change_gc(m_connection, m_gc, XCB_GC_FOREGROUND, &m_blackPixel);
        xcb_poly_fill_rectangle(m_connection, m_root, m_gc, count, outline);
    }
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
