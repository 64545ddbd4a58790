// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The Western code page that text files from other desktops are usually written in. It agrees
// with Latin-1 except in 0x80-0x9F, where it has typographic characters (curly quotes, the euro
// sign, dashes). The five bytes it leaves undefined are read as the C1 control characters of the
// same number, so that every byte reads as a character and is written back as it was.
class Windows1252 {
public:
    static char16_t toUnicode(unsigned char byte) { return table()[byte]; }
    // The byte for a character, or -1 when the code page has none.
    static int fromUnicode(char16_t c)
    {
        if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
            return c;
        return fromSpecial(c);
    }
    static const char16_t *table();

private:
    static int fromSpecial(char16_t c);
};
