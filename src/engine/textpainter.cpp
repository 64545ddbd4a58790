// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/textpainter.h"

#include "engine/scrollmodel.h"
#include "engine/textlayoutcache.h"
#include "engine/textnavigation.h"
#include "engine/viewgeometry.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>

// Draws the layout units that the clip touches, walking down from the scroll model's top row.
// paint() finds each unit's y and hands it to paintUnit(), which draws the text with its selection
// and block caret formats, then the highlight of a selected line break, then the caret bars and
// the drop mark on top. While pre-edit text is shown, both methods replace the caret's unit with a
// layout that includes it. The layout, navigation, scroll model and geometry are held by reference
// and must outlive the painter.
TextPainter::TextPainter(const TextLayoutCache &layout, const TextNavigation &navigation,
                         const ScrollModel &scroll, const ViewGeometry &geometry)
    : m_layout(layout), m_navigation(navigation), m_scroll(scroll), m_geometry(geometry)
{}

// A caret on the seam between two units of a line belongs to the later one; only a line's last
// unit also takes its end. With start 100 and length 50, caret 150 is held only when lastOfLine is
// set.
bool TextPainter::holdsCaret(const LayoutUnit &unit, qsizetype caret) const
{
    const qsizetype end = unit.start + unit.length;
    return caret >= unit.start && (caret < end || (unit.lastOfLine && caret == end));
}

void TextPainter::paint(QPainter &painter, const QRectF &clip, qreal top, qreal bottom,
                        const Scene &scene) const
{
    painter.setPen(scene.palette.color(QPalette::Text));
    // Whole units are drawn, from the one holding the top row on; the clip keeps to the rows,
    // and units wholly above or below it (a key draws a row or two again) are passed over.
    LayoutRow row = m_scroll.topRow();
    // The top row may lie inside its unit, so the unit's origin goes above it: a row 40 down its
    // unit, with top at 0, gives y = -40.
    qreal y = top - row.line().y();
    const qreal end = std::min(bottom, clip.bottom() + 1);
    while (row.isValid() && y < end) {
        const std::shared_ptr<const LayoutUnit> unit = row.unit;
        // Must be the height of the layout paintUnit() will draw, or the units below would overlap
        // it or leave a gap when the pre-edit text wraps.
        const qreal height =
            holdsCaret(*unit, scene.caret) && !scene.preedit.isEmpty()
                ? m_layout.unitWithPreedit(scene.caret, scene.preedit, scene.preeditCursor)->height
                : unit->height;
        if (y + height >= clip.top())
            paintUnit(painter, *unit, y, clip, scene);
        y += height;
        row = m_layout.nextRow(LayoutRow{unit, unit->rows() - 1});
    }
}

void TextPainter::paintUnit(QPainter &painter, const LayoutUnit &unit, qreal y, const QRectF &clip,
                            const Scene &scene) const
{
    const QPalette &colours = scene.palette;
    const qsizetype caret = scene.caret;
    const qsizetype unitEnd = unit.start + unit.length;
    const bool withCaret = holdsCaret(unit, caret);
    std::shared_ptr<const LayoutUnit> preedit;
    if (withCaret && !scene.preedit.isEmpty())
        preedit = m_layout.unitWithPreedit(caret, scene.preedit, scene.preeditCursor);
    const LayoutUnit &shown = preedit ? *preedit : unit;

    QList<QTextLayout::FormatRange> formats;
    if (scene.selectionStart < unitEnd && scene.selectionEnd > unit.start) {
        QTextLayout::FormatRange range;
        // Format ranges count from the unit's start: for a unit from 100 to 150 and a selection
        // from 90 to 120, start is 0 and length 20.
        range.start = int(std::max(scene.selectionStart, unit.start) - unit.start);
        range.length = int(std::min(scene.selectionEnd, unitEnd) - unit.start) - range.start;
        range.format.setBackground(colours.brush(QPalette::Highlight));
        range.format.setForeground(colours.brush(QPalette::HighlightedText));
        formats << range;
    }
    // A block needs a character of this unit to cover, so at the unit's end, or during pre-edit,
    // the caret falls back to a bar.
    const bool blockCaret =
        withCaret && !scene.caretBox.isEmpty() && scene.overwrite && !preedit && caret < unitEnd;
    if (blockCaret) {
        QTextLayout::FormatRange range;
        range.start = int(caret - unit.start);
        range.length =
            int(std::min(m_navigation.step(caret, TextNavigation::Unit::Cluster, true), unitEnd) -
                caret);
        range.format.setBackground(colours.brush(QPalette::Text));
        range.format.setForeground(colours.brush(QPalette::Base));
        formats << range;
    }
    const QPointF origin(m_geometry.left(), y);
    shown.layout.draw(&painter, origin, formats, clip);
    // On the left of a line that runs from right to left.
    if (unit.lastOfLine && scene.selectionStart <= unitEnd && scene.selectionEnd > unitEnd) {
        // The format range above stops at unitEnd, so a selected line break needs a rectangle of
        // its own.
        const QTextLine last = shown.layout.lineAt(shown.rows() - 1);
        const QRectF drawn = last.naturalTextRect();
        const qreal width = QFontMetricsF(scene.font, painter.device()).horizontalAdvance(u' ');
        const qreal x = unit.rightToLeft ? drawn.left() - width : drawn.right();
        painter.fillRect(QRectF(origin.x() + x, y + last.y(), width, last.height()),
                         colours.brush(QPalette::Highlight));
    }
    if (withCaret && !scene.caretBox.isEmpty() && !blockCaret) {
        painter.fillRect(scene.caretBox, colours.brush(QPalette::Text));
        if (!scene.otherCaretBox.isEmpty())
            painter.fillRect(scene.otherCaretBox, colours.brush(QPalette::Text));
    }
    // The default of -1 lies before any unit's start, so nothing is drawn for it.
    if (scene.dropCaret >= unit.start && scene.dropCaret <= unitEnd)
        painter.fillRect(m_geometry.caretRect({scene.dropCaret, -1}),
                         colours.brush(QPalette::Text));
}
