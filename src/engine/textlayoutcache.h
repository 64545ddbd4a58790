#pragma once

#include "engine/text.h"

#include <QFont>
#include <QHash>
#include <QTextLayout>

#include <memory>

class QPaintDevice;

// One laid-out stretch of a line: the whole line, or for a very long line one segment of it.
struct LayoutUnit {
    qsizetype line = 0;
    qsizetype segment = 0;
    qsizetype start = 0;
    qsizetype length = 0;
    bool lastOfLine = true;
    // The direction of the line it belongs to, which every segment of it is laid out in.
    bool rightToLeft = false;
    QTextLayout layout;
    qreal height = 0;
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
// break opportunity found near a fixed point (or at a grapheme boundary when a window holds none),
// so any segment can be found without looking at the rest of the line.
class TextLayoutCache {
public:
    static constexpr qsizetype SegmentStep = 4096;

    void setText(const Text &text);
    const Text &text() const { return m_text; }
    void setFont(const QFont &font);
    const QFont &font() const { return m_font; }
    void setWidth(qreal width);
    qreal width() const { return m_width; }
    void setPaintDevice(QPaintDevice *device) { m_device = device; }

    void clear();
    // After an edit within one line that changed its length by `delta`: drops that line's
    // layouts and moves the later lines' by delta.
    void lineEdited(qsizetype line, qsizetype delta);

    qsizetype segmentCount(qsizetype line) const;
    qsizetype segmentStart(qsizetype line, qsizetype segment) const;
    qsizetype segmentOf(qsizetype line, qsizetype position) const;

    std::shared_ptr<const LayoutUnit> unit(qsizetype line, qsizetype segment) const;
    std::shared_ptr<const LayoutUnit> unitAt(qsizetype position) const;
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
    qsizetype boundary(qsizetype lineStart, qsizetype segment) const;
    bool lineIsRightToLeft(qsizetype start, qsizetype end) const;
    std::shared_ptr<LayoutUnit> build(qsizetype line, qsizetype segment, qsizetype start,
                                      qsizetype length) const;
    double charsPerRow() const;

    Text m_text;
    qsizetype m_lineCount = 1;
    QFont m_font;
    qreal m_width = 100;
    QPaintDevice *m_device = nullptr;
    mutable QHash<quint64, std::shared_ptr<LayoutUnit>> m_units;
};
