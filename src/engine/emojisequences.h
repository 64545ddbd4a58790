// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringView>

#include <vector>

// Emoji shown in colour: the stretches of a text that are emoji presentation sequences (a
// pictograph that is an emoji by default, or any emoji with the emoji variation selector, a
// skin tone, a keycap, a zero-width joiner to another pictograph, tags; a flag of two regional
// indicators), and the colour emoji font they are drawn in. Qt's font fallback picks a font per
// character, so a sequence falls apart over several fonts (a keycap's digit stays in the text's
// font), or goes to a black-and-white font that has a glyph for its first character, or to
// none: each such stretch is given the colour font whole.
namespace EmojiSequences {

struct Range {
    int start = 0;
    int length = 0;
};
std::vector<Range> find(QStringView text);

// The colour emoji font of the system (or loaded by the program), empty when there is none.
QString colourFamily();
// Whether a family is an emoji font itself, whose own emoji are kept.
bool isEmojiFamily(const QString &family);

} // namespace EmojiSequences
