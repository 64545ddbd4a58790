// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/screenpainter.h"

#include <QColor>
#include <QList>
#include <QRect>

#include <functional>

// Records every drawing session and rectangle instead of drawing.
class FakeScreenPainter : public ScreenPainter {
public:
    bool begin(const QColor &fill, const QRect &area, const QWidget *window) override;
    void drawRectangle(const QRect &rect) override;
    void present() override;
    void end() override;
    bool showsInFrames() const override { return inFrames; }
    bool needsShownWindow() const override { return shownFirst; }
    std::optional<QMargins> frameExtents(QWidget &window) override;

    bool canDraw = true;             // what begin() answers
    bool inFrames = false;           // what showsInFrames() answers
    bool shownFirst = false;         // what needsShownWindow() answers
    std::optional<QMargins> extents; // what frameExtents() answers
    int begins = 0;
    int ends = 0;
    QList<QColor> fills;            // one per begin()
    QList<QRect> bounds;            // one per begin()
    QList<const QWidget *> windows; // one per begin()
    QList<QRect> rectangles;        // every rectangle of every session, in order
    QList<int> presented;           // how many rectangles had been drawn at each present()
    int extentQueries = 0;
    bool drawingOutsideSession = false;
    std::function<void()> onBegin; // called at each begin(), to look at the world meanwhile

private:
    bool m_open = false;
};
