// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QMargins>

#include <optional>

class QColor;
class QRect;
class QWidget;

// Draws directly on the whole screen, over every window, in screen pixels. What is drawn stays
// until something repaints that area, or, where a compositor shows the screen, until the
// painter takes it away soon after end(); nothing the caller does erases it.
class ScreenPainter {
public:
    virtual ~ScreenPainter() = default;

    // Takes what drawing needs (one context, one fill colour) until end(). bounds holds every
    // rectangle of the session; window is the window the drawing is for, if any. Returns false
    // where the screen cannot be drawn on; drawRectangle() then draws nothing. Always pair with
    // end().
    virtual bool begin(const QColor &fill, const QRect &bounds, const QWidget *window) = 0;
    // Fills the rectangle with the fill colour and outlines it with a 1-pixel black line on its
    // own border pixels, so it covers exactly rect.width() x rect.height() pixels.
    virtual void drawRectangle(const QRect &rect) = 0;
    // Sends what was drawn since the last call to the screen, where drawing is not sent at once.
    virtual void present() {}
    // Gives back what begin() took; the drawing has reached the screen when it returns.
    virtual void end() = 0;

    // Whether the screen shows the drawing only in whole frames of a compositor (known after a
    // successful begin()): a drawing that is to be seen step by step must then be spread over
    // several frames.
    virtual bool showsInFrames() const { return false; }
    // Whether a window must be on the screen before anything can be drawn for it: where the
    // compositor alone places windows, a program learns nothing of where a window will appear.
    virtual bool needsShownWindow() const { return false; }
    // The frame the window manager will put around a window that is not shown yet, in screen
    // pixels, where the session can tell; the window's own native window may be created for
    // asking.
    virtual std::optional<QMargins> frameExtents(QWidget &) { return std::nullopt; }
};
