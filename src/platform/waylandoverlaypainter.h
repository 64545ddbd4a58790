// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/screenpainter.h"

#include <QColor>
#include <QImage>
#include <QPoint>
#include <QPointer>
#include <QRegion>
#include <QTimer>

class QWindow;

// Draws for a window on a Wayland desktop, where a program may draw only in surfaces of its own
// and never learns where the compositor put them. The drawing goes into a transparent surface
// attached to the window it is for, over the window's whole outer rectangle, its decorations
// included; it takes no input and moves with the window. Screen positions are taken as Qt gives
// them for that window. The surface is taken away a moment after end().
class WaylandOverlayPainter : public ScreenPainter {
public:
    WaylandOverlayPainter();
    ~WaylandOverlayPainter() override;
    WaylandOverlayPainter(const WaylandOverlayPainter &) = delete;
    WaylandOverlayPainter &operator=(const WaylandOverlayPainter &) = delete;

    bool begin(const QColor &fill, const QRect &bounds, const QWidget *window) override;
    void drawRectangle(const QRect &rect) override;
    void present() override;
    void end() override;
    bool showsInFrames() const override { return true; }
    bool needsShownWindow() const override { return true; }

    static constexpr int LingerMs = 60;
    // The surface of the session begun or just ended, or null, and whether it is about to be
    // taken away; for tests.
    QWindow *overlay() const;
    bool lingering() const { return m_linger.isActive(); }

private:
    void removeOverlay();

    QPointer<QWindow> m_overlay;
    // What is drawn, in device pixels from the window's outer top-left corner, kept whole so
    // that every frame sent shows all of it.
    QImage m_canvas;
    QPoint m_origin;
    double m_ratio = 1.0;
    QColor m_fill;
    QRegion m_unsent;
    bool m_drawing = false;
    QTimer m_linger;
};
