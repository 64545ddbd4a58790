// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFont>
#include <QString>

// Fonts that tests lay text out in, loaded from the font files of the packages the test command
// installs, so that no figure depends on which fonts a machine happens to have or prefer.
namespace TestFonts {

enum class Face {
    LiberationSans, // fonts-liberation: the metric twin of Arial, the text area's font
    LiberationMono,
    DejaVuSans,     // fonts-dejavu-core: Latin, Hebrew and Arabic in one face
    NotoColorEmoji, // fonts-noto-color-emoji
};

// The face at a size in points. A face whose file is missing or unreadable ends the test at once,
// saying which.
QFont font(Face face, qreal pointSize);
QString fileOf(Face face);

} // namespace TestFonts
