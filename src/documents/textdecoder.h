#pragma once

#include "documents/textformat.h"
#include "engine/text.h"

#include <QByteArrayView>

#include <array>

// Turns a file's bytes, handed over block by block, into the text the text area shows ('\n'
// line breaks only), learning the file's format on the way: nothing is held but the text being
// built. A sequence (a CRLF, a multi-byte character, the byte order mark) may be split across
// blocks anywhere.
//
// UTF-8 is strict (no overlong forms, no surrogates, nothing above U+10FFFF), so that encoding
// the text again gives the very same bytes. Whether a file is UTF-8 is only known at its end;
// a UTF-8 decoder that meets an invalid sequence says so, and the caller starts over with a
// Windows-1252 one, which takes any byte.
class TextDecoder {
public:
    struct Result {
        Text text;
        TextFormat format;
        qsizetype longestLine = 0; // in UTF-16 units, without the break
    };

    explicit TextDecoder(TextFormat::Encoding encoding);

    // False when the bytes are not UTF-8 (UTF-8 only): start over as Windows-1252. Where all
    // that came before was ASCII, the decoder goes on as Windows-1252 by itself instead.
    bool feed(QByteArrayView bytes);
    // False when the file ended inside a UTF-8 sequence. The decoder is spent afterwards.
    bool finish(Result *result);

    // The whole of bytes, in blocks of blockSize: UTF-8 when it is valid, else Windows-1252.
    static Result decode(QByteArrayView bytes, qsizetype blockSize = DefaultBlockSize);

    static constexpr qsizetype DefaultBlockSize = qsizetype(8) << 20;

private:
    static constexpr int kBreakKinds = 7;

    void recordBreak(TextFormat::Break kind, qsizetype count = 1);

    TextFormat::Encoding m_encoding;
    Text::Builder m_builder;
    qsizetype m_size = 0; // units committed to the builder
    qsizetype m_lineStart = 0;
    qsizetype m_longest = 0;
    char16_t m_last = 0;
    bool m_byteOrderMark = false;
    bool m_multiByte = false; // a UTF-8 sequence of more than one byte has been read
    bool m_pendingCr = false; // a CR ended the last block: CRLF or CR is told by the next byte
    unsigned char m_carry[4] = {};
    int m_carried = 0; // bytes of a UTF-8 sequence that the last block cut off

    std::array<qsizetype, kBreakKinds> m_counts{};
    qsizetype m_breakCount = 0;
    TextFormat::Break m_firstKind = TextFormat::Break::Lf;
    bool m_mixed = false;
    QByteArray m_kinds; // only once a second kind has appeared
};
