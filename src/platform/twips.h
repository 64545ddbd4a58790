// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QRect>

// Window and control geometry is designed in twips, 1440 to the inch; these convert at the
// primary screen's logical DPI.
namespace Twips {
int toPixelsX(double twips);
int toPixelsY(double twips);
QRect toPixels(double left, double top, double width, double height);
double fromPixelsX(int pixels);
double fromPixelsY(int pixels);
} // namespace Twips
