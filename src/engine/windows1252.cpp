// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/windows1252.h"

#include <array>
#include <cstddef>

namespace {

// Indexed by the byte less 0x80. Entries such as 0x0081 and 0x008D equal their own byte, which
// lets those bytes survive a round trip. fromSpecial spells out the same pairs in reverse, so a
// change here must be made there as well.
constexpr std::array<char16_t, 32> kHighControls = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

constexpr std::array<char16_t, 256> makeTable()
{
    // Every byte first maps to itself, then 0x80-0x9F is overwritten, so the order of the loops
    // matters: 0xE9 stays 0x00E9, while 0x93 becomes 0x201C.
    std::array<char16_t, 256> table{};
    for (int i = 0; i < 256; ++i)
        table[size_t(i)] = char16_t(i);
    for (size_t i = 0; i < 32; ++i)
        table[0x80 + i] = kHighControls[i];
    return table;
}

constexpr std::array<char16_t, 256> kTable = makeTable();

} // namespace

const char16_t *Windows1252::table()
{
    // The table has static storage, so the pointer stays valid; it holds exactly 256 entries, one
    // for each unsigned char.
    return kTable.data();
}

int Windows1252::fromSpecial(char16_t c)
{
    // The reverse of the table, as a switch the compiler can search quickly.
    switch (c) {
    case 0x20AC:
        return 0x80;
    case 0x0081:
        return 0x81;
    case 0x201A:
        return 0x82;
    case 0x0192:
        return 0x83;
    case 0x201E:
        return 0x84;
    case 0x2026:
        return 0x85;
    case 0x2020:
        return 0x86;
    case 0x2021:
        return 0x87;
    case 0x02C6:
        return 0x88;
    case 0x2030:
        return 0x89;
    case 0x0160:
        return 0x8A;
    case 0x2039:
        return 0x8B;
    case 0x0152:
        return 0x8C;
    case 0x008D:
        return 0x8D;
    case 0x017D:
        return 0x8E;
    case 0x008F:
        return 0x8F;
    case 0x0090:
        return 0x90;
    case 0x2018:
        return 0x91;
    case 0x2019:
        return 0x92;
    case 0x201C:
        return 0x93;
    case 0x201D:
        return 0x94;
    case 0x2022:
        return 0x95;
    case 0x2013:
        return 0x96;
    case 0x2014:
        return 0x97;
    case 0x02DC:
        return 0x98;
    case 0x2122:
        return 0x99;
    case 0x0161:
        return 0x9A;
    case 0x203A:
        return 0x9B;
    case 0x0153:
        return 0x9C;
    case 0x009D:
        return 0x9D;
    case 0x017E:
        return 0x9E;
    case 0x0178:
        return 0x9F;
    default:
        // Also the result for 0x0080 itself, because byte 0x80 reads as 0x20AC and no byte maps
        // back to that control character.
        return -1;
    }
}
