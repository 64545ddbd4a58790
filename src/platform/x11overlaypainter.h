// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/screenpainter.h"

#include <QRect>
#include <QTimer>

#include <cstdint>

struct xcb_connection_t;

// Draws in a window of its own over the screen, for X servers whose screen a compositing manager
// shows (a desktop's compositor, XWayland): there the root window's pixels are hidden. The
// window lies over the drawing's bounds, is transparent where nothing is drawn, takes no input
// and no focus, and is managed by no window manager. It keeps what is drawn in it as the root
// window would, and is taken away a moment after end(), so that a window shown meanwhile at the
// same place covers the drawing as it would on a bare server.
class X11OverlayPainter : public ScreenPainter {
public:
    X11OverlayPainter();
    ~X11OverlayPainter() override;
    X11OverlayPainter(const X11OverlayPainter &) = delete;
    X11OverlayPainter &operator=(const X11OverlayPainter &) = delete;

    bool begin(const QColor &fill, const QRect &bounds, const QWidget *window) override;
    void drawRectangle(const QRect &rect) override;
    void present() override;
    void end() override;
    bool showsInFrames() const override { return true; }
    std::optional<QMargins> frameExtents(QWidget &window) override;

    // How long the overlay stays after end(): two frames of a compositor at 60 Hz and a little.
    static constexpr int LingerMs = 60;
    // The overlay window of the session begun or just ended, or 0; for tests.
    std::uint32_t overlayWindow() const { return m_window; }

private:
    void removeOverlay();

    xcb_connection_t *m_connection = nullptr;
    std::uint32_t m_window = 0;
    std::uint32_t m_colormap = 0;
    std::uint32_t m_pixmap = 0;
    std::uint32_t m_gc = 0;
    // A window of the program on the screen, which each frame touches (see present()), and the
    // graphics context for that.
    std::uint32_t m_shown = 0;
    std::uint32_t m_shownGc = 0;
    std::uint32_t m_fillPixel = 0;
    std::uint32_t m_blackPixel = 0;
    QRect m_area;
    // Takes a lingering overlay away.
    QTimer m_linger;
};
