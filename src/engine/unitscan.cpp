// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/unitscan.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace UnitScan {

namespace {
// Set bits of a word: without a POPCNT target, the builtin becomes a library call per word.
inline int bitCount(unsigned v)
{
    v = v - ((v >> 1) & 0x55555555u);
    v = (v & 0x33333333u) + ((v >> 2) & 0x33333333u);
    return int((((v + (v >> 4)) & 0x0F0F0F0Fu) * 0x01010101u) >> 24);
}

} // namespace

qsizetype find(const char16_t *data, qsizetype length, char16_t c)
{
    qsizetype i = 0;
#if defined(__SSE2__)
    const __m128i wanted = _mm_set1_epi16(short(c));
    for (; i + 16 <= length; i += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + i + 8));
        const unsigned mask = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi16(a, wanted))) |
                              (unsigned(_mm_movemask_epi8(_mm_cmpeq_epi16(b, wanted))) << 16);
        if (mask)
            return i + __builtin_ctz(mask) / 2;
    }
#endif
    for (; i < length; ++i) {
        if (data[i] == c)
            return i;
    }
    return -1;
}

qsizetype count(const char16_t *data, qsizetype length, char16_t c)
{
    qsizetype total = 0;
    qsizetype i = 0;
#if defined(__SSE2__)
    const __m128i wanted = _mm_set1_epi16(short(c));
    // Each lane gathers -1 per hit; 32767 rounds cannot overflow a 16-bit lane.
    while (i + 8 <= length) {
        const qsizetype rounds = std::min<qsizetype>((length - i) / 8, 32767);
        __m128i lanes = _mm_setzero_si128();
        for (qsizetype r = 0; r < rounds; ++r, i += 8) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + i));
            lanes = _mm_sub_epi16(lanes, _mm_cmpeq_epi16(a, wanted));
        }
        alignas(16) quint16 sums[8];
        _mm_store_si128(reinterpret_cast<__m128i *>(sums), lanes);
        for (quint16 s : sums)
            total += s;
    }
#endif
    for (; i < length; ++i)
        total += data[i] == c;
    return total;
}

qsizetype findNth(const char16_t *data, qsizetype length, char16_t c, qsizetype n)
{
    if (n <= 0)
        return -1;
    qsizetype i = 0;
#if defined(__SSE2__)
    // Hits are counted sixteen units at a time, so that a run dense with them (a file of empty
    // lines) costs no more than a sparse one.
    const __m128i wanted = _mm_set1_epi16(short(c));
    for (; i + 16 <= length; i += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + i + 8));
        unsigned mask = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi16(a, wanted))) |
                        (unsigned(_mm_movemask_epi8(_mm_cmpeq_epi16(b, wanted))) << 16);
        const qsizetype hits = bitCount(mask) / 2;
        if (hits < n) {
            n -= hits;
            continue;
        }
        for (; n > 1; --n)
            mask &= ~(3u << __builtin_ctz(mask));
        return i + __builtin_ctz(mask) / 2;
    }
#endif
    for (; i < length; ++i) {
        if (data[i] == c && --n == 0)
            return i;
    }
    return -1;
}

namespace {
bool sameTail(const char16_t *at, const char16_t *needle, qsizetype needleLength)
{
    // The first and last units already matched.
    return needleLength <= 2 ||
           std::memcmp(at + 1, needle + 1, size_t(needleLength - 2) * sizeof(char16_t)) == 0;
}
} // namespace

qsizetype find(const char16_t *data, qsizetype length, const char16_t *needle,
               qsizetype needleLength)
{
    if (needleLength == 1)
        return find(data, length, needle[0]);
    const qsizetype starts = length - needleLength + 1;
    if (starts <= 0)
        return -1;
    const char16_t first = needle[0];
    const char16_t last = needle[needleLength - 1];
    qsizetype i = 0;
#if defined(__SSE2__)
    // Candidates must match both the first and the last unit, which rules out nearly every
    // position of ordinary text before anything is compared unit by unit.
    const __m128i wantFirst = _mm_set1_epi16(short(first));
    const __m128i wantLast = _mm_set1_epi16(short(last));
    for (; i + 8 <= starts; i += 8) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + i));
        const __m128i b =
            _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + i + needleLength - 1));
        unsigned mask = unsigned(_mm_movemask_epi8(
            _mm_and_si128(_mm_cmpeq_epi16(a, wantFirst), _mm_cmpeq_epi16(b, wantLast))));
        while (mask) {
            const int bit = __builtin_ctz(mask);
            const qsizetype at = i + bit / 2;
            if (sameTail(data + at, needle, needleLength))
                return at;
            mask &= ~(3u << bit);
        }
    }
#endif
    for (; i < starts; ++i) {
        if (data[i] == first && data[i + needleLength - 1] == last &&
            sameTail(data + i, needle, needleLength))
            return i;
    }
    return -1;
}

} // namespace UnitScan
