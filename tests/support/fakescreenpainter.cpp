// SPDX-License-Identifier: GPL-3.0-or-later
#include "fakescreenpainter.h"

// Logs the sessions and what is drawn in them. A session counts as open from begin(), even one
// that answers false, until end(); a rectangle outside it is recorded too, but flagged.
bool FakeScreenPainter::begin(const QColor &fill, const QRect &area, const QWidget *window)
{
    ++begins;
    fills.append(fill);
    bounds.append(area);
    windows.append(window);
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

void FakeScreenPainter::present()
{
    // A running total over all sessions: two rectangles, present(), one more, present() gives 2,
    // 3.
    presented.append(int(rectangles.size()));
}

std::optional<QMargins> FakeScreenPainter::frameExtents(QWidget &)
{
    ++extentQueries;
    return extents;
}

void FakeScreenPainter::end()
{
    ++ends;
    m_open = false;
}
