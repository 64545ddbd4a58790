// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/x11desktop.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QRect>
#include <QWidget>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <xcb/xcb.h>

namespace {

// Queries the X server about windows and the compositing manager, and draws outlined rectangles,
// over the connection Qt already holds. Each query waits for its reply in a holder that frees it
// at the end of the scope, as XCB leaves replies to the caller to free; a null reply means the
// request failed. The functions that take a widget get the connection themselves, and the size
// hints are corrected by one helper both when a frame is asked for and when a window is shown.
template <typename T> struct Reply {
    explicit Reply(T *reply) : data(reply) {}
    ~Reply() { std::free(data); }
    Reply(const Reply &) = delete;
    Reply &operator=(const Reply &) = delete;
    T *operator->() const { return data; }
    explicit operator bool() const { return data != nullptr; }
    T *data;
};

bool toXcb(const QRect &rect, const QRect &clip, xcb_rectangle_t *out)
{
    // Clipping comes before the narrowing casts, so a clip within 16 bits keeps the values from
    // wrapping. When nothing is visible, out is left unwritten.
    const QRect visible = rect & clip;
    if (visible.isEmpty())
        return false;
    *out = {static_cast<int16_t>(visible.x()), static_cast<int16_t>(visible.y()),
            static_cast<uint16_t>(visible.width()), static_cast<uint16_t>(visible.height())};
    return true;
}

bool rootSupports(xcb_connection_t *connection, xcb_window_t root, xcb_atom_t wanted)
{
    const Reply reply(xcb_get_property_reply(
        connection,
        xcb_get_property(connection, 0, root, X11Desktop::atom(connection, "_NET_SUPPORTED"),
                         XCB_ATOM_ATOM, 0, 4096),
        nullptr));
    // A property that is not set still gets a reply, with format 0 and no value.
    if (!reply || reply->format != 32)
        return false;
    const auto *atoms = static_cast<const xcb_atom_t *>(xcb_get_property_value(reply.data));
    // The length is in bytes and an atom takes 4, so 240 bytes hold 60 atoms. The 4096 in the
    // request counts 32-bit units, which limits the search to the first 4096 atoms.
    const int count = xcb_get_property_value_length(reply.data) / 4;
    for (int i = 0; i < count; ++i) {
        if (atoms[i] == wanted)
            return true;
    }
    return false;
}

std::optional<QMargins> frameExtentsProperty(xcb_connection_t *connection, xcb_window_t window,
                                             xcb_atom_t extents)
{
    const Reply reply(xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, extents, XCB_ATOM_CARDINAL, 0, 4),
        nullptr));
    if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.data) != 16)
        return std::nullopt;
    // Left, right, top, bottom.
    const auto *v = static_cast<const uint32_t *>(xcb_get_property_value(reply.data));
    // QMargins takes left, top, right, bottom, so the middle two change places: 1, 2, 30, 4 in the
    // property become left 1, top 30, right 2, bottom 4.
    return QMargins(int(v[0]), int(v[2]), int(v[1]), int(v[3]));
}

// Takes the resize increment and the base size out of the window's size hints (ICCCM 4.1.2.3).
void dropSizeIncrements(xcb_connection_t *connection, xcb_window_t window)
{
    const Reply hints(
        xcb_get_property_reply(connection,
                               xcb_get_property(connection, 0, window, XCB_ATOM_WM_NORMAL_HINTS,
                                                XCB_ATOM_WM_SIZE_HINTS, 0, 18),
                               nullptr));
    // The hints are written back as a whole, so they are changed only if all 18 values were read.
    if (!hints || hints->format != 32 || xcb_get_property_value_length(hints.data) != 18 * 4)
        return;
    uint32_t values[18];
    std::memcpy(values, xcb_get_property_value(hints.data), sizeof values);
    constexpr uint32_t ResizeIncrement = 1u << 6;
    constexpr uint32_t BaseSize = 1u << 8;
    if (!(values[0] & (ResizeIncrement | BaseSize)))
        return;
    // The first value holds the flags that say which fields count, so clearing the bits is enough
    // and the numbers may stay. Flags of 0x170 become 0x30.
    values[0] &= ~(ResizeIncrement | BaseSize);
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NORMAL_HINTS,
                        XCB_ATOM_WM_SIZE_HINTS, 32, 18, values);
}

} // namespace

namespace X11Desktop {

uint32_t atom(xcb_connection_t *connection, const char *name)
{
    // The 0 lets the server create an atom for a name it does not know, so none comes back only
    // when the request fails.
    const Reply reply(xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : uint32_t(XCB_ATOM_NONE);
}

void drawOutlined(xcb_connection_t *connection, uint32_t drawable, uint32_t gc, uint32_t fill,
                  uint32_t outline, const QRect &rect, const QRect &clip)
{
    if (rect.isEmpty())
        return;
    xcb_rectangle_t inside;
    if (toXcb(rect.adjusted(1, 1, -1, -1), clip, &inside)) {
        xcb_change_gc(connection, gc, XCB_GC_FOREGROUND, &fill);
        xcb_poly_fill_rectangle(connection, drawable, gc, 1, &inside);
    }

    // The outline as four one-pixel bands, so that it lies on the rectangle's own border pixels
    // whatever the protocol does with thin or empty rectangles.
    const QRect bands[] = {
        QRect(rect.left(), rect.top(), rect.width(), 1),
        QRect(rect.left(), rect.bottom(), rect.width(), 1),
        QRect(rect.left(), rect.top() + 1, 1, rect.height() - 2),
        QRect(rect.right(), rect.top() + 1, 1, rect.height() - 2),
    };
    // A band with nothing visible leaves its slot to the next one, so the first count entries are
    // the valid ones. In a rectangle 5 wide and 4 high at (10, 20) the side bands cover rows 21
    // and 22 of columns 10 and 14; at a height of 2 they have no height and drop out.
    xcb_rectangle_t outlines[4];
    uint32_t count = 0;
    for (const QRect &band : bands) {
        if (toXcb(band, clip, &outlines[count]))
            ++count;
    }
    if (count > 0) {
        xcb_change_gc(connection, gc, XCB_GC_FOREGROUND, &outline);
        xcb_poly_fill_rectangle(connection, drawable, gc, count, outlines);
    }
}

xcb_connection_t *connection()
{
    if (!qGuiApp || QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
    // An XCB connection that has failed does not recover, so it counts as none.
    if (!connection || xcb_connection_has_error(connection))
        return nullptr;
    return connection;
}

int defaultScreenNumber()
{
    int wanted = 0;
    char *host = nullptr;
    int display = 0;
    // A null name makes XCB read DISPLAY: ":0.1" gives screen 1 and ":0" gives screen 0. The
    // result 0 means the name could not be parsed.
    if (xcb_parse_display(nullptr, &host, &display, &wanted) == 0)
        wanted = 0;
    std::free(host);
    return wanted;
}

xcb_screen_t *defaultScreen(xcb_connection_t *connection)
{
    const int wanted = defaultScreenNumber();
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection));
    xcb_screen_t *first = it.data;
    for (int i = 0; it.rem > 0; ++i, xcb_screen_next(&it)) {
        if (i == wanted)
            return it.data;
    }
    // A number beyond the last screen falls back to the first.
    return first;
}

bool compositorRunning(xcb_connection_t *connection)
{
    // By convention a compositing manager owns a selection named for its screen, _NET_WM_CM_S0 for
    // screen 0, so an owner is the sign that one is running.
    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(defaultScreenNumber());
    const xcb_atom_t selection = atom(connection, name.constData());
    if (selection == XCB_ATOM_NONE)
        return false;
    const Reply owner(xcb_get_selection_owner_reply(
        connection, xcb_get_selection_owner(connection, selection), nullptr));
    return owner && owner->owner != XCB_WINDOW_NONE;
}

std::optional<QMargins> requestFrameExtents(QWidget &window)
{
    xcb_connection_t *connection = X11Desktop::connection();
    xcb_screen_t *screen = connection ? defaultScreen(connection) : nullptr;
    if (!screen)
        return std::nullopt;
    const xcb_atom_t request = atom(connection, "_NET_REQUEST_FRAME_EXTENTS");
    const xcb_atom_t extents = atom(connection, "_NET_FRAME_EXTENTS");
    if (request == XCB_ATOM_NONE || extents == XCB_ATOM_NONE ||
        !rootSupports(connection, screen->root, request))
        return std::nullopt;

    // winId() creates the native window if there is none yet, so that the request has a window to
    // name.
    const auto id = static_cast<xcb_window_t>(window.winId());
    if (window.isVisible()) {
        if (auto shown = frameExtentsProperty(connection, id, extents))
            return shown;
    }
    // A window manager answers from the window's size hints, and may move and resize the window
    // to meet them (openbox): they must be the ones it is shown with.
    if (window.devicePixelRatioF() != 1.0)
        dropSizeIncrements(connection, id);
    xcb_client_message_event_t message = {};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = id;
    message.type = request;
    xcb_send_event(connection, 0, screen->root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char *>(&message));
    // The answer is a property the window manager sets; Qt's own event reader takes the
    // notification of it, so the property is read until it is there, for a short while.
    std::optional<QMargins> margins;
    // Each miss is followed by a pause of 2 ms, so without an answer the calling thread is held
    // for at least 200 ms. Waiting for the first reply also sends out the request still in the
    // output buffer.
    for (int attempt = 0; attempt < 100 && !margins; ++attempt) {
        margins = frameExtentsProperty(connection, id, extents);
        if (!margins)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return margins;
}

std::optional<QRect> outerRect(QWidget &window)
{
    xcb_connection_t *connection = X11Desktop::connection();
    xcb_screen_t *screen = connection ? defaultScreen(connection) : nullptr;
    if (!screen || !window.isVisible())
        return std::nullopt;
    const auto id = static_cast<xcb_window_t>(window.winId());
    const Reply geometry(
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, id), nullptr));
    // The position in the geometry reply is relative to the parent, which may be the window
    // manager's frame, so the window's own corner is translated to the root instead.
    const Reply place(xcb_translate_coordinates_reply(
        connection, xcb_translate_coordinates(connection, id, screen->root, 0, 0), nullptr));
    if (!geometry || !place)
        return std::nullopt;
    const QMargins frame =
        frameExtentsProperty(connection, id, atom(connection, "_NET_FRAME_EXTENTS"))
            .value_or(QMargins());
    // Adding the margins grows the rectangle outwards: 400 x 300 at (100, 130) with left 1, top
    // 30, right 1, bottom 4 becomes 402 x 334 at (99, 100).
    return QRect(place->dst_x, place->dst_y, geometry->width, geometry->height) + frame;
}

void showWithoutSizeIncrements(QWidget &window, const std::function<void()> &show)
{
    xcb_connection_t *connection = X11Desktop::connection();
    if (!connection || window.devicePixelRatioF() == 1.0) {
        show();
        return;
    }
    // While the server is grabbed it handles no other client's requests, so the window manager
    // cannot read the hints between show() and their correction. The correction has to follow
    // show(), as it edits the hints already set on the window.
    xcb_grab_server(connection);
    show();
    dropSizeIncrements(connection, static_cast<xcb_window_t>(window.winId()));
    xcb_ungrab_server(connection);
    // Without the flush the ungrab could wait in the output buffer and keep every other client
    // stopped.
    xcb_flush(connection);
}

} // namespace X11Desktop
