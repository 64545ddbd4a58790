#pragma once

#include "platform/screenpainter.h"

#include <QColor>
#include <QList>
#include <QRect>

#include <functional>

// Records every drawing session and rectangle instead of drawing.
class FakeScreenPainter : public ScreenPainter {
public:
    bool begin(const QColor &fill) override;
    void drawRectangle(const QRect &rect) override;
    void end() override;

    bool canDraw = true; // what begin() answers
    int begins = 0;
    int ends = 0;
    QList<QColor> fills;     // one per begin()
    QList<QRect> rectangles; // every rectangle of every session, in order
    bool drawingOutsideSession = false;
    std::function<void()> onBegin; // called at each begin(), to look at the world meanwhile

private:
    bool m_open = false;
};
