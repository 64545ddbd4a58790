// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/textwindow.h"

#include <QChar>

#include <algorithm>

namespace TextWindow {

qsizetype wholeCharacters(const Text &text, qsizetype position, bool forward)
{
    // The range test comes first so that both at() calls stay inside the text; a surrogate without
    // its partner is left where it is.
    if (position <= 0 || position >= text.size() || !QChar::isLowSurrogate(text.at(position)) ||
        !QChar::isHighSurrogate(text.at(position - 1)))
        return position;
    return forward ? position + 1 : position - 1;
}

std::pair<qsizetype, qsizetype> aroundInLine(const Text &text, qsizetype position, qsizetype radius)
{
    const qsizetype line = text.lineAt(position);
    const qsizetype lineStart = text.lineStart(line);
    const qsizetype lineEnd = lineStart + text.lineLength(line);
    // Each end is clamped to the line before it is rounded outward, so a pair cut by the radius is
    // kept whole.
    return {wholeCharacters(text, std::max(lineStart, position - radius), false),
            wholeCharacters(text, std::min(lineEnd, position + radius), true)};
}

} // namespace TextWindow
