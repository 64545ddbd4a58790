#pragma once

#include <QRect>

class QColor;
class QWidget;
class ScreenPainter;

enum class ZoomDirection { Grow, Shrink };

// Draws steps rectangles on the screen in the window's background colour, growing from the
// middle of its outer rectangle to that rectangle, or shrinking from it. Holds the thread until
// the last is drawn; changes nothing in the window.
void ZoomWindowOpen(const QWidget &window, int steps, ScreenPainter &painter);
void ZoomWindowClose(const QWidget &window, int steps, ScreenPainter &painter);

void ZoomRectangles(ScreenPainter &painter, const QRect &outer, const QColor &fill, int steps,
                    ZoomDirection direction);
// The window's outer rectangle in screen pixels; for a window not shown yet, where it will be.
QRect ZoomOuterRect(const QWidget &window);
