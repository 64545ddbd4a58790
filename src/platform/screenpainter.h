#pragma once

class QColor;
class QRect;

// Draws directly on the whole screen, over every window, in screen pixels. What is drawn stays
// until something repaints that area; nothing here erases it.
class ScreenPainter {
public:
    virtual ~ScreenPainter() = default;

    // Takes what drawing needs (one context, one fill colour) until end(). Returns false where the
    // screen cannot be drawn on; drawRectangle() then draws nothing. Always pair with end().
    virtual bool begin(const QColor &fill) = 0;
    // Fills the rectangle with the fill colour and outlines it with a 1-pixel black line on its
    // own border pixels, so it covers exactly rect.width() x rect.height() pixels.
    virtual void drawRectangle(const QRect &rect) = 0;
    // Gives back what begin() took; the drawing has reached the screen when it returns.
    virtual void end() = 0;
};
