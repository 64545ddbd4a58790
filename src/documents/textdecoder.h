// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "documents/textformat.h"
#include "engine/text.h"
#include "engine/textsource.h"

#include <QByteArrayView>

#include <memory>

// Turns a file's bytes into the text the text area shows ('\n' line breaks only), learning the
// file's format on the way. The text is the bytes themselves, indexed by pages (see
// TextSource): it is decoded a page at a time when read, and what is never edited goes back
// to the file as the very bytes it came from.
//
// UTF-8 is strict (no overlong forms, no surrogates, nothing above U+10FFFF), so that encoding
// the text again gives the very same bytes; a file that is not UTF-8 throughout is read as
// Windows-1252, which takes any byte. Only CR, LF and CRLF are line breaks.
class TextDecoder {
public:
    struct Result {
        Text text;
        TextFormat format;
        qsizetype longestLine = 0; // in UTF-16 units, without the break
    };

    // The whole of bytes (copied), in pages of at most pageBytes.
    static Result decode(QByteArrayView bytes, qsizetype pageBytes = DefaultBlockSize);
    // The text and format of an indexed source.
    static Result fromSource(const std::shared_ptr<const TextSource> &source,
                             const TextSource::Summary &summary);
    static TextFormat formatOf(const TextSource::Summary &summary);

    // The most a page holds: a source's page (64 KiB), the largest there is. Smaller sizes give
    // smaller pages, which tests use to put a page's edges anywhere.
    static constexpr qsizetype DefaultBlockSize = TextSource::DefaultPageBytes;
    static qsizetype pageBytesFor(qsizetype blockSize);
};
