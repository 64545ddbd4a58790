// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QRect>

class QColor;
class QWidget;
class ScreenPainter;

enum class ZoomDirection { Grow, Shrink };

// Draws steps rectangles on the screen in the window's background colour, growing from the
// middle of its outer rectangle to that rectangle, or shrinking from it. Holds the thread until
// the last is drawn; changes nothing in the window.
void ZoomWindowOpen(QWidget &window, int steps, ScreenPainter &painter);
void ZoomWindowClose(QWidget &window, int steps, ScreenPainter &painter);

// Where the screen shows the drawing as it comes, the rectangles follow one another with no
// pause. Where a compositor shows it in whole frames, drawn at that pace they would all fall
// into one or two frames and never be seen: there they are spread over ZoomFrames frames of
// ZoomFrameMs, about a quarter of a second, each frame adding the next share of them.
constexpr int ZoomFrames = 15;
constexpr int ZoomFrameMs = 17;
void ZoomRectangles(ScreenPainter &painter, const QRect &outer, const QColor &fill, int steps,
                    ZoomDirection direction, const QWidget *window = nullptr);
// How many of steps rectangles are on the screen by the end of frame (1 to frames).
int ZoomStepsByFrame(int frame, int frames, int steps);

// The window's outer rectangle in screen pixels; for a window not shown yet, where it will be,
// with the frame the window manager says it will give it, or else the frame of its owner.
QRect ZoomOuterRect(QWidget &window, ScreenPainter &painter);
