// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/twips.h"

#include <QGuiApplication>
#include <QScreen>

#include <cmath>

namespace {
// Converts lengths between twips and pixels, with a resolution for each axis that is read from the
// primary screen at every call. Without a screen 96 dpi is taken, where 15 twips make one pixel.
constexpr double TwipsPerInch = 1440.0;

double dpiX()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? screen->logicalDotsPerInchX() : 96.0;
}

double dpiY()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? screen->logicalDotsPerInchY() : 96.0;
}
} // namespace

namespace Twips {
int toPixelsX(double twips)
{
    return static_cast<int>(std::lround(twips * dpiX() / TwipsPerInch));
}

int toPixelsY(double twips)
{
    return static_cast<int>(std::lround(twips * dpiY() / TwipsPerInch));
}

QRect toPixels(double left, double top, double width, double height)
{
    // Each value is rounded on its own: at 96 dpi a left and a width of 8 twips give 1 pixel each,
    // so the right edge lies at 2, though 16 twips alone give 1.
    return QRect(toPixelsX(left), toPixelsY(top), toPixelsX(width), toPixelsY(height));
}

double fromPixelsX(int pixels)
{
    return pixels * TwipsPerInch / dpiX();
}

double fromPixelsY(int pixels)
{
    return pixels * TwipsPerInch / dpiY();
}
} // namespace Twips
