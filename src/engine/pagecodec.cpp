// SPDX-License-Identifier: GPL-3.0-or-later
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

template <Encoding E>
Scan scanAs(const uchar *p, const uchar *end, bool firstPage, std::vector<Mark> *marks)
{
    Scan s;
    Lines lines;
    const uchar *const begin = p;
    p = skipMark(p, end, E, firstPage);
    if (p < end)
        s.endsWithBreak = end[-1] == '\n' || end[-1] == '\r';
    // Every pass of the loop starts at a character: a mark is taken at the first one past each
    // multiple of MarkBytes.
    const uchar *nextMark = marks ? begin + MarkBytes : end;
    while (p < end) {
        if (p >= nextMark) {
            marks->push_back(Mark{qint32(p - begin), qint32(s.units), qint32(s.breaks())});
            nextMark = begin + ((p - begin) / MarkBytes + 1) * MarkBytes;
        }
        // Up to the next mark without a look at it: taking marks costs the loop nothing.
        const uchar *const stop = std::min(nextMark, end);
        while (p < stop) {
#if defined(__SSE2__)
            if (end - p >= 16) {
                // The bytes up to the first that needs a closer look (a CR, or in UTF-8 one above
                // 0x7F) are one unit each, and the LFs among them end lines.
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
                const unsigned lf =
                    unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('\n'))));
                unsigned special =
                    unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('\r'))));
                if (E == Encoding::Utf8)
                    special |= unsigned(_mm_movemask_epi8(v));
                const int plain = special ? __builtin_ctz(special) : 16;
                const unsigned breaks = lf & ((1u << plain) - 1);
                int previous = 0;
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
            _mm_storeu_si128(reinterpret_cast<__m128i *>(o), _mm_unpacklo_epi8(v, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(o + 8), _mm_unpackhi_epi8(v, zero));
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
                code -= 0x10000;
                *o++ = char16_t(0xD800 + (code >> 10));
                *o++ = char16_t(0xDC00 + (code & 0x3FF));
            }
            p += length;
        }
    }
    return o - out;
}

#if defined(__SSE2__)
// What each of the sixteen bytes at p starts, one byte a count: the units (none for a
// continuation byte or the LF of a CRLF, two for the lead of a four-byte sequence), and the line
// breaks. p[-1] must be a byte of the page.
template <Encoding E> struct BlockCounts {
    __m128i units;
    __m128i breaks;

    explicit BlockCounts(const uchar *p)
    {
        const __m128i zero = _mm_setzero_si128();
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p - 1));
        const __m128i lf = _mm_cmpeq_epi8(v, _mm_set1_epi8('\n'));
        const __m128i cr = _mm_cmpeq_epi8(v, _mm_set1_epi8('\r'));
        const __m128i joined = _mm_and_si128(lf, _mm_cmpeq_epi8(before, _mm_set1_epi8('\r')));
        // As signed bytes, continuation bytes (0x80 to 0xBF) are the ones below -64.
        const __m128i starts = E == Encoding::Utf8 ? _mm_cmpgt_epi8(v, _mm_set1_epi8(char(0xBF)))
                                                   : _mm_cmpeq_epi8(v, v);
        units = _mm_sub_epi8(zero, _mm_andnot_si128(joined, starts));
        if (E == Encoding::Utf8) {
            const __m128i four = _mm_cmpeq_epi8(_mm_max_epu8(v, _mm_set1_epi8(char(0xF0))), v);
            units = _mm_sub_epi8(units, four);
        }
        breaks = _mm_sub_epi8(zero, _mm_andnot_si128(joined, _mm_or_si128(lf, cr)));
    }
};

inline qsizetype sumOfBytes(__m128i v)
{
    const __m128i sums = _mm_sad_epu8(v, _mm_setzero_si128());
    return _mm_cvtsi128_si32(sums) + _mm_cvtsi128_si32(_mm_unpackhi_epi64(sums, sums));
}
#endif

template <Encoding E>
Place placeAs(const uchar *begin, const uchar *end, bool firstPage, Place from, qsizetype unit)
{
    const uchar *start = skipMark(begin, end, E, firstPage);
    const uchar *p = from.byte == 0 ? start : begin + from.byte;
    qsizetype units = from.unit;
    qsizetype breaks = from.breaks;
#if defined(__SSE2__)
    // Whole blocks while they end before the unit, then one character at a time. A block needs
    // the byte before it, so the page's first character is always taken on its own.
    bool far = true; // the unit may lie a whole 64 bytes ahead
    bool near = false;
#endif
    for (;;) {
#if defined(__SSE2__)
        if (!near && p > start) {
            if (far && end - p >= 64) {
                const BlockCounts<E> b[4] = {BlockCounts<E>(p), BlockCounts<E>(p + 16),
                                             BlockCounts<E>(p + 32), BlockCounts<E>(p + 48)};
                const qsizetype u = sumOfBytes(_mm_add_epi8(_mm_add_epi8(b[0].units, b[1].units),
                                                            _mm_add_epi8(b[2].units, b[3].units)));
                if (units + u <= unit) {
                    units += u;
                    breaks += sumOfBytes(_mm_add_epi8(_mm_add_epi8(b[0].breaks, b[1].breaks),
                                                      _mm_add_epi8(b[2].breaks, b[3].breaks)));
                    p += 64;
                    continue;
                }
                far = false;
            }
            if (end - p >= 16) {
                const BlockCounts<E> b(p);
                const qsizetype u = sumOfBytes(b.units);
                if (units + u <= unit) {
                    units += u;
                    breaks += sumOfBytes(b.breaks);
                    p += 16;
                    continue;
                }
            }
            near = true;
        }
#endif
        if (p >= end)
            break;
        const uchar c = *p;
        const bool inside =
            (E == Encoding::Utf8 && isContinuation(c)) || (c == '\n' && p > start && p[-1] == '\r');
        if (!inside) {
            const qsizetype width = E == Encoding::Utf8 && c >= 0xF0 ? 2 : 1;
            if (units + width > unit)
                break;
            units += width;
            breaks += c == '\n' || c == '\r';
        }
        ++p;
    }
    return Place{p - begin, units, breaks};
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

Scan scan(const char *bytes, qsizetype size, Encoding encoding, bool firstPage,
          std::vector<Mark> *marks)
{
    const auto *p = reinterpret_cast<const uchar *>(bytes);
    return encoding == Encoding::Utf8
               ? scanAs<Encoding::Utf8>(p, p + size, firstPage, marks)
               : scanAs<Encoding::Windows1252>(p, p + size, firstPage, marks);
}

qsizetype decode(const char *bytes, qsizetype size, Encoding encoding, bool firstPage,
                 char16_t *out)
{
    const auto *p = reinterpret_cast<const uchar *>(bytes);
    return encoding == Encoding::Utf8
               ? decodeAs<Encoding::Utf8>(p, p + size, firstPage, out)
               : decodeAs<Encoding::Windows1252>(p, p + size, firstPage, out);
}

Place placeOfUnit(const char *bytes, qsizetype size, Encoding encoding, bool firstPage, Place from,
                  qsizetype unit)
{
    const auto *p = reinterpret_cast<const uchar *>(bytes);
    return encoding == Encoding::Utf8
               ? placeAs<Encoding::Utf8>(p, p + size, firstPage, from, unit)
               : placeAs<Encoding::Windows1252>(p, p + size, firstPage, from, unit);
}

qsizetype byteOfUnit(const char *bytes, qsizetype size, Encoding encoding, bool firstPage,
                     qsizetype fromByte, qsizetype fromUnit, qsizetype unit, bool *halfway)
{
    const Place place =
        placeOfUnit(bytes, size, encoding, firstPage, Place{fromByte, fromUnit, 0}, unit);
    *halfway = place.unit < unit && place.byte < size;
    return place.byte;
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
