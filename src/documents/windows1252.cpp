/*
 * Converts between Windows-1252 bytes and UTF-16 units: decoding indexes a 256-entry table built
 * at compile time, encoding searches the entries of bytes 0x80 to 0x9F.
 */
#include "documents/windows1252.h"

#include <array>
#include <cstddef>

namespace {

// Entry i belongs to byte 0x80 + i. Bytes without a character, such as 0x81, map to themselves, so
// no two bytes share a value.
constexpr std::array<char16_t, 32> kHighControls = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

constexpr std::array<char16_t, 256> makeTable()
{
    std::array<char16_t, 256> table{};
    for (int i = 0; i < 256; ++i)
        table[size_t(i)] = char16_t(i);
    for (int i = 0; i < 32; ++i)
        table[size_t(0x80 + i)] = kHighControls[size_t(i)];
    return table;
}

constexpr std::array<char16_t, 256> kTable = makeTable();

} // namespace

const char16_t *Windows1252::table()
{
    return kTable.data();
}

// Gives 0x80 for U+20AC, but -1 for 'A', which lies outside the searched range.
int Windows1252::fromSpecial(char16_t c)
{
    for (int i = 0; i < 32; ++i) {
        if (kHighControls[size_t(i)] == c)
            return 0x80 + i;
    }
    return -1;
}
