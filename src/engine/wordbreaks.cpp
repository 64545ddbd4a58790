// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/wordbreaks.h"

#include <QChar>

#include <unicode/ubrk.h>

#include <algorithm>
#include <memory>

namespace WordBreaks {

namespace {

// Lets unique_ptr close the ICU iterator on every way out of segments().
struct IteratorCloser {
    void operator()(UBreakIterator *iterator) const { ubrk_close(iterator); }
};

bool isSpace(QStringView text, qsizetype at)
{
    return text.at(at).isSpace();
}

// Whether the segment holding the unit at `at` is a word.
bool inWord(const std::vector<Segment> &segments, qsizetype at)
{
    const auto found = std::upper_bound(segments.begin(), segments.end(), at,
                                        [](qsizetype p, const Segment &s) { return p < s.end; });
    return found != segments.end() && found->word;
}

// Segments are sorted and adjoin, so the first one ending past `at` holds it: with ends 3, 4 and
// 9, unit 3 falls in the second. The pointer refers into the caller's vector, and is null past the
// last segment.
const Segment *segmentHolding(const std::vector<Segment> &segments, qsizetype at)
{
    const auto found = std::upper_bound(segments.begin(), segments.end(), at,
                                        [](qsizetype p, const Segment &s) { return p < s.end; });
    return found != segments.end() ? &*found : nullptr;
}

} // namespace

bool needsDictionary(char32_t c)
{
    switch (QChar::script(c)) {
    case QChar::Script_Han:
    case QChar::Script_Hiragana:
    case QChar::Script_Katakana:
    case QChar::Script_Thai:
    case QChar::Script_Lao:
    case QChar::Script_Khmer:
    case QChar::Script_Myanmar:
        return true;
    default:
        return false;
    }
}

bool needsDictionary(QStringView text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text[i].unicode();
        // A valid pair is joined and its low half skipped; a lone surrogate is looked up as it
        // stands.
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text[i].unicode(), text[i + 1].unicode());
            ++i;
        }
        // Every such script lies above the Latin, Greek, Cyrillic, Hebrew and Arabic blocks.
        if (c >= 0x0E00 && needsDictionary(c))
            return true;
    }
    return false;
}

std::vector<Segment> segments(QStringView text)
{
    std::vector<Segment> result;
    if (text.isEmpty())
        return result;
    UErrorCode status = U_ZERO_ERROR;
    // The iterator reads the view's units in place, so they must stay alive and unchanged until it
    // is closed.
    const std::unique_ptr<UBreakIterator, IteratorCloser> iterator(
        ubrk_open(UBRK_WORD, "", reinterpret_cast<const UChar *>(text.utf16()),
                  int32_t(std::min<qsizetype>(text.size(), INT32_MAX)), &status));
    if (U_FAILURE(status) || !iterator) {
        // No break iterator (no ICU data): the text as one word.
        result.push_back({0, text.size(), true});
        return result;
    }
    qsizetype start = ubrk_first(iterator.get());
    for (int32_t end = ubrk_next(iterator.get()); end != UBRK_DONE;
         end = ubrk_next(iterator.get())) {
        // The status describes the boundary just returned, hence the segment that ends there, and
        // must be read before the next ubrk_next. Values below the limit mark spaces and
        // punctuation.
        const int32_t rule = ubrk_getRuleStatus(iterator.get());
        result.push_back({start, end, rule >= UBRK_WORD_NONE_LIMIT});
        start = end;
    }
    return result;
}

qsizetype step(const std::vector<Segment> &segments, QStringView text, qsizetype position,
               bool forward)
{
    const qsizetype size = text.size();
    // Keeps the unit lookups below within the text, even for a position outside it.
    position = std::clamp<qsizetype>(position, 0, size);
    if (forward) {
        if (position >= size)
            return size;
        if (!isSpace(text, position)) {
            const bool word = inWord(segments, position);
            if (word) {
                // inWord has just found this segment, so the pointer cannot be null.
                position = segmentHolding(segments, position)->end;
            } else {
                // A run of punctuation is one step.
                while (position < size && !isSpace(text, position) && !inWord(segments, position))
                    ++position;
            }
        }
        // Runs after a word or punctuation, and alone when the step began on a space. In "ab, cd"
        // a step from 0 lands on 2, before the comma, and the next passes the comma and the space
        // to land on 4.
        while (position < size && isSpace(text, position))
            ++position;
        return position;
    }
    // Going back, the unit before the position decides. In "ab, cd" a step from 4 skips the space
    // to 3, then passes the comma to land on 2.
    while (position > 0 && isSpace(text, position - 1))
        --position;
    if (position == 0)
        return 0;
    // From inside a word this gives the word's own start, not the previous word's.
    if (inWord(segments, position - 1))
        return segmentHolding(segments, position - 1)->start;
    // Punctuation is walked unit by unit because each mark is a segment of its own; the run ends
    // at a space, a word or the start of the text.
    while (position > 0 && !isSpace(text, position - 1) && !inWord(segments, position - 1))
        --position;
    return position;
}

} // namespace WordBreaks
