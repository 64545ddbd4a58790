// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QStringView>

#include <vector>

// Words of the scripts written without spaces between them (Chinese, Japanese, Thai, Lao, Khmer,
// Burmese), found by ICU's break iterator with its dictionaries, as the platform's other text
// components find them. Qt's own word boundaries cut such text at every character or not at
// all. Every other script keeps Qt's boundaries, which break at spaces and punctuation.
namespace WordBreaks {

// Whether a character belongs to a script whose words only a dictionary finds.
bool needsDictionary(char32_t c);
// Whether the text holds such a character.
bool needsDictionary(QStringView text);

// A stretch of the text between two boundaries: a word, or a space or mark of punctuation
// (each such character a stretch of its own).
struct Segment {
    qsizetype start = 0;
    qsizetype end = 0;
    bool word = false;
};
// The text's stretches, in order and without gaps; none for an empty text.
std::vector<Segment> segments(QStringView text);

// Where a step by words from position lands in the text, as Ctrl+Right and Ctrl+Left step:
// forward to the end of the word (or of the run of punctuation) and over the spaces after it,
// backward over the spaces before and then to the start of the word (or run of punctuation).
qsizetype step(const std::vector<Segment> &segments, QStringView text, qsizetype position,
               bool forward);

} // namespace WordBreaks
