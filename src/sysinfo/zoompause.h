// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

class QColor;
class QRect;

// A stop in the middle of a zoom, for the tests that photograph one from outside the program.
// With TARVIK_ZOOM_PAUSE=STEP,FILE in the environment, every zoom stops once its STEP-th
// rectangle is on the screen, writes into FILE where that rectangle is and its fill ("x y width
// height #rrggbb", in Qt's screen pixels), and goes on when FILE is removed, or after MaxHoldMs.
// Without it, nothing stops.
class ZoomPause {
public:
    static ZoomPause fromEnvironment();

    // The rectangle after which to stop, counted from 1 in drawing order; 0 for none.
    int step() const { return m_step; }
    void hold(const QRect &drawn, const QColor &fill) const;

    static constexpr int MaxHoldMs = 10000;

private:
    int m_step = 0;
    QString m_file;
};
