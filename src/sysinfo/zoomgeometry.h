// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QRect>

// Rectangle of step i of n of a zoom centred on outer: i / n of its width and height, placed in
// its middle. Halves round to the even integer; step n is outer itself.
QRect ZoomStepRect(const QRect &outer, int i, int n);
