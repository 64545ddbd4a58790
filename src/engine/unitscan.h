// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>

// Scans over runs of UTF-16 units, several units at a time where the processor allows it. The
// text's searches and line counts run through these, so they set how fast a large document is.
namespace UnitScan {

// Where c first occurs in [data, data + length), or -1.
qsizetype find(const char16_t *data, qsizetype length, char16_t c);
// How many times c occurs.
qsizetype count(const char16_t *data, qsizetype length, char16_t c);
// Where the nth occurrence of c lies (n >= 1), or -1 when there are fewer.
qsizetype findNth(const char16_t *data, qsizetype length, char16_t c, qsizetype n);
// The first start of needle wholly inside the run, or -1; needleLength >= 1.
qsizetype find(const char16_t *data, qsizetype length, const char16_t *needle,
               qsizetype needleLength);

} // namespace UnitScan
