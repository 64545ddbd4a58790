// SPDX-License-Identifier: GPL-3.0-or-later
#include "zoomwindow.h"

#include "platform/screenpainter.h"
#include "sysinfo/zoomgeometry.h"
#include "sysinfo/zoompause.h"

#include <QColor>
#include <QPalette>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

namespace {

// The frame around a window, from its geometry and its frame geometry.
QMargins frameOf(const QWidget &window)
{
    const QRect frame = window.frameGeometry();
    const QRect client = window.geometry();
    return QMargins(client.left() - frame.left(), client.top() - frame.top(),
                    frame.right() - client.right(), frame.bottom() - client.bottom());
}

} // namespace

int ZoomStepsByFrame(int frame, int frames, int steps)
{
    if (frames <= 0 || frame >= frames)
        return std::max(steps, 0);
    return int(std::lround(double(steps) * std::max(frame, 0) / frames));
}

void ZoomRectangles(ScreenPainter &painter, const QRect &outer, const QColor &fill, int steps,
                    ZoomDirection direction, const QWidget *window)
{
    // Taken and given back even when there is nothing to draw.
    const bool drawing = painter.begin(fill, outer, window);
    const bool paced = drawing && painter.showsInFrames();
    const int frames = paced ? std::clamp(steps, 1, ZoomFrames) : 1;
    const ZoomPause pause = ZoomPause::fromEnvironment();
    const auto start = std::chrono::steady_clock::now();
    int k = 1;
    for (int frame = 1; frame <= frames; ++frame) {
        for (const int last = ZoomStepsByFrame(frame, frames, steps); k <= last; ++k) {
            const int i = direction == ZoomDirection::Grow ? k : steps + 1 - k;
            const QRect rect = ZoomStepRect(outer, i, steps);
            painter.drawRectangle(rect);
            if (k == pause.step() && drawing) {
                painter.present();
                pause.hold(rect, fill);
            }
        }
        if (paced) {
            painter.present();
            std::this_thread::sleep_until(start + frame * std::chrono::milliseconds(ZoomFrameMs));
        }
    }
    painter.end();
}

QRect ZoomOuterRect(QWidget &window, ScreenPainter &painter)
{
    const double ratio = window.devicePixelRatioF();
    const auto scaled = [ratio](int v) { return static_cast<int>(std::lround(v * ratio)); };
    const auto inPixels = [&scaled](const QMargins &m) {
        return QMargins(scaled(m.left()), scaled(m.top()), scaled(m.right()), scaled(m.bottom()));
    };
    if (window.isVisible()) {
        const QRect frame = window.frameGeometry();
        return QRect(scaled(frame.x()), scaled(frame.y()), scaled(frame.width()),
                     scaled(frame.height()));
    }
    // A window the window manager has not framed yet knows no frame of its own. The window
    // manager may say which it will give it (in the screen's pixels, kept as they are: rounded
    // to the window's own units and back, they could be a pixel off at a fractional scale);
    // else the window it belongs to has the same decorations. Maximised, that one may have
    // fewer or none; a maximised window that still has a frame (KWin, which does not say)
    // shows that its title bar stays, and a title bar is most of a frame. Full screen says
    // nothing.
    std::optional<QMargins> margins = painter.frameExtents(window);
    const QWidget *owner = window.parentWidget() ? window.parentWidget()->window() : nullptr;
    if (!margins && owner && owner->isVisible() &&
        !(owner->windowState() & (Qt::WindowFullScreen | Qt::WindowMinimized))) {
        const QMargins ownerFrame = frameOf(*owner);
        if (!(owner->windowState() & Qt::WindowMaximized) || !ownerFrame.isNull())
            margins = inPixels(ownerFrame);
    }
    // The window's position is where its frame's top-left corner goes.
    const QRect client(scaled(window.x()), scaled(window.y()), scaled(window.width()),
                       scaled(window.height()));
    return QRect(client.topLeft(), client.size().grownBy(margins.value_or(QMargins())));
}

void ZoomWindowOpen(QWidget &window, int steps, ScreenPainter &painter)
{
    ZoomRectangles(painter, ZoomOuterRect(window, painter),
                   window.palette().color(QPalette::Window), steps, ZoomDirection::Grow, &window);
}

void ZoomWindowClose(QWidget &window, int steps, ScreenPainter &painter)
{
    ZoomRectangles(painter, ZoomOuterRect(window, painter),
                   window.palette().color(QPalette::Window), steps, ZoomDirection::Shrink, &window);
}
