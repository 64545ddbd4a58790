// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/screenpainter.h"
#include "platform/waylandoverlaypainter.h"
#include "platform/x11overlaypainter.h"
#include "platform/x11screenpainter.h"

// The screen painter of the running program: at each begin() it takes the way of drawing over
// the screen that the session shows, and draws nothing where there is none.
//   a bare X server:                 the root window itself;
//   X with a compositing manager,
//   XWayland:                        a transparent window of its own over the drawing;
//   a native Wayland session:        a transparent surface over the window drawn for;
//   anything else (offscreen):       nothing, and nothing said.
class SessionScreenPainter : public ScreenPainter {
public:
    enum class Way { None, Root, X11Overlay, WaylandOverlay };
    // The way the session offers now.
    static Way currentWay();

    bool begin(const QColor &fill, const QRect &bounds, const QWidget *window) override;
    void drawRectangle(const QRect &rect) override;
    void present() override;
    void end() override;
    bool showsInFrames() const override;
    bool needsShownWindow() const override;
    std::optional<QMargins> frameExtents(QWidget &window) override;

private:
    const ScreenPainter *painterFor(Way way) const;
    ScreenPainter *painterFor(Way way);

    X11ScreenPainter m_root;
    X11OverlayPainter m_x11Overlay;
    WaylandOverlayPainter m_waylandOverlay;
    ScreenPainter *m_current = nullptr;
};
