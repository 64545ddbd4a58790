// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "documents/textformat.h"

#include <QByteArray>
#include <QString>

// Turns a file's bytes into the text the text area shows ('\n' line breaks only) and back, for
// text held as one string. Files go through TextDecoder and TextEncoder; this is the same
// conversion on whole strings. A string keeps no bytes of its own: encoded, it gets the
// format's line break for every break.
class TextCodec {
public:
    struct Decoded {
        QString text;
        TextFormat format;
    };

    static Decoded decode(const QByteArray &bytes);
    // Writes text in format. Text that the format's encoding cannot hold (a character that
    // Windows-1252 lacks) is written as UTF-8 instead; usedFormat tells which.
    static QByteArray encode(const QString &text, const TextFormat &format,
                             TextFormat *usedFormat = nullptr);

    static bool isValidUtf8(const QByteArray &bytes);
};
