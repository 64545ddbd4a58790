// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>

#include <vector>

// A file's bytes as the text shows them, a page at a time. Only CR, LF and CRLF are line breaks
// (each becomes one '\n'); every other character is text. UTF-8 is strict (no overlong forms,
// no surrogates, nothing above U+10FFFF), so that encoding the text again gives the very same
// bytes; a file that is not UTF-8 throughout is read as Windows-1252, one byte a character.
//
// Pages are cut where neither encoding can be split: never inside a UTF-8 sequence of a valid
// file, never between a CR and its LF. So every page reads the same on its own as it does
// within the whole file, and pages can be scanned and decoded on any thread in any order.
namespace PageCodec {

enum class Encoding : char { Utf8, Windows1252 };

// What a page's bytes make of the text.
struct Scan {
    qsizetype units = 0; // UTF-16 units
    qsizetype lf = 0;
    qsizetype crlf = 0;
    qsizetype cr = 0; // a CR without its LF
    // Lengths in units, breaks not counted: before the first break (all of it when there is
    // none), after the last one, and the longest line wholly between two breaks.
    qsizetype head = 0;
    qsizetype tail = 0;
    qsizetype inner = 0;
    bool valid = true; // false: not UTF-8 (for a UTF-8 scan)
    bool endsWithBreak = false;

    qsizetype breaks() const { return lf + crlf + cr; }
};

// The byte order mark that a UTF-8 file may start with; it is not text.
inline constexpr char ByteOrderMark[] = "\xEF\xBB\xBF";
bool startsWithByteOrderMark(const char *bytes, qsizetype size);

// How far past the nominal place a page may start: at the place or shortly after it, where
// at[0] is the byte at the nominal place, at[-1] the one before it and `rest` the bytes from at
// to the end of the file. Reads at[-1] up to at[min(rest, CutReach) - 1] only, so that threads
// holding different stretches of the file agree on every cut.
inline constexpr qsizetype CutReach = 9;
qsizetype cutNear(const char *at, qsizetype rest);

// A place in a page kept for later, relative to the page's start: a character just after each
// multiple of MarkBytes, with the units and line breaks before it.
struct Mark {
    qint32 byte = 0;
    qint32 unit = 0;
    qint32 breaks = 0;
};
inline constexpr qsizetype MarkBytes = 1024;

// firstPage: the page that starts the file, whose byte order mark (UTF-8 only) is skipped.
// marks, when given, gets the page's marks (none for the page's start).
Scan scan(const char *bytes, qsizetype size, Encoding encoding, bool firstPage,
          std::vector<Mark> *marks = nullptr);

// Decodes a page into out, which has room for its units (from scan) and DecodeSlack more; the
// units written, or -1 when the bytes are not what was scanned (not UTF-8 after all).
inline constexpr qsizetype DecodeSlack = 16;
qsizetype decode(const char *bytes, qsizetype size, Encoding encoding, bool firstPage,
                 char16_t *out);

// A place in a page's bytes, with the units and the line breaks of the bytes before it. The
// default place is the page's start.
struct Place {
    qsizetype byte = 0;
    qsizetype unit = 0;
    qsizetype breaks = 0;
};

// Counts on through a page's bytes from a place (at the start of a character) to where the unit
// `unit` starts or, where it is the second half of a surrogate pair, to the pair's four bytes
// (the place's unit is then one short). This needs no decoding: a page cut at a unit learns its
// line breaks from its bytes. from.unit <= unit <= the page's units.
Place placeOfUnit(const char *bytes, qsizetype size, Encoding encoding, bool firstPage, Place from,
                  qsizetype unit);

// Where in a page's bytes the unit `unit` starts, counting on from a place known before
// (fromByte, where unit fromUnit starts; 0, 0 for the page's start). Where it is the second
// half of a surrogate pair, the place of the pair's four bytes and halfway set.
// fromUnit <= unit <= the page's units.
qsizetype byteOfUnit(const char *bytes, qsizetype size, Encoding encoding, bool firstPage,
                     qsizetype fromByte, qsizetype fromUnit, qsizetype unit, bool *halfway);

// Windows-1252 bytes as UTF-8, CR and LF as they are; out has room for 3 bytes a byte. Returns
// the bytes written.
qsizetype windows1252ToUtf8(const char *bytes, qsizetype size, char *out);

} // namespace PageCodec
