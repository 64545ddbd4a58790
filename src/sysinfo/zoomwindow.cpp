#include "zoomwindow.h"

#include "platform/screenpainter.h"
#include "sysinfo/zoomgeometry.h"

#include <QColor>
#include <QPalette>
#include <QWidget>

#include <cmath>

void ZoomRectangles(ScreenPainter &painter, const QRect &outer, const QColor &fill, int steps,
                    ZoomDirection direction)
{
    // Taken and given back even when there is nothing to draw.
    painter.begin(fill);
    for (int k = 1; k <= steps; ++k) {
        const int i = direction == ZoomDirection::Grow ? k : steps + 1 - k;
        painter.drawRectangle(ZoomStepRect(outer, i, steps));
    }
    painter.end();
}

QRect ZoomOuterRect(const QWidget &window)
{
    QRect frame = window.frameGeometry();
    if (!window.isVisible()) {
        // A window the window manager has not framed yet knows no frame of its own; the window
        // it belongs to has the same decorations.
        const QWidget *owner = window.parentWidget() ? window.parentWidget()->window() : nullptr;
        if (owner && owner->isVisible()) {
            const QRect ownerFrame = owner->frameGeometry();
            const QRect ownerClient = owner->geometry();
            const int extraWidth = ownerFrame.width() - ownerClient.width();
            const int extraHeight = ownerFrame.height() - ownerClient.height();
            frame = QRect(window.pos(), window.size() + QSize(extraWidth, extraHeight));
        }
    }
    const double ratio = window.devicePixelRatioF();
    if (ratio == 1.0)
        return frame;
    const auto scaled = [ratio](int v) { return static_cast<int>(std::lround(v * ratio)); };
    return QRect(scaled(frame.x()), scaled(frame.y()), scaled(frame.width()),
                 scaled(frame.height()));
}

void ZoomWindowOpen(const QWidget &window, int steps, ScreenPainter &painter)
{
    ZoomRectangles(painter, ZoomOuterRect(window), window.palette().color(QPalette::Window), steps,
                   ZoomDirection::Grow);
}

void ZoomWindowClose(const QWidget &window, int steps, ScreenPainter &painter)
{
    ZoomRectangles(painter, ZoomOuterRect(window), window.palette().color(QPalette::Window), steps,
                   ZoomDirection::Shrink);
}
