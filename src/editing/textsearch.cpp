// SPDX-License-Identifier: GPL-3.0-or-later
#include "textsearch.h"

#include "engine/text.h"

namespace {

// The 0-based place to search from, or -1 when nothing can be found.
qsizetype searchFrom(qsizetype textSize, qsizetype patternSize, qsizetype start)
{
    if (patternSize == 0 || textSize == 0)
        return -1;
    const qsizetype from = start < 1 ? 0 : start - 1;
    // The last place where the pattern still fits is textSize - patternSize: with 10 and 3, start
    // 8 searches from 7, while start 9 gives -1. A pattern longer than the text makes the
    // difference negative, so it gives -1 too.
    return from > textSize - patternSize ? -1 : from;
}

} // namespace

qsizetype TextSearch(QStringView text, QStringView pattern, qsizetype start)
{
    const qsizetype from = searchFrom(text.size(), pattern.size(), start);
    if (from < 0)
        return 0;
    const qsizetype found = text.indexOf(pattern, from, Qt::CaseSensitive);
    return found < 0 ? 0 : found + 1;
}

qsizetype TextSearch(const Text &text, QStringView pattern, qsizetype start,
                     const std::stop_token &stop)
{
    const qsizetype from = searchFrom(text.size(), pattern.size(), start);
    if (from < 0)
        return 0;
    const qsizetype found = text.indexOf(pattern, from, stop);
    // A stopped search also gives 0, so a caller must look at its own stop token to tell that from
    // no match.
    return found < 0 ? 0 : found + 1;
}
