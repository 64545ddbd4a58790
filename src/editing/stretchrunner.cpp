// SPDX-License-Identifier: GPL-3.0-or-later
#include "editing/stretchrunner.h"

#include "editing/replacerules.h"

#include <atomic>

namespace {

std::atomic<qsizetype> g_stretch{qsizetype(1) << 21};

} // namespace

qsizetype StretchRunner::stretch()
{
    return g_stretch.load();
}

void ReplaceRules::setStretch(qsizetype units)
{
    // A stretch of 0 would make run() divide by zero when it counts the stretches.
    g_stretch = std::max<qsizetype>(units, 1);
}
