// SPDX-License-Identifier: GPL-3.0-or-later
#include "zoomgeometry.h"

#include <cmath>

QRect ZoomStepRect(const QRect &outer, int i, int n)
{
    if (n <= 0)
        return QRect();
    // rint rounds halves to even under the default rounding mode, which nothing here changes.
    const double share = static_cast<double>(i) / n;
    const double w = outer.width();
    const double h = outer.height();
    const double cx = std::rint(w * share);
    const double cy = std::rint(h * share);
    const double x = std::rint(outer.left() + (w - cx) / 2.0);
    const double y = std::rint(outer.top() + (h - cy) / 2.0);
    return QRect(static_cast<int>(x), static_cast<int>(y), static_cast<int>(cx),
                 static_cast<int>(cy));
}
