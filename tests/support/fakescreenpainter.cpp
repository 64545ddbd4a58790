#include "fakescreenpainter.h"

bool FakeScreenPainter::begin(const QColor &fill)
{
    ++begins;
    fills.append(fill);
    m_open = true;
    if (onBegin)
        onBegin();
    return canDraw;
}

void FakeScreenPainter::drawRectangle(const QRect &rect)
{
    if (!m_open)
        drawingOutsideSession = true;
    rectangles.append(rect);
}

void FakeScreenPainter::end()
{
    ++ends;
    m_open = false;
}
