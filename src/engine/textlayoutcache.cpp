#include "engine/textlayoutcache.h"

#include <QFontMetricsF>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <cmath>

namespace {
// Units kept before the cache starts over; far more than any screen shows.
constexpr qsizetype CacheLimit = 20000;
// How far back from a segment's fixed point a break opportunity is looked for.
constexpr qsizetype BreakWindow = 1024;
// How far either side of a fixed point a grapheme boundary is looked for.
constexpr qsizetype GraphemeWindow = 32;

quint64 unitKey(qsizetype line, qsizetype segment)
{
    return (quint64(line) << 22) ^ quint64(segment);
}

bool isLowSurrogate(char16_t c)
{
    return QChar::isLowSurrogate(c);
}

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
}

void TextLayoutCache::lineEdited(qsizetype line, qsizetype delta)
{
    for (auto it = m_units.begin(); it != m_units.end();) {
        if (it.value()->line == line) {
            it = m_units.erase(it);
        } else {
            if (it.value()->line > line)
                it.value()->start += delta;
            ++it;
        }
    }
}

qsizetype TextLayoutCache::segmentCount(qsizetype line) const
{
    return std::max<qsizetype>(1, m_text.lineLength(line) / SegmentStep);
}

qsizetype TextLayoutCache::boundary(qsizetype lineStart, qsizetype segment) const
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
    return isLowSurrogate(m_text.at(fixed)) ? fixed + 1 : fixed;
}

qsizetype TextLayoutCache::segmentStart(qsizetype line, qsizetype segment) const
{
    const qsizetype start = m_text.lineStart(line);
    if (segment <= 0)
        return start;
    if (segment >= segmentCount(line))
        return start + m_text.lineLength(line);
    return boundary(start, segment);
}

qsizetype TextLayoutCache::segmentOf(qsizetype line, qsizetype position) const
{
    const qsizetype count = segmentCount(line);
    if (count == 1)
        return 0;
    const qsizetype start = m_text.lineStart(line);
    qsizetype segment = std::clamp<qsizetype>((position - start) / SegmentStep, 0, count - 1);
    if (segment > 0 && position < boundary(start, segment))
        --segment;
    else if (segment + 1 < count && position >= boundary(start, segment + 1))
        ++segment;
    return segment;
}

std::shared_ptr<LayoutUnit> TextLayoutCache::build(qsizetype line, qsizetype segment,
                                                   qsizetype start, qsizetype length) const
{
    auto unit = std::make_shared<LayoutUnit>();
    unit->line = line;
    unit->segment = segment;
    unit->start = start;
    unit->length = length;
    unit->lastOfLine = segment + 1 >= segmentCount(line);
    const QString text = displayText(m_text.mid(start, length));
    unit->rightToLeft = segment == 0 && unit->lastOfLine
                            ? text.isRightToLeft()
                            : lineIsRightToLeft(m_text.lineStart(line), start + length);
    unit->layout.setText(text);
    unit->layout.setFont(m_font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setTextDirection(unit->rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
    option.setTabStopDistance(80);
    unit->layout.setTextOption(option);
    unit->layout.setCacheEnabled(true);
    return unit;
}

bool TextLayoutCache::lineIsRightToLeft(qsizetype start, qsizetype end) const
{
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

namespace {
void layOut(LayoutUnit &unit, qreal width)
{
    QTextLayout &layout = unit.layout;
    layout.beginLayout();
    qreal y = 0;
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
    unit.height = y;
}
} // namespace

std::shared_ptr<const LayoutUnit> TextLayoutCache::unit(qsizetype line, qsizetype segment) const
{
    const quint64 key = unitKey(line, segment);
    const auto found = m_units.constFind(key);
    if (found != m_units.cend())
        return found.value();
    const qsizetype start = segmentStart(line, segment);
    const qsizetype end = segmentStart(line, segment + 1);
    std::shared_ptr<LayoutUnit> built = build(line, segment, start, end - start);
    if (m_device)
        built->layout.setFont(QFont(m_font, m_device));
    layOut(*built, m_width);
    if (m_units.size() >= CacheLimit)
        m_units.clear();
    m_units.insert(key, built);
    return built;
}

std::shared_ptr<const LayoutUnit> TextLayoutCache::unitAt(qsizetype position) const
{
    position = std::clamp<qsizetype>(position, 0, m_text.size());
    const qsizetype line = m_text.lineAt(position);
    return unit(line, segmentOf(line, position));
}

std::shared_ptr<const LayoutUnit> TextLayoutCache::unitWithPreedit(qsizetype position,
                                                                   const QString &preedit,
                                                                   int preeditCursor) const
{
    Q_UNUSED(preeditCursor);
    const std::shared_ptr<const LayoutUnit> plain = unitAt(position);
    std::shared_ptr<LayoutUnit> built =
        build(plain->line, plain->segment, plain->start, plain->length);
    if (m_device)
        built->layout.setFont(QFont(m_font, m_device));
    const int at = int(position - plain->start);
    built->layout.setPreeditArea(at, preedit);
    QTextCharFormat underline;
    underline.setFontUnderline(true);
    built->layout.setFormats({QTextLayout::FormatRange{at, int(preedit.size()), underline}});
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
    const qsizetype line = row.unit->line;
    if (!row.unit->lastOfLine)
        return {unit(line, row.unit->segment + 1), 0};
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
    std::shared_ptr<const LayoutUnit> before;
    const qsizetype line = row.unit->line;
    if (row.unit->segment > 0)
        before = unit(line, row.unit->segment - 1);
    else if (line > 0)
        before = unit(line - 1, segmentCount(line - 1) - 1);
    else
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
