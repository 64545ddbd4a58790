// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/textnavigation.h"

#include <QPointF>
#include <QRectF>

#include <utility>

class ScrollModel;
class TextLayoutCache;

// Where the rows on screen lie, with no widget: which position a point falls on and where a
// caret or a character is drawn, in the coordinates of the area the rows are drawn in (the
// rows start `top` pixels below its top edge and `left` pixels from its left one). Off screen
// there is nothing to draw, so the rectangles are empty.
class ViewGeometry {
public:
    ViewGeometry(const TextLayoutCache &layout, const TextNavigation &navigation,
                 const ScrollModel &scroll, qreal left, qreal top);

    void setHeight(qreal height) { m_height = height; }
    qreal left() const { return m_left; }
    qreal top() const { return m_top; }

    // The place between characters nearest to the point, or the character the point is on.
    // Above the rows the top row counts, below them the last one shown.
    qsizetype positionAt(const QPointF &point, bool onCharacter = false) const;
    // A one-pixel caret at a place.
    QRectF caretRect(const TextNavigation::Place &place) const;
    // Where the caret at a place is split (TextNavigation::carets), the other part: a half-height
    // caret at the other of its two places; empty elsewhere.
    QRectF otherCaretRect(const TextNavigation::Place &place) const;
    // The top and bottom of the rows on screen that hold a position of [from, to]; top >= bottom
    // where none is on screen.
    std::pair<qreal, qreal> rowsSpan(qsizetype from, qsizetype to) const;
    // The box of the character (its whole cluster) at position.
    QRectF characterRect(qsizetype position) const;
    // The caret inside an input method's pre-edit text shown at position.
    QRectF preeditCaretRect(qsizetype position, const QString &preedit, int preeditCursor) const;

private:
    // The rows on screen from the top, with the y of each row's top, until visit returns false.
    template <typename F> void forEachVisibleRow(F &&visit) const;

    const TextLayoutCache &m_layout;
    const TextNavigation &m_navigation;
    const ScrollModel &m_scroll;
    qreal m_left;
    qreal m_top;
    qreal m_height = 1;
};
