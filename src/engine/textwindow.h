// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/text.h"

#include <utility>

// Stretches of a text cut out to be handed over (to a screen reader, an input method, a boundary
// finder) without splitting a character: no end falls between the halves of a surrogate pair.
namespace TextWindow {

// Position, or the nearest place on (or back) from it that is not inside a surrogate pair.
qsizetype wholeCharacters(const Text &text, qsizetype position, bool forward);
// About `radius` units either side of position within its line, widened to whole characters.
std::pair<qsizetype, qsizetype> aroundInLine(const Text &text, qsizetype position,
                                             qsizetype radius);

} // namespace TextWindow
