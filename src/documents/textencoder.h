// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "documents/textformat.h"
#include "engine/text.h"

#include <QByteArrayView>

#include <functional>

// Writes a document's text back in its file's format, span by span into a sink in blocks, so
// that no copy of the whole document is made:
// - what was never edited goes back as the very bytes it was read from, line breaks included;
//   a line break that editing added is written in the file's main kind (an LF right after a
//   CR that ends a line, as a CRLF, so that the two do not read back as one break);
// - a final break is added only when the text lacks one and the file had one (or is new);
// - text that the file's encoding cannot hold is written as UTF-8 instead.
class TextEncoder {
public:
    using Sink = std::function<bool(QByteArrayView)>;

    // The format text is written in, given the format it was read in: the encoding may turn to
    // UTF-8, and a byte order mark may be needed.
    static TextFormat formatFor(const Text &text, const TextFormat &format);
    // A page of the text's file that no longer reads back as it was read (another program
    // changed the file in place or cut it short): the save fails, or the page is written as its
    // placeholder (U+FFFD for each character, the line breaks kept), which only UTF-8 holds.
    enum class LostPages { Fail, AsReplacement };
    // Writes text in `format`, which formatFor gave. False as soon as the sink fails. A text of
    // several parts is encoded on up to `threads` threads (0: as many as pay), the sink still
    // called on this thread, in order.
    static bool encode(const Text &text, const TextFormat &format, const Sink &sink,
                       qsizetype blockSize = DefaultBlockSize, int threads = 0,
                       LostPages lost = LostPages::Fail);

    static constexpr qsizetype DefaultBlockSize = qsizetype(4) << 20;
    static constexpr qsizetype PartUnits = qsizetype(1) << 20;
};
