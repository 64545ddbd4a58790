// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/text.h"

#include <QFont>
#include <QHash>
#include <QTextLayout>

#include <memory>
#include <vector>

class QPaintDevice;

// One laid-out stretch of a line: the whole line, or for a very long line one segment of it, or
// one piece of a segment that holds an overlong cluster.
struct LayoutUnit {
    qsizetype line = 0;
    qsizetype segment = 0;
    qsizetype piece = 0;
    qsizetype start = 0;
    qsizetype length = 0;
    bool firstOfLine = true;
    bool lastOfLine = true;
    // The direction of the line it belongs to, which every unit of the line is laid out in.
    bool rightToLeft = false;
    QTextLayout layout;
    qreal height = 0;
    // For the cache: an edit of the line may have moved the stretch this unit should hold.
    bool unchecked = false;
    int rows() const { return layout.lineCount(); }
};

// One visual row: a unit and the row within it.
struct LayoutRow {
    std::shared_ptr<const LayoutUnit> unit;
    int row = 0;

    bool isValid() const { return bool(unit); }
    QTextLine line() const { return unit->layout.lineAt(row); }
    qsizetype start() const { return unit->start + line().textStart(); }
    qsizetype end() const { return start() + line().textLength(); }
    qreal height() const { return line().height(); }
    bool operator==(const LayoutRow &other) const { return unit == other.unit && row == other.row; }
};

// Lays out the text lazily, a line (or a segment of a long line) at a time with QTextLayout, so
// shaping, bidirectional text, marks, tabs and fallback fonts come out as Qt draws them. Nothing
// is laid out until asked for, and everything may be thrown away at any time.
//
// A line longer than SegmentStep * 2 is cut into segments of about SegmentStep units, each at a
// break opportunity found near a fixed point (or at a grapheme boundary when a window holds
// none), so any segment can be found without looking at the rest of the line. Every segment is
// laid out in the direction of its line, and the rows before a segment's end share out what its
// last row lacks, so that no row ends short where one segment gives way to the next. A segment
// holding a cluster longer than MaxClusterRun units (a letter with thousands of marks) is cut
// further into pieces, since laying out one cluster costs the square of its length.
//
// After an edit within a line, the units of that line before and after the edit are kept and
// checked against their line's segments again only when next asked for, so that a key in a long
// line lays out only the stretch it changed.
class TextLayoutCache {
public:
    static constexpr qsizetype SegmentStep = 2048;
    static constexpr qsizetype MaxClusterRun = 128;

    void setText(const Text &text);
    const Text &text() const { return m_text; }
    void setFont(const QFont &font);
    const QFont &font() const { return m_font; }
    void setWidth(qreal width);
    qreal width() const { return m_width; }
    void setPaintDevice(QPaintDevice *device) { m_device = device; }

    void clear();
    // After an edit within one line: `removed` units at `position` became `added` units.
    void lineEdited(qsizetype line, qsizetype position, qsizetype removed, qsizetype added);

    qsizetype segmentCount(qsizetype line) const;
    qsizetype segmentStart(qsizetype line, qsizetype segment) const;
    qsizetype segmentOf(qsizetype line, qsizetype position) const;

    std::shared_ptr<const LayoutUnit> unit(qsizetype line, qsizetype segment,
                                           qsizetype piece = 0) const;
    std::shared_ptr<const LayoutUnit> unitAt(qsizetype position) const;
    // The units of the line before and after; null past the line's ends.
    std::shared_ptr<const LayoutUnit> previousInLine(const LayoutUnit &unit) const;
    std::shared_ptr<const LayoutUnit> nextInLine(const LayoutUnit &unit) const;
    // A unit laid out with an input method's pre-edit text shown at `position`; never cached.
    std::shared_ptr<const LayoutUnit> unitWithPreedit(qsizetype position, const QString &preedit,
                                                      int preeditCursor) const;

    LayoutRow rowAt(qsizetype position) const;
    LayoutRow nextRow(const LayoutRow &row) const;
    LayoutRow previousRow(const LayoutRow &row) const;
    LayoutRow lastRow() const;

    qreal lineHeight() const;

    // The scroll bar's scale: about how many rows lie before a position, from its line number and
    // its offset alone, so it costs no layout; monotonic in the position.
    double estimatedRowsBefore(qsizetype position) const;
    // The position whose estimate is `rows`, near enough.
    qsizetype positionForEstimate(double rows) const;

private:
    struct Key {
        qsizetype line;
        qsizetype segment;
        qsizetype piece;
        bool operator==(const Key &other) const = default;
        friend size_t qHash(const Key &key, size_t seed = 0)
        {
            return qHashMulti(seed, key.line, key.segment, key.piece);
        }
    };

    qsizetype join(qsizetype lineStart, qsizetype segment) const;
    qsizetype nearBreak(qsizetype lineStart, qsizetype segment) const;
    // Where the pieces of a segment start; one piece for nearly every segment.
    using Pieces = std::shared_ptr<const std::vector<qsizetype>>;
    Pieces pieces(qsizetype line, qsizetype segment) const;
    qsizetype pieceCount(qsizetype line, qsizetype segment) const;
    qsizetype pieceOf(qsizetype line, qsizetype segment, qsizetype position) const;
    bool lineIsRightToLeft(qsizetype line) const;
    std::shared_ptr<LayoutUnit> build(qsizetype line, qsizetype segment, qsizetype piece) const;
    QTextOption option(bool rightToLeft) const;
    QFont layoutFont() const;
    double charsPerRow() const;

    Text m_text;
    qsizetype m_lineCount = 1;
    QFont m_font;
    qreal m_width = 100;
    QPaintDevice *m_device = nullptr;
    mutable QHash<Key, std::shared_ptr<LayoutUnit>> m_units;
    // The segment joins of long lines, by line and segment.
    mutable QHash<Key, qsizetype> m_joins;
    mutable QHash<Key, Pieces> m_pieces;
};
