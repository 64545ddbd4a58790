// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QStringView>

#include <stop_token>

class Text;

// The one text search of the program: exact and case-sensitive. `start` and the result are
// 1-based; the result is the first occurrence at or after `start`, or 0 when there is none.
// An empty pattern, an empty text and a start beyond the end find nothing; a start below 1
// counts as 1. Positions are qsizetype, so any place in any document can be reached.
qsizetype TextSearch(QStringView text, QStringView pattern, qsizetype start = 1);
// The same over a document's text, searched where it lies; 0 soon once `stop` is requested.
qsizetype TextSearch(const Text &text, QStringView pattern, qsizetype start = 1,
                     const std::stop_token &stop = {});
