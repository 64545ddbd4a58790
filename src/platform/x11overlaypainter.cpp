// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/x11overlaypainter.h"

#include "platform/x11desktop.h"

#include <QColor>
#include <QWidget>

#include <cstdlib>
#include <xcb/shape.h>
#include <xcb/xcb.h>

namespace {

// A 32-bit true-colour visual with the usual channel layout, which compositors blend by its
// alpha; 0 when the screen has none.
xcb_visualid_t argbVisual(xcb_screen_t *screen)
{
    for (xcb_depth_iterator_t depth = xcb_screen_allowed_depths_iterator(screen); depth.rem;
         xcb_depth_next(&depth)) {
        if (depth.data->depth != 32)
            continue;
        for (xcb_visualtype_iterator_t visual = xcb_depth_visuals_iterator(depth.data); visual.rem;
             xcb_visualtype_next(&visual)) {
            const xcb_visualtype_t *v = visual.data;
            if (v->_class == XCB_VISUAL_CLASS_TRUE_COLOR && v->red_mask == 0xff0000 &&
                v->green_mask == 0x00ff00 && v->blue_mask == 0x0000ff)
                return v->visual_id;
        }
    }
    return 0;
}

} // namespace

X11OverlayPainter::X11OverlayPainter()
{
    m_linger.setSingleShot(true);
    m_linger.setInterval(LingerMs);
    QObject::connect(&m_linger, &QTimer::timeout, &m_linger, [this] { removeOverlay(); });
}

X11OverlayPainter::~X11OverlayPainter()
{
    end();
    removeOverlay();
}

bool X11OverlayPainter::begin(const QColor &fill, const QRect &bounds, const QWidget *window)
{
    end();
    removeOverlay();
    xcb_connection_t *connection = X11Desktop::connection();
    xcb_screen_t *screen = connection ? X11Desktop::defaultScreen(connection) : nullptr;
    if (!screen)
        return false;
    const xcb_visualid_t visual = argbVisual(screen);
    m_area = bounds & QRect(0, 0, screen->width_in_pixels, screen->height_in_pixels);
    if (!visual || m_area.isEmpty())
        return false;

    m_connection = connection;
    m_colormap = xcb_generate_id(connection);
    xcb_create_colormap(connection, XCB_COLORMAP_ALLOC_NONE, m_colormap, screen->root, visual);
    // Transparent until drawn on; no window manager frames or moves it.
    m_window = xcb_generate_id(connection);
    const uint32_t values[] = {0, 0, 1, m_colormap};
    xcb_create_window(connection, 32, m_window, screen->root, int16_t(m_area.x()),
                      int16_t(m_area.y()), uint16_t(m_area.width()), uint16_t(m_area.height()), 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_BORDER_PIXEL | XCB_CW_OVERRIDE_REDIRECT |
                          XCB_CW_COLORMAP,
                      values);
    // An empty input shape: clicks and the pointer pass through to the windows beneath.
    xcb_shape_rectangles(connection, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT,
                         XCB_CLIP_ORDERING_UNSORTED, m_window, 0, 0, 0, nullptr);
    // A compositor shows a drag-and-drop icon as it is, with no shadow and no animation of its
    // own; the overlay asks for the same.
    const xcb_atom_t type = X11Desktop::atom(connection, "_NET_WM_WINDOW_TYPE");
    const xcb_atom_t dnd = X11Desktop::atom(connection, "_NET_WM_WINDOW_TYPE_DND");
    if (type != XCB_ATOM_NONE && dnd != XCB_ATOM_NONE)
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, m_window, type, XCB_ATOM_ATOM, 32, 1,
                            &dnd);
    xcb_map_window(connection, m_window);

    // Drawn into a picture of its own and copied whole into the overlay at each frame: a window
    // manager may stack a window over the overlay meanwhile (XWayland's raises the focused one),
    // and drawing straight into the overlay would then be lost where that window covers it.
    m_pixmap = xcb_generate_id(connection);
    xcb_create_pixmap(connection, 32, m_pixmap, m_window, uint16_t(m_area.width()),
                      uint16_t(m_area.height()));
    const uint32_t transparent = 0;
    m_gc = xcb_generate_id(connection);
    xcb_create_gc(connection, m_gc, m_pixmap, XCB_GC_FOREGROUND, &transparent);
    const xcb_rectangle_t all = {0, 0, uint16_t(m_area.width()), uint16_t(m_area.height())};
    xcb_poly_fill_rectangle(connection, m_pixmap, m_gc, 1, &all);

    // The window the drawing is for, or the one it belongs to, where one is on the screen.
    const QWidget *shown = window;
    if (shown && !shown->isVisible())
        shown = shown->parentWidget() ? shown->parentWidget()->window() : nullptr;
    if (shown && shown->isVisible() && shown->windowHandle()) {
        m_shown = uint32_t(shown->winId());
        m_shownGc = xcb_generate_id(connection);
        xcb_create_gc(connection, m_shownGc, m_shown, 0, nullptr);
    }

    const QColor rgb = fill.toRgb();
    m_fillPixel =
        0xff000000u | uint32_t(rgb.red()) << 16 | uint32_t(rgb.green()) << 8 | uint32_t(rgb.blue());
    m_blackPixel = 0xff000000u;
    return true;
}

void X11OverlayPainter::drawRectangle(const QRect &rect)
{
    if (!m_gc)
        return;
    X11Desktop::drawOutlined(m_connection, m_pixmap, m_gc, m_fillPixel, m_blackPixel,
                             rect.translated(-m_area.topLeft()), QRect(QPoint(), m_area.size()));
}

void X11OverlayPainter::present()
{
    if (!m_gc)
        return;
    const uint32_t above = XCB_STACK_MODE_ABOVE;
    xcb_configure_window(m_connection, m_window, XCB_CONFIG_WINDOW_STACK_MODE, &above);
    xcb_copy_area(m_connection, m_pixmap, m_window, m_gc, 0, 0, 0, 0, uint16_t(m_area.width()),
                  uint16_t(m_area.height()));
    // Weston shows XWayland's new overlay only once it repaints its screen for another reason:
    // the overlay's first picture reaches it before the overlay has its place there, so weston
    // neither shows it nor answers it, and XWayland sends no more pictures until weston answers
    // one; a zoom of a quarter of a second goes by unseen, or shows late, all at once. A pixel
    // of a window of the program on the screen, copied onto itself, changes nothing there but
    // has weston repaint, and answer the overlay's picture too, every frame.
    if (m_shownGc)
        xcb_copy_area(m_connection, m_shown, m_shown, m_shownGc, 0, 0, 0, 0, 1, 1);
    // A round trip: the server has the drawing in the overlay when it returns.
    std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
}

void X11OverlayPainter::end()
{
    if (!m_gc)
        return;
    present();
    xcb_free_gc(m_connection, m_gc);
    xcb_free_pixmap(m_connection, m_pixmap);
    m_gc = 0;
    m_pixmap = 0;
    if (m_shownGc)
        xcb_free_gc(m_connection, m_shownGc);
    m_shownGc = 0;
    m_shown = 0;
    xcb_flush(m_connection);
    m_linger.start();
}

void X11OverlayPainter::removeOverlay()
{
    m_linger.stop();
    if (!m_window)
        return;
    // Qt's connection may be gone at the end of the program, and the window with it.
    if (X11Desktop::connection() == m_connection) {
        xcb_destroy_window(m_connection, m_window);
        xcb_free_colormap(m_connection, m_colormap);
        xcb_flush(m_connection);
    }
    m_window = 0;
    m_colormap = 0;
    m_connection = nullptr;
}

std::optional<QMargins> X11OverlayPainter::frameExtents(QWidget &window)
{
    return X11Desktop::requestFrameExtents(window);
}
