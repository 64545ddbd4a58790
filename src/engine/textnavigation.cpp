// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/textnavigation.h"

#include "engine/wordbreaks.h"

#include <QGlyphRun>
#include <QTextBoundaryFinder>

#include <unicode/uchar.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

char32_t codePointAt(const QString &text, qsizetype i)
{
    const QChar c = text.at(i);
    if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
        return QChar::surrogateToUcs4(c, text.at(i + 1));
    return c.unicode();
}

// Parts of a cluster that only mean something together: taking one away leaves a sequence
// that no one typed. (A zero-width joiner does so only between emoji; in a Brahmic syllable it
// is typed as the other parts are.)
bool joinsWhole(char32_t c)
{
    return (c >= 0xFE00 && c <= 0xFE0F)       // variation selectors
           || (c >= 0xE0100 && c <= 0xE01EF)  // variation selectors supplement
           || (c >= 0x1F3FB && c <= 0x1F3FF)  // emoji skin-tone modifiers
           || (c >= 0x1F1E6 && c <= 0x1F1FF)  // regional indicators of flags
           || c == 0x20E3                     // combining enclosing keycap
           || (c >= 0xE0020 && c <= 0xE007F); // tags of subdivision flags
}

// Digits, Arabic-Indic ones too, run from left to right even in a right-to-left line.
bool runsRightToLeft(QChar::Direction direction)
{
    switch (direction) {
    case QChar::DirR:
    case QChar::DirAL:
    case QChar::DirRLE:
    case QChar::DirRLO:
    case QChar::DirRLI:
        return true;
    default:
        return false;
    }
}

} // namespace

qsizetype TextNavigation::step(qsizetype position, Unit unit, bool forward) const
{
    const Text &text = m_layout.text();
    const QTextLayout::CursorMode mode =
        unit == Unit::Word ? QTextLayout::SkipWords : QTextLayout::SkipCharacters;
    if (forward) {
        if (position >= text.size())
            return text.size();
        const auto at = m_layout.unitAt(position);
        const int inUnit = int(position - at->start);
        if (inUnit >= at->length)
            return position + 1; // over the line break
        if (unit == Unit::Word && WordBreaks::needsDictionary(at->layout.text()))
            return at->start + dictionaryStep(*at, inUnit, true);
        return at->start + at->layout.nextCursorPosition(inUnit, mode);
    }
    if (position <= 0)
        return 0;
    auto at = m_layout.unitAt(position);
    if (position == at->start) {
        if (at->firstOfLine)
            return position - 1; // over the line break
        at = m_layout.previousInLine(*at);
    }
    const int inUnit = int(position - at->start);
    if (unit == Unit::Word && WordBreaks::needsDictionary(at->layout.text()))
        return at->start + dictionaryStep(*at, inUnit, false);
    return at->start + at->layout.previousCursorPosition(inUnit, mode);
}

qsizetype TextNavigation::dictionaryStep(const LayoutUnit &unit, qsizetype inUnit, bool forward)
{
    // The break iterator never cuts a cluster, so every stop is a caret place.
    const QString text = unit.layout.text();
    return WordBreaks::step(WordBreaks::segments(text), text, inUnit, forward);
}

qsizetype TextNavigation::backspaceStart(qsizetype position) const
{
    const qsizetype start = step(position, Unit::Cluster, false);
    if (position - start <= 1)
        return start;
    const QString cluster = m_layout.text().mid(start, position - start);
    bool afterPictograph = false;
    for (qsizetype i = 0; i < cluster.size(); ++i) {
        const char32_t c = codePointAt(cluster, i);
        if (joinsWhole(c) || (c == 0x200D && afterPictograph))
            return start;
        afterPictograph = u_hasBinaryProperty(UChar32(c), UCHAR_EXTENDED_PICTOGRAPHIC);
        if (c > 0xFFFF)
            ++i;
    }
    // One code point, both halves of a surrogate pair.
    const bool pair = cluster.size() >= 2 && cluster.back().isLowSurrogate() &&
                      cluster.at(cluster.size() - 2).isHighSurrogate();
    return position - (pair ? 2 : 1);
}

bool TextNavigation::isRightToLeft(qsizetype position) const
{
    return m_layout.unitAt(position)->rightToLeft;
}

TextNavigation::Box TextNavigation::clusterBox(const LayoutRow &row, qsizetype from, qsizetype to)
{
    const QTextLine line = row.line();
    const int start = int(from - row.unit->start);
    const int length = int(to - from);
    Box box;
    bool found = false;
    // The glyphs' own advances: the caret positions around a run of the other direction are
    // ambiguous, the glyphs are not.
    for (const QGlyphRun &glyphs : line.glyphRuns(start, length)) {
        const QRectF rect = glyphs.boundingRect();
        if (!found) {
            box = {rect.left(), rect.right(), glyphs.isRightToLeft()};
            found = true;
        } else {
            box.left = std::min(box.left, rect.left());
            box.right = std::max(box.right, rect.right());
        }
    }
    if (!found) {
        // No glyph (a tab): from where the caret stands before it to where it stands after.
        const qreal a = line.cursorToX(start);
        const qreal b = line.cursorToX(start + length);
        box = {std::min(a, b), std::max(a, b), row.unit->rightToLeft};
    }
    return box;
}

bool TextNavigation::isMixed(const LayoutRow &row) const
{
    const QString text = row.unit->layout.text();
    const int from = row.line().textStart();
    const int to = from + row.line().textLength();
    for (int i = from; i < to; ++i) {
        if (runsRightToLeft(text.at(i).direction()) != row.unit->rightToLeft &&
            !text.at(i).isSpace())
            return true;
        if (text.at(i).isHighSurrogate() && i + 1 < to) {
            if (runsRightToLeft(QChar::direction(codePointAt(text, i))) != row.unit->rightToLeft)
                return true;
            ++i;
        }
    }
    return false;
}

std::vector<TextNavigation::Stop> TextNavigation::stops(const LayoutRow &row) const
{
    std::vector<Stop> result;
    const qsizetype start = row.start();
    const qsizetype end = row.end();
    const bool rightToLeft = row.unit->rightToLeft;
    // The end of a wrapped row is where the next row starts, and the caret there is drawn there.
    const bool endsLine = row.row + 1 >= row.unit->rows() && row.unit->lastOfLine;
    const QTextLayout &layout = row.unit->layout;
    qreal left = 0;
    qreal right = 0;
    qsizetype from = start;
    while (from < end) {
        qsizetype to = row.unit->start + layout.nextCursorPosition(int(from - row.unit->start));
        to = std::clamp(to, from + 1, end);
        const Box box = clusterBox(row, from, to);
        left = from == start ? box.left : std::min(left, box.left);
        right = from == start ? box.right : std::max(right, box.right);
        result.push_back({box.rightToLeft ? box.right : box.left, from});
        if (to < end || endsLine)
            result.push_back({box.rightToLeft ? box.left : box.right, to});
        from = to;
    }
    if (result.empty()) {
        result.push_back({row.line().cursorToX(int(start - row.unit->start)), start});
    } else {
        // The row's start and a line's end are also where the row begins and ends on the screen.
        result.push_back({rightToLeft ? right : left, start});
        if (endsLine)
            result.push_back({rightToLeft ? left : right, end});
    }
    std::sort(result.begin(), result.end(), [](const Stop &a, const Stop &b) { return a.x < b.x; });
    return result;
}

TextNavigation::Carets TextNavigation::carets(qsizetype position) const
{
    const LayoutRow row = m_layout.rowAt(position);
    if (!isMixed(row)) {
        const qreal x = row.line().cursorToX(int(position - row.unit->start));
        return {x, x};
    }
    const bool rightToLeft = row.unit->rightToLeft;
    const QTextLayout &layout = row.unit->layout;
    const qsizetype start = row.start();
    const qsizetype end = row.end();
    // The row's edges on the screen, as its caret places have them.
    const std::vector<Stop> places = stops(row);
    const qreal left = places.front().x;
    const qreal right = places.back().x;
    // The trailing edge of the character before, and the direction it runs; at the row's start,
    // the row's start edge in the row's direction.
    qreal before = rightToLeft ? right : left;
    bool beforeRightToLeft = rightToLeft;
    if (position > start) {
        const qsizetype from =
            std::max(start, row.unit->start +
                                layout.previousCursorPosition(int(position - row.unit->start)));
        const Box box = clusterBox(row, from, position);
        before = box.rightToLeft ? box.left : box.right;
        beforeRightToLeft = box.rightToLeft;
    }
    // The leading edge of the character after; at the row's end, the row's end edge.
    qreal after = rightToLeft ? left : right;
    if (position < end) {
        const qsizetype to = std::min(
            end, row.unit->start + layout.nextCursorPosition(int(position - row.unit->start)));
        const Box box = clusterBox(row, position, std::max(to, position + 1));
        after = box.rightToLeft ? box.right : box.left;
    }
    // A character of the row's direction typed here joins the one before when that one runs
    // the row's way, and goes before the one after when it does not.
    return beforeRightToLeft == rightToLeft ? Carets{before, after} : Carets{after, before};
}

qreal TextNavigation::caretX(const Place &place) const
{
    if (place.x >= 0)
        return place.x;
    return carets(place.position).strong;
}

qreal TextNavigation::otherCaretX(const Place &place) const
{
    const Carets both = carets(place.position);
    if (!both.split())
        return -1;
    const qreal x = caretX(place);
    return std::abs(x - both.strong) <= 0.5 ? both.weak : both.strong;
}

TextNavigation::Place TextNavigation::moveVisually(const Place &from, Unit unit, bool right) const
{
    const LayoutRow row = m_layout.rowAt(from.position);
    const bool rightToLeft = row.unit->rightToLeft;
    // On the screen, right is on in a left-to-right row and back in a right-to-left one.
    const bool forward = right != rightToLeft;
    if (unit == Unit::Word || !isMixed(row))
        return {step(from.position, unit, forward), -1};

    const std::vector<Stop> places = stops(row);
    const qreal x = caretX(from);
    constexpr qreal Near = 0.01;
    // The nearest place on that side. Of several there: another position than the caret's, the
    // nearest in the text, and of two as near the one the move goes on to in the text.
    const auto rank = [&](const Stop &stop) {
        const qsizetype away = stop.position - from.position;
        if (away == 0)
            return std::numeric_limits<qsizetype>::max();
        return 2 * std::abs(away) - ((away > 0) == forward ? 1 : 0);
    };
    const Stop *best = nullptr;
    for (const Stop &stop : places) {
        const bool beyond = right ? stop.x > x + Near : stop.x < x - Near;
        if (!beyond)
            continue;
        if (!best || (right ? stop.x < best->x - Near : stop.x > best->x + Near) ||
            (std::abs(stop.x - best->x) <= Near && rank(stop) < rank(*best)))
            best = &stop;
    }
    if (best)
        return {best->position, best->x};
    // Past the row's edge the caret goes on in the order of the text: to the next row (over the
    // line break at a line's end) or to the previous one.
    qsizetype to = 0;
    if (forward) {
        const bool endsLine = row.row + 1 >= row.unit->rows() && row.unit->lastOfLine;
        to = std::min(m_layout.text().size(), row.end() + (endsLine ? 1 : 0));
    } else {
        to = row.start() > 0 ? step(row.start(), Unit::Cluster, false) : 0;
    }
    // At the very start or end of the text the caret stays where it is drawn.
    return to == from.position ? from : Place{to, -1};
}

TextNavigation::Place TextNavigation::placeAt(qsizetype position, qreal x) const
{
    const LayoutRow row = m_layout.rowAt(position);
    if (!isMixed(row))
        return {position, -1};
    Place best{position, -1};
    for (const Stop &stop : stops(row)) {
        if (stop.position == position &&
            (best.x < 0 || std::abs(stop.x - x) < std::abs(best.x - x)))
            best.x = stop.x;
    }
    return best;
}

qsizetype TextNavigation::characterAt(const LayoutRow &row, qreal x) const
{
    const QTextLayout &layout = row.unit->layout;
    const qsizetype end = row.end();
    for (qsizetype from = row.start(); from < end;) {
        const qsizetype to = std::clamp<qsizetype>(
            row.unit->start + layout.nextCursorPosition(int(from - row.unit->start)), from + 1,
            end);
        const Box box = clusterBox(row, from, to);
        if (x >= box.left && x < box.right)
            return from;
        from = to;
    }
    return positionInRow(row, x, true);
}

qsizetype TextNavigation::positionInRow(const LayoutRow &row, qreal x, bool onCharacter)
{
    const QTextLine line = row.line();
    int at = line.xToCursor(x, onCharacter ? QTextLine::CursorOnCharacter
                                           : QTextLine::CursorBetweenCharacters);
    if (row.row + 1 < row.unit->rows() && line.textLength() > 0 &&
        at >= line.textStart() + line.textLength())
        at = row.unit->layout.previousCursorPosition(at);
    return row.unit->start + at;
}

qsizetype TextNavigation::vertical(qsizetype position, int rows, qreal x) const
{
    LayoutRow row = m_layout.rowAt(position);
    for (int i = 0; i < std::abs(rows); ++i) {
        const LayoutRow next = rows > 0 ? m_layout.nextRow(row) : m_layout.previousRow(row);
        // Running out of rows goes to the very end, as in every text box.
        if (!next.isValid())
            return rows > 0 ? m_layout.text().size() : 0;
        row = next;
    }
    return positionInRow(row, x);
}

qsizetype TextNavigation::rowStart(qsizetype position) const
{
    return m_layout.rowAt(position).start();
}

qsizetype TextNavigation::rowEnd(qsizetype position) const
{
    const LayoutRow row = m_layout.rowAt(position);
    qsizetype end = row.end();
    const bool wrapped = row.row + 1 < row.unit->rows() || !row.unit->lastOfLine;
    if (wrapped && end > row.start() && QChar(m_layout.text().at(end - 1)).isSpace())
        --end;
    return end;
}

std::pair<qsizetype, qsizetype> TextNavigation::wordAt(qsizetype position) const
{
    const auto at = m_layout.unitAt(position);
    const QString text = at->layout.text();
    const int inUnit = int(position - at->start);
    if (WordBreaks::needsDictionary(text)) {
        const std::vector<WordBreaks::Segment> segments = WordBreaks::segments(text);
        for (const WordBreaks::Segment &segment : segments) {
            if (inUnit < segment.end || segment.end == text.size())
                return {at->start + segment.start, at->start + segment.end};
        }
        return {position, position};
    }
    QTextBoundaryFinder words(QTextBoundaryFinder::Word, text);
    words.setPosition(inUnit);
    qsizetype start = words.isAtBoundary() ? inUnit : words.toPreviousBoundary();
    words.setPosition(inUnit);
    qsizetype end = inUnit < text.size() ? words.toNextBoundary() : inUnit;
    if (start < 0)
        start = 0;
    if (end < 0)
        end = text.size();
    return {at->start + start, at->start + end};
}

std::pair<qsizetype, qsizetype> TextNavigation::lineAt(qsizetype position) const
{
    const Text &text = m_layout.text();
    const qsizetype line = text.lineAt(position);
    const qsizetype start = text.lineStart(line);
    return {start, std::min(text.size(), start + text.lineLength(line) + 1)};
}
