// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QMargins>

#include <cstdint>
#include <functional>
#include <optional>

class QRect;
struct xcb_connection_t;
struct xcb_screen_t;
class QWidget;

// What the X11 painters ask of the X server and of the desktop running on it, through the
// application's own XCB connection.
namespace X11Desktop {

// The application's connection when it runs on X11 and the connection works; null elsewhere.
xcb_connection_t *connection();
// The screen the display name asks for, as Qt itself connected to it.
xcb_screen_t *defaultScreen(xcb_connection_t *connection);
int defaultScreenNumber();
// Whether a compositing manager shows the screen: then the root window's own pixels are hidden
// behind what it composes, and a drawing must be a window of its own to be seen. XWayland's
// window manager counts as one.
bool compositorRunning(xcb_connection_t *connection);
// The frame the window manager gives the window, in the screen's pixels: for a window on the
// screen the one it has, for one not mapped yet the one the window manager says it will give
// it when asked (as the desktop specification allows); nullopt when it does not say.
std::optional<QMargins> requestFrameExtents(QWidget &window);
// The outer rectangle of a window on the screen, its frame included, in the screen's pixels;
// nullopt where it cannot be told.
std::optional<QRect> outerRect(QWidget &window);
// Shows the window with show, so that the window manager sees neither a resize increment nor a
// base size in its size hints. At a fractional scale Qt gives every window an increment of 2
// pixels over a base of -2, which some window managers take for hints they cannot meet: openbox
// then ignores the position asked for, and puts the window at the screen's top-left, cut to an
// even size. The hints are corrected while the server is held, before the window manager reads
// them.
void showWithoutSizeIncrements(QWidget &window, const std::function<void()> &show);
// Fills rect in drawable with the fill pixel and outlines it with the outline pixel on its own
// border pixels, clipped to clip (which also keeps every value within the protocol's 16 bits).
void drawOutlined(xcb_connection_t *connection, std::uint32_t drawable, std::uint32_t gc,
                  std::uint32_t fill, std::uint32_t outline, const QRect &rect, const QRect &clip);
// An interned atom, or none.
std::uint32_t atom(xcb_connection_t *connection, const char *name);

} // namespace X11Desktop
