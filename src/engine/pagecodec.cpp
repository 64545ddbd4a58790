/*
 * Checks, measures and decodes a file's bytes one page at a time. cutNear settles where a page
 * starts, scan counts its units and breaks and follows its line lengths, and decode then writes
 * the units counted, so the two must step through the bytes alike. Both pass over plain runs
 * sixteen bytes at a time where SSE2 is there, and take other bytes a character at a time.
 * byteOfUnit maps a unit of a scanned page back to its byte.
 */
#include "engine/pagecodec.h"

#include "engine/windows1252.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace PageCodec {

namespace {

using uchar = unsigned char;

// Set bits of a word: without a POPCNT target, the builtin becomes a library call per word.
inline int bitCount(unsigned v)
{
    // Sums bits within fields of 2, 4 and 8 bits, then the multiply gathers the four byte sums in
    // the top byte. For 0xF0F0 the byte sums are 4 and 4, and the top byte holds 8.
    v = v - ((v >> 1) & 0x55555555u);
    v = (v & 0x33333333u) + ((v >> 2) & 0x33333333u);
    return int((((v + (v >> 4)) & 0x0F0F0F0Fu) * 0x01010101u) >> 24);
}

inline bool isContinuation(uchar c)
{
    return (c & 0xC0) == 0x80;
}

// The length of the UTF-8 sequence at p with its code point; 0 when it runs past end, -1 when
// it is invalid.
inline int decodeSequence(const uchar *p, const uchar *end, char32_t *code)
{
    const uchar c = *p;
    int extra;
    uchar low = 0x80;
    uchar high = 0xBF;
    char32_t value;
    if (c >= 0xC2 && c <= 0xDF) {
        extra = 1;
        value = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        extra = 2;
        value = c & 0x0F;
        // The lead byte narrows only the second byte. After E0 it starts at A0, as E0 9F BF would
        // spell U+07FF, which fits in two bytes; the limits for F0 and F4 keep the value within
        // U+10000 to U+10FFFF.
        if (c == 0xE0)
            low = 0xA0;
        else if (c == 0xED)
            high = 0x9F; // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        extra = 3;
        value = c & 0x07;
        if (c == 0xF0)
            low = 0x90;
        else if (c == 0xF4)
            high = 0x8F;
    } else {
        return -1;
    }
    const qsizetype available = end - p - 1;
    for (int i = 1; i <= extra; ++i) {
        // Earlier bytes are checked before the end is reported, so E2 41 gives -1 while E2 82 at
        // the end of the page gives 0.
        if (i > available)
            return 0;
        const uchar next = p[i];
        if (i == 1 ? (next < low || next > high) : (next & 0xC0) != 0x80)
            return -1;
        // E2 82 AC runs 2, 130, 8364, which is U+20AC.
        value = (value << 6) | (next & 0x3F);
    }
    *code = value;
    return extra + 1;
}

const uchar *skipMark(const uchar *p, const uchar *end, Encoding encoding, bool firstPage)
{
    if (firstPage && encoding == Encoding::Utf8 &&
        startsWithByteOrderMark(reinterpret_cast<const char *>(p), end - p))
        return p + 3;
    return p;
}

// Follows the lengths of lines through a page.
struct Lines {
    qsizetype length = 0; // of the line so far
    // -1 while no break has been seen, which sets an empty first line (0) apart.
    qsizetype head = -1;
    qsizetype inner = 0;

    void lineBreak()
    {
        if (head < 0)
            head = length;
        else
            inner = std::max(inner, length);
        length = 0;
    }
    void finish(Scan &s) const
    {
        // With no break, head and tail both get the whole length. Lines of 2, 3 and 1 units give
        // head 2, inner 3 and tail 1.
        s.head = head < 0 ? length : head;
        s.tail = length;
        s.inner = inner;
    }
};

template <Encoding E> Scan scanAs(const uchar *p, const uchar *end, bool firstPage)
{
    Scan s;
    Lines lines;
    p = skipMark(p, end, E, firstPage);
    if (p < end)
        s.endsWithBreak = end[-1] == '\n' || end[-1] == '\r';
    while (p < end) {
#if defined(__SSE2__)
        if (end - p >= 16) {
            // The bytes up to the first that needs a closer look (a CR, or in UTF-8 one above
            // 0x7F) are one unit each, and the LFs among them end lines.
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
            const unsigned lf = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('\n'))));
            unsigned special = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('\r'))));
            if (E == Encoding::Utf8)
                special |= unsigned(_mm_movemask_epi8(v));
            const int plain = special ? __builtin_ctz(special) : 16;
            // Keeps the LFs ahead of the special byte: plain 5 masks with 0x1F, plain 16 with
            // 0xFFFF. The LF of a CRLF stays out and is counted with its CR below.
            const unsigned breaks = lf & ((1u << plain) - 1);
            int previous = 0;
            // Visits the LFs from the lowest bit up. With plain 8 and LFs at 2 and 5, the line
            // grows by 2 before each break and by 2 after the last.
            for (unsigned m = breaks; m; m &= m - 1) {
                const int i = __builtin_ctz(m);
                lines.length += i - previous;
                lines.lineBreak();
                previous = i + 1;
            }
            lines.length += plain - previous;
            s.units += plain;
            s.lf += bitCount(breaks);
            p += plain;
            // Below 16, p now stands on the special byte, which the code below takes, so each
            // round moves on.
            if (plain == 16)
                continue;
        }
#endif
        // One character, which may be a CRLF or a multi-byte sequence.
        const uchar c = *p;
        if (c == '\n') {
            ++s.lf;
            ++s.units;
            lines.lineBreak();
            ++p;
        } else if (c == '\r') {
            ++s.units;
            lines.lineBreak();
            // A CR that ends the page counts as a lone one, which is right only because pages are
            // not cut between a CR and its LF.
            if (p + 1 < end && p[1] == '\n') {
                ++s.crlf;
                p += 2;
            } else {
                ++s.cr;
                ++p;
            }
        } else if (c < 0x80 || E == Encoding::Windows1252) {
            ++s.units;
            ++lines.length;
            ++p;
        } else if (c >= 0xC2 && c <= 0xDF && p + 1 < end && isContinuation(p[1])) {
            // The common two-byte letter, without the general decoder's branches.
            ++s.units;
            ++lines.length;
            p += 2;
        } else {
            char32_t code;
            const int length = decodeSequence(p, end, &code);
            // A sequence cut short (0) is as invalid here as a malformed one, since a valid file's
            // pages end between characters. The head, tail and inner lengths are not filled in.
            if (length <= 0) {
                s.valid = false;
                return s;
            }
            const int units = length == 4 ? 2 : 1;
            s.units += units;
            lines.length += units;
            p += length;
        }
    }
    lines.finish(s);
    return s;
}

template <Encoding E>
qsizetype decodeAs(const uchar *p, const uchar *end, bool firstPage, char16_t *out)
{
    const char16_t *table = Windows1252::table();
    char16_t *o = out;
    p = skipMark(p, end, E, firstPage);
    while (p < end) {
#if defined(__SSE2__)
        if (end - p >= 16) {
            // Sixteen bytes widened to units at once (out has room for sixteen more than the
            // page's units); those up to the first CR or byte above 0x7F are kept.
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
            const __m128i zero = _mm_setzero_si128();
            // All sixteen units are stored whatever they hold; o moves on by plain only, so later
            // writes cover the rest.
            _mm_storeu_si128(reinterpret_cast<__m128i *>(o), _mm_unpacklo_epi8(v, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(o + 8), _mm_unpackhi_epi8(v, zero));
            // In Windows-1252 too a byte above 0x7F stops the run, though it is one unit, because
            // its value comes from the table.
            const unsigned special = unsigned(
                _mm_movemask_epi8(_mm_or_si128(v, _mm_cmpeq_epi8(v, _mm_set1_epi8('\r')))));
            const int plain = special ? __builtin_ctz(special) : 16;
            p += plain;
            o += plain;
            if (plain == 16)
                continue;
        }
#endif
        const uchar c = *p;
        if (c == '\r') {
            *o++ = u'\n';
            p += p + 1 < end && p[1] == '\n' ? 2 : 1;
        } else if (c < 0x80) {
            *o++ = c;
            ++p;
        } else if (E == Encoding::Windows1252) {
            *o++ = table[c];
            ++p;
        } else {
            char32_t code;
            const int length = decodeSequence(p, end, &code);
            if (length <= 0)
                return -1;
            if (code < 0x10000) {
                *o++ = char16_t(code);
            } else {
                // U+1F600 leaves 0xF600: the upper ten bits give D83D, the lower ten DE00.
                code -= 0x10000;
                *o++ = char16_t(0xD800 + (code >> 10));
                *o++ = char16_t(0xDC00 + (code & 0x3FF));
            }
            p += length;
        }
    }
    return o - out;
}

} // namespace

bool startsWithByteOrderMark(const char *bytes, qsizetype size)
{
    return size >= 3 && std::memcmp(bytes, ByteOrderMark, 3) == 0;
}

qsizetype cutNear(const char *at, qsizetype rest)
{
    const auto *p = reinterpret_cast<const uchar *>(at);
    const qsizetype reach = std::min(rest, CutReach);
    // The first round reads p[-1], so a byte must precede the place. With 82 AC 41 at the place,
    // both continuation bytes are passed over and the cut is 2 bytes on.
    for (qsizetype i = 0; i < reach; ++i) {
        const uchar c = p[i];
        const uchar before = p[i - 1];
        if (!isContinuation(c) && !(before == '\r' && c == '\n'))
            return i;
    }
    if (reach < CutReach)
        return rest; // the end of the file is a place too
    // No UTF-8 file has that many continuation bytes in a row: this one is read as
    // Windows-1252, where only a CRLF must stay whole.
    return p[-1] == '\r' && p[0] == '\n' ? 1 : 0;
}

Scan scan(const char *bytes, qsizetype size, Encoding encoding, bool firstPage)
{
    const auto *p = reinterpret_cast<const uchar *>(bytes);
    return encoding == Encoding::Utf8 ? scanAs<Encoding::Utf8>(p, p + size, firstPage)
                                      : scanAs<Encoding::Windows1252>(p, p + size, firstPage);
}

qsizetype decode(const char *bytes, qsizetype size, Encoding encoding, bool firstPage,
                 char16_t *out)
{
    const auto *p = reinterpret_cast<const uchar *>(bytes);
    return encoding == Encoding::Utf8
               ? decodeAs<Encoding::Utf8>(p, p + size, firstPage, out)
               : decodeAs<Encoding::Windows1252>(p, p + size, firstPage, out);
}

qsizetype byteOfUnit(const char *bytes, qsizetype size, Encoding encoding, bool firstPage,
                     qsizetype fromByte, qsizetype fromUnit, qsizetype unit, bool *halfway)
{
    const auto *begin = reinterpret_cast<const uchar *>(bytes);
    const uchar *end = begin + size;
    const uchar *p = fromByte == 0 ? skipMark(begin, end, encoding, firstPage) : begin + fromByte;
    *halfway = false;
    qsizetype units = fromUnit;
    while (p < end && units < unit) {
        const uchar c = *p;
        qsizetype length = 1;
        qsizetype width = 1;
        if (c == '\r' && p + 1 < end && p[1] == '\n') {
            length = 2;
        } else if (c >= 0x80 && encoding == Encoding::Utf8) {
            // The lead byte alone gives the length, with no check of the rest: the page must have
            // passed a scan in this encoding.
            length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
            width = length == 4 ? 2 : 1;
        }
        // The unit asked for lies inside this character: for a pair at units 5 and 6, asking for 6
        // stops here with units at 5.
        if (units + width > unit) {
            *halfway = true;
            return p - begin;
        }
        units += width;
        p += length;
    }
    return p - begin;
}

qsizetype windows1252ToUtf8(const char *bytes, qsizetype size, char *out)
{
    const char16_t *table = Windows1252::table();
    char *o = out;
    for (qsizetype i = 0; i < size; ++i) {
        const auto c = static_cast<uchar>(bytes[i]);
        if (c < 0x80) {
            *o++ = char(c);
            continue;
        }
        const char16_t u = table[c];
        // U+00E9 takes two bytes, C3 A9; U+20AC takes three, E2 82 AC.
        if (u < 0x800) {
            *o++ = char(0xC0 | (u >> 6));
            *o++ = char(0x80 | (u & 0x3F));
        } else {
            *o++ = char(0xE0 | (u >> 12));
            *o++ = char(0x80 | ((u >> 6) & 0x3F));
            *o++ = char(0x80 | (u & 0x3F));
        }
    }
    return o - out;
}

} // namespace PageCodec
