// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/textlayoutcache.h"

#include "engine/emojisequences.h"

#include <QFontMetricsF>
#include <QGlyphRun>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {
// Units kept before the cache starts over; far more than any screen shows.
constexpr qsizetype CacheLimit = 20000;
// How far back from a segment's fixed point a break opportunity is looked for.
constexpr qsizetype BreakWindow = 1024;
// How far either side of a fixed point a grapheme boundary is looked for.
constexpr qsizetype GraphemeWindow = 32;
// How far a join kept across edits may drift from its fixed point before it is found anew.
constexpr qsizetype MaxDrift = 1024;
// A segment's last row that is fuller than this share of the width is left as it wrapped.
constexpr qreal FullRow = 0.8;
// About how much of the width each of the rows before it gives up for it.
constexpr qreal GiveUp = 0.1;

// The text as it is drawn. The Unicode line and paragraph separators are characters of their
// line here, not breaks, so they are shown by a sign of their own (QTextLayout would break the
// row at one and draw the other as nothing); each sign is one unit, as the character is.
QString displayText(QString text)
{
    for (QChar &c : text) {
        if (c == QChar::LineSeparator)
            c = QChar(0x21B5);
        else if (c == QChar::ParagraphSeparator)
            c = QChar(0x00B6);
    }
    return text;
}

// Whether the text may hold a cluster longer than a piece: a long run of marks.
bool hasLongMarkRun(QStringView text)
{
    qsizetype run = 0;
    for (const QChar c : text) {
        const QChar::Category category = c.category();
        const bool extends =
            category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining ||
            category == QChar::Mark_Enclosing || c.isSurrogate() || c.unicode() == 0x200D;
        run = extends ? run + 1 : 0;
        if (run >= TextLayoutCache::MaxClusterRun / 2)
            return true;
    }
    return false;
}

// Wraps the unit's rows greedily at `width`, or the first rows so and then the rows given as
// their numbers of units.
void wrap(LayoutUnit &unit, qreal width, int greedyRows = std::numeric_limits<int>::max(),
          const std::vector<int> &planned = {})
{
    QTextLayout &layout = unit.layout;
    layout.beginLayout();
    qreal y = 0;
    for (int row = 0;; ++row) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        const size_t plan = size_t(row - greedyRows);
        if (row < greedyRows || plan >= planned.size())
            line.setLineWidth(width);
        else
            line.setNumColumns(planned[plan], width);
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
    unit.height = y;
}

// Whether every strong character of the text runs the unit's way, so that its caret positions
// are in order along each row.
bool runsOneWay(QStringView text, bool rightToLeft)
{
    for (const QChar c : text) {
        switch (c.direction()) {
        case QChar::DirL:
            if (rightToLeft)
                return false;
            break;
        case QChar::DirR:
        case QChar::DirAL:
            if (!rightToLeft)
                return false;
            break;
        case QChar::DirEN:
        case QChar::DirAN:
            // Digits run left to right inside a line that runs the other way.
            if (rightToLeft)
                return false;
            break;
        case QChar::DirLRE:
        case QChar::DirLRO:
        case QChar::DirRLE:
        case QChar::DirRLO:
        case QChar::DirLRI:
        case QChar::DirRLI:
        case QChar::DirFSI:
            return false;
        default:
            break;
        }
    }
    return true;
}

qreal advanceOf(const QTextLine &line, int from, int length, bool oneWay)
{
    if (oneWay)
        return std::abs(line.cursorToX(from + length) - line.cursorToX(from));
    qreal advance = 0;
    for (const QGlyphRun &glyphs : line.glyphRuns(from, length))
        advance += glyphs.boundingRect().width();
    return advance;
}

// The rows before a segment's end wrapped again so that they share out what its last row
// lacks: the last few rows' words are broken into as many rows with the least raggedness, so
// that the segment ends with a row about as full as the others. Where that cannot be planned (a
// tab, a word broken across rows) the unit is left as it wrapped; false when the planned rows
// did not come out as planned, and the unit must be wrapped again.
bool balanceLastRows(LayoutUnit &unit, qreal width)
{
    QTextLayout &layout = unit.layout;
    const int rows = unit.rows();
    const qreal deficit = width - layout.lineAt(rows - 1).naturalTextWidth();
    const int shared = std::min(rows, 1 + int(std::ceil(deficit / (GiveUp * width))));
    const int first = rows - shared;
    const QString text = layout.text();
    const int from = layout.lineAt(first).textStart();
    const QStringView tail = QStringView(text).sliced(from);
    if (tail.contains(u'\t'))
        return true;
    const bool oneWay = runsOneWay(tail, unit.rightToLeft);
    // The words (each with the spaces after it) and their advances.
    struct Word {
        int end;
        qreal advance;
        qreal spaces;
    };
    std::vector<Word> words;
    QTextBoundaryFinder breaks(QTextBoundaryFinder::Line, text);
    breaks.setPosition(from);
    for (int start = from; start < text.size();) {
        int end = int(breaks.toNextBoundary());
        if (end <= start)
            end = int(text.size());
        const QTextLine line = layout.lineForTextPosition(start);
        if (end > line.textStart() + line.textLength())
            return true;
        int visible = end;
        while (visible > start && text.at(visible - 1).isSpace())
            --visible;
        words.push_back({end, advanceOf(line, start, visible - start, oneWay),
                         advanceOf(line, visible, end - visible, oneWay)});
        start = end;
    }
    const int count = int(words.size());
    // cost[r][i]: the least raggedness of the first i words in r rows.
    constexpr qreal None = std::numeric_limits<qreal>::max();
    std::vector<std::vector<qreal>> cost(size_t(shared) + 1,
                                         std::vector<qreal>(size_t(count) + 1, None));
    std::vector<std::vector<int>> cut(size_t(shared) + 1, std::vector<int>(size_t(count) + 1, -1));
    cost[0][0] = 0;
    for (int r = 1; r <= shared; ++r) {
        for (int i = 1; i <= count; ++i) {
            qreal used = -words[size_t(i - 1)].spaces;
            for (int j = i - 1; j >= 0; --j) {
                used += words[size_t(j)].advance + words[size_t(j)].spaces;
                if (used > width - 0.5)
                    break;
                if (cost[size_t(r - 1)][size_t(j)] == None)
                    continue;
                const qreal total =
                    cost[size_t(r - 1)][size_t(j)] + (width - used) * (width - used);
                if (total < cost[size_t(r)][size_t(i)]) {
                    cost[size_t(r)][size_t(i)] = total;
                    cut[size_t(r)][size_t(i)] = j;
                }
            }
        }
    }
    if (cost[size_t(shared)][size_t(count)] == None)
        return true;
    std::vector<int> planned(static_cast<size_t>(shared), 0);
    for (int r = shared, i = count; r > 0; --r) {
        const int j = cut[size_t(r)][size_t(i)];
        const int start = j == 0 ? from : words[size_t(j - 1)].end;
        planned[size_t(r - 1)] = words[size_t(i - 1)].end - start;
        i = j;
    }
    wrap(unit, width, first, planned);
    return unit.rows() == rows;
}

void layOut(LayoutUnit &unit, qreal width)
{
    wrap(unit, width);
    // A segment of a long line ends where the next one starts, not where its last row would
    // have ended, so that row may come out short; the line is to read as if wrapped whole.
    const int rows = unit.rows();
    if (unit.lastOfLine || rows < 2 ||
        unit.layout.lineAt(rows - 1).naturalTextWidth() >= FullRow * width)
        return;
    if (!balanceLastRows(unit, width))
        wrap(unit, width);
}
} // namespace

void TextLayoutCache::setText(const Text &text)
{
    m_text = text;
    // Asked for on every row walked; counted once per text.
    m_lineCount = m_text.lineCount();
}

void TextLayoutCache::setFont(const QFont &font)
{
    m_font = font;
    clear();
}

void TextLayoutCache::setWidth(qreal width)
{
    width = std::max<qreal>(width, 1);
    if (width == m_width)
        return;
    m_width = width;
    clear();
}

void TextLayoutCache::clear()
{
    m_units.clear();
    m_joins.clear();
    m_pieces.clear();
}

void TextLayoutCache::lineEdited(qsizetype line, qsizetype position, qsizetype removed,
                                 qsizetype added)
{
    const qsizetype delta = added - removed;
    for (auto it = m_units.begin(); it != m_units.end();) {
        LayoutUnit &unit = *it.value();
        if (unit.line > line) {
            unit.start += delta;
        } else if (unit.line == line) {
            // Before the edit or after it the unit still holds its text, but the segments of the
            // line may have moved around it.
            if (unit.start + unit.length <= position) {
                unit.unchecked = true;
            } else if (unit.start >= position + removed) {
                unit.start += delta;
                unit.unchecked = true;
            } else {
                it = m_units.erase(it);
                continue;
            }
        }
        ++it;
    }
    // The joins after the edit move with the text, so that the segments after it keep their
    // text (and their layouts); one inside what was removed is found again. Joins and pieces are
    // positions in the whole text, so those of the lines below move too.
    for (auto it = m_joins.begin(); it != m_joins.end();) {
        if (it.key().line > line) {
            it.value() += delta;
        } else if (it.key().line == line && it.value() >= position) {
            if (it.value() < position + removed) {
                it = m_joins.erase(it);
                continue;
            }
            it.value() += delta;
        }
        ++it;
    }
    for (auto it = m_pieces.begin(); it != m_pieces.end();) {
        if (it.key().line == line) {
            it = m_pieces.erase(it);
            continue;
        }
        if (it.key().line > line && delta != 0) {
            auto moved = std::make_shared<std::vector<qsizetype>>(*it.value());
            for (qsizetype &start : *moved)
                start += delta;
            it.value() = moved;
        }
        ++it;
    }
}

qsizetype TextLayoutCache::segmentCount(qsizetype line) const
{
    return std::max<qsizetype>(1, m_text.lineLength(line) / SegmentStep);
}

qsizetype TextLayoutCache::nearBreak(qsizetype lineStart, qsizetype segment) const
{
    const qsizetype fixed = lineStart + segment * SegmentStep;
    const qsizetype windowStart = fixed - BreakWindow;
    const QString window = m_text.mid(windowStart, BreakWindow);
    QTextBoundaryFinder lines(QTextBoundaryFinder::Line, window);
    lines.setPosition(window.size());
    const qsizetype breakAt = lines.toPreviousBoundary();
    if (breakAt > 0)
        return windowStart + breakAt;

    // No break opportunity: cut anywhere, but between grapheme clusters.
    const QString around = m_text.mid(fixed - GraphemeWindow, 2 * GraphemeWindow);
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, around);
    graphemes.setPosition(GraphemeWindow);
    if (graphemes.isAtBoundary())
        return fixed;
    const qsizetype next = graphemes.toNextBoundary();
    if (next > GraphemeWindow && next < around.size())
        return fixed - GraphemeWindow + next;
    return QChar::isLowSurrogate(m_text.at(fixed)) ? fixed + 1 : fixed;
}

qsizetype TextLayoutCache::join(qsizetype line, qsizetype segment) const
{
    const Key key{line, segment, 0};
    const auto found = m_joins.constFind(key);
    // A join kept across edits stays while it is near its fixed point.
    if (found != m_joins.cend() &&
        std::abs(found.value() - (m_text.lineStart(line) + segment * SegmentStep)) <= MaxDrift)
        return found.value();
    const qsizetype result = nearBreak(m_text.lineStart(line), segment);
    m_joins.insert(key, result);
    return result;
}

qsizetype TextLayoutCache::segmentStart(qsizetype line, qsizetype segment) const
{
    if (segment <= 0)
        return m_text.lineStart(line);
    if (segment >= segmentCount(line))
        return m_text.lineStart(line) + m_text.lineLength(line);
    return join(line, segment);
}

qsizetype TextLayoutCache::segmentOf(qsizetype line, qsizetype position) const
{
    const qsizetype count = segmentCount(line);
    if (count == 1)
        return 0;
    const qsizetype start = m_text.lineStart(line);
    qsizetype segment = std::clamp<qsizetype>((position - start) / SegmentStep, 0, count - 1);
    if (segment > 0 && position < segmentStart(line, segment))
        --segment;
    else if (segment + 1 < count && position >= segmentStart(line, segment + 1))
        ++segment;
    return segment;
}

qsizetype TextLayoutCache::pieceCount(qsizetype line, qsizetype segment) const
{
    return m_text.lineLength(line) > MaxClusterRun ? qsizetype(pieces(line, segment)->size()) : 1;
}

TextLayoutCache::Pieces TextLayoutCache::pieces(qsizetype line, qsizetype segment) const
{
    const qsizetype start = segmentStart(line, segment);
    if (m_text.lineLength(line) <= MaxClusterRun)
        return std::make_shared<std::vector<qsizetype>>(1, start);
    const Key key{line, segment, 0};
    const auto found = m_pieces.constFind(key);
    if (found != m_pieces.cend())
        return found.value();
    const qsizetype end = segmentStart(line, segment + 1);
    auto made = std::make_shared<std::vector<qsizetype>>(1, start);
    std::vector<qsizetype> &starts = *made;
    const QString text = m_text.mid(start, end - start);
    if (hasLongMarkRun(text)) {
        // Every cluster longer than a piece is cut into pieces of that length, between code
        // points; everything else stays whole.
        QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
        qsizetype clusterStart = 0;
        for (qsizetype next = graphemes.toNextBoundary(); next > 0;
             next = graphemes.toNextBoundary()) {
            for (qsizetype cut = clusterStart + MaxClusterRun; cut < next; cut += MaxClusterRun) {
                if (text.at(cut).isLowSurrogate())
                    ++cut;
                if (cut < next && start + cut > starts.back())
                    starts.push_back(start + cut);
            }
            clusterStart = next;
        }
    }
    m_pieces.insert(key, made);
    return made;
}

qsizetype TextLayoutCache::pieceOf(qsizetype line, qsizetype segment, qsizetype position) const
{
    const Pieces starts = pieces(line, segment);
    const auto after = std::upper_bound(starts->begin(), starts->end(), position);
    // A position before the segment's start (clamped by the callers) is in its first piece.
    return std::max<qsizetype>(0, qsizetype(after - starts->begin()) - 1);
}

bool TextLayoutCache::lineIsRightToLeft(qsizetype line) const
{
    const qsizetype start = m_text.lineStart(line);
    const qsizetype end = start + m_text.lineLength(line);
    // The first strong character of the line sets its direction, as it would for the line laid
    // out whole; a line without one in its first stretch runs from left to right.
    constexpr qsizetype Limit = 16 * SegmentStep;
    bool rightToLeft = false;
    bool found = false;
    int isolates = 0;
    m_text.forEachSpan(start, std::min(end - start, Limit), [&](QStringView span) {
        for (qsizetype i = 0; i < span.size() && !found; ++i) {
            char32_t c = span[i].unicode();
            if (QChar::isHighSurrogate(c) && i + 1 < span.size() &&
                QChar::isLowSurrogate(span[i + 1].unicode())) {
                c = QChar::surrogateToUcs4(span[i].unicode(), span[i + 1].unicode());
                ++i;
            }
            switch (QChar::direction(c)) {
            case QChar::DirLRI:
            case QChar::DirRLI:
            case QChar::DirFSI:
                ++isolates;
                break;
            case QChar::DirPDI:
                isolates = std::max(0, isolates - 1);
                break;
            case QChar::DirL:
                found = isolates == 0;
                break;
            case QChar::DirR:
            case QChar::DirAL:
                found = isolates == 0;
                rightToLeft = found;
                break;
            default:
                break;
            }
        }
        return !found;
    });
    return rightToLeft;
}

QFont TextLayoutCache::layoutFont() const
{
    return m_device ? QFont(m_font, m_device) : m_font;
}

QTextOption TextLayoutCache::option(bool rightToLeft) const
{
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setTabStopDistance(80);
    option.setTextDirection(rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
    // A line that runs from right to left sits on the right, as in every editor; QTextLayout
    // on its own keeps rows on the left whatever their direction.
    option.setAlignment(rightToLeft ? Qt::AlignRight : Qt::AlignLeft);
    return option;
}

std::shared_ptr<LayoutUnit> TextLayoutCache::build(qsizetype line, qsizetype segment,
                                                   qsizetype piece) const
{
    const Pieces pieceStarts = pieces(line, segment);
    const std::vector<qsizetype> &starts = *pieceStarts;
    const qsizetype count = segmentCount(line);
    auto unit = std::make_shared<LayoutUnit>();
    unit->line = line;
    unit->segment = segment;
    unit->piece = piece;
    unit->start = starts[size_t(piece)];
    const qsizetype end = size_t(piece) + 1 < starts.size() ? starts[size_t(piece) + 1]
                                                            : segmentStart(line, segment + 1);
    unit->length = end - unit->start;
    unit->firstOfLine = segment == 0 && piece == 0;
    unit->lastOfLine = segment + 1 >= count && size_t(piece) + 1 >= starts.size();
    const QString text = displayText(m_text.mid(unit->start, unit->length));
    unit->rightToLeft =
        unit->firstOfLine && unit->lastOfLine ? text.isRightToLeft() : lineIsRightToLeft(line);
    unit->layout.setText(text);
    unit->layout.setFont(layoutFont());
    unit->layout.setTextOption(option(unit->rightToLeft));
    unit->layout.setCacheEnabled(true);
    // Emoji in colour, whatever the text's font, unless it is an emoji font itself.
    const QString emoji = EmojiSequences::colourFamily();
    if (!emoji.isEmpty() && !EmojiSequences::isEmojiFamily(m_font.family())) {
        QList<QTextLayout::FormatRange> formats;
        for (const EmojiSequences::Range &range : EmojiSequences::find(text)) {
            QTextLayout::FormatRange format;
            format.start = range.start;
            format.length = range.length;
            format.format.setFontFamilies({emoji});
            // The whole sequence in that font: with fallback fonts a variation selector goes to
            // another font that has a glyph for it, and splits the sequence.
            format.format.setFontStyleStrategy(QFont::NoFontMerging);
            formats << format;
        }
        if (!formats.isEmpty())
            unit->layout.setFormats(formats);
    }
    return unit;
}

std::shared_ptr<const LayoutUnit> TextLayoutCache::unit(qsizetype line, qsizetype segment,
                                                        qsizetype piece) const
{
    const Key key{line, segment, piece};
    const auto found = m_units.find(key);
    if (found != m_units.end()) {
        LayoutUnit &cached = *found.value();
        if (!cached.unchecked)
            return found.value();
        // Kept across an edit: still the unit only if the segments around it are where they
        // were and its line runs the same way.
        const Pieces pieceStarts = pieces(line, segment);
        const std::vector<qsizetype> &starts = *pieceStarts;
        const bool lastPiece = size_t(piece) + 1 >= starts.size();
        const qsizetype end =
            lastPiece ? segmentStart(line, segment + 1) : starts[size_t(piece) + 1];
        if (size_t(piece) < starts.size() && starts[size_t(piece)] == cached.start &&
            end - cached.start == cached.length &&
            cached.lastOfLine == (lastPiece && segment + 1 >= segmentCount(line)) &&
            cached.rightToLeft == lineIsRightToLeft(line)) {
            cached.unchecked = false;
            return found.value();
        }
        m_units.erase(found);
    }
    std::shared_ptr<LayoutUnit> built = build(line, segment, piece);
    layOut(*built, m_width);
    if (m_units.size() >= CacheLimit) {
        m_units.clear();
        m_joins.clear();
        m_pieces.clear();
    }
    m_units.insert(key, built);
    return built;
}

std::shared_ptr<const LayoutUnit> TextLayoutCache::unitAt(qsizetype position) const
{
    position = std::clamp<qsizetype>(position, 0, m_text.size());
    const qsizetype line = m_text.lineAt(position);
    const qsizetype segment = segmentOf(line, position);
    const qsizetype piece =
        m_text.lineLength(line) > MaxClusterRun ? pieceOf(line, segment, position) : 0;
    return unit(line, segment, piece);
}

std::shared_ptr<const LayoutUnit> TextLayoutCache::previousInLine(const LayoutUnit &of) const
{
    if (of.piece > 0)
        return unit(of.line, of.segment, of.piece - 1);
    if (of.segment == 0)
        return {};
    const qsizetype segment = of.segment - 1;
    return unit(of.line, segment, pieceCount(of.line, segment) - 1);
}

std::shared_ptr<const LayoutUnit> TextLayoutCache::nextInLine(const LayoutUnit &of) const
{
    if (of.lastOfLine)
        return {};
    if (of.piece + 1 < pieceCount(of.line, of.segment))
        return unit(of.line, of.segment, of.piece + 1);
    return unit(of.line, of.segment + 1, 0);
}

std::shared_ptr<const LayoutUnit> TextLayoutCache::unitWithPreedit(qsizetype position,
                                                                   const QString &preedit,
                                                                   int preeditCursor) const
{
    Q_UNUSED(preeditCursor);
    const std::shared_ptr<const LayoutUnit> plain = unitAt(position);
    std::shared_ptr<LayoutUnit> built = build(plain->line, plain->segment, plain->piece);
    const int at = int(position - plain->start);
    built->layout.setPreeditArea(at, preedit);
    // The formats count in the text with the pre-edit text in it.
    QList<QTextLayout::FormatRange> formats = built->layout.formats();
    for (QTextLayout::FormatRange &format : formats) {
        if (format.start >= at)
            format.start += int(preedit.size());
    }
    QTextCharFormat underline;
    underline.setFontUnderline(true);
    formats << QTextLayout::FormatRange{at, int(preedit.size()), underline};
    built->layout.setFormats(formats);
    layOut(*built, m_width);
    return built;
}

LayoutRow TextLayoutCache::rowAt(qsizetype position) const
{
    LayoutRow row;
    row.unit = unitAt(position);
    const QTextLine line = row.unit->layout.lineForTextPosition(
        int(std::clamp<qsizetype>(position - row.unit->start, 0, row.unit->length)));
    row.row = line.isValid() ? line.lineNumber() : row.unit->rows() - 1;
    return row;
}

LayoutRow TextLayoutCache::nextRow(const LayoutRow &row) const
{
    if (!row.isValid())
        return {};
    if (row.row + 1 < row.unit->rows())
        return {row.unit, row.row + 1};
    if (auto next = nextInLine(*row.unit))
        return {next, 0};
    const qsizetype line = row.unit->line;
    if (line + 1 < m_lineCount)
        return {unit(line + 1, 0), 0};
    return {};
}

LayoutRow TextLayoutCache::previousRow(const LayoutRow &row) const
{
    if (!row.isValid())
        return {};
    if (row.row > 0)
        return {row.unit, row.row - 1};
    std::shared_ptr<const LayoutUnit> before = previousInLine(*row.unit);
    const qsizetype line = row.unit->line;
    if (!before && line > 0) {
        const qsizetype segment = segmentCount(line - 1) - 1;
        before = unit(line - 1, segment, pieceCount(line - 1, segment) - 1);
    }
    if (!before)
        return {};
    return {before, before->rows() - 1};
}

LayoutRow TextLayoutCache::lastRow() const
{
    return rowAt(m_text.size());
}

qreal TextLayoutCache::lineHeight() const
{
    return m_device ? QFontMetricsF(m_font, m_device).height() : QFontMetricsF(m_font).height();
}

double TextLayoutCache::charsPerRow() const
{
    const qreal average = m_device ? QFontMetricsF(m_font, m_device).averageCharWidth()
                                   : QFontMetricsF(m_font).averageCharWidth();
    return std::max(1.0, double(m_width) / std::max<qreal>(average, 1));
}

double TextLayoutCache::estimatedRowsBefore(qsizetype position) const
{
    position = std::clamp<qsizetype>(position, 0, m_text.size());
    return double(m_text.lineAt(position)) + double(position) / charsPerRow();
}

qsizetype TextLayoutCache::positionForEstimate(double rows) const
{
    const double perRow = charsPerRow();
    // The last line whose start is estimated at or before `rows`.
    qsizetype low = 0;
    qsizetype high = m_lineCount - 1;
    while (low < high) {
        const qsizetype middle = low + (high - low + 1) / 2;
        const qsizetype start = m_text.lineStart(middle);
        if (double(middle) + double(start) / perRow <= rows)
            low = middle;
        else
            high = middle - 1;
    }
    const qsizetype start = m_text.lineStart(low);
    const double into = (rows - (double(low) + double(start) / perRow)) * perRow;
    return start + std::clamp<qsizetype>(qsizetype(std::llround(std::max(0.0, into))), 0,
                                         m_text.lineLength(low));
}
