// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/viewgeometry.h"

#include "engine/scrollmodel.h"
#include "engine/textlayoutcache.h"

#include <algorithm>

// Turns points into text positions, and positions into rectangles, by walking the rows on screen.
// The queries hand a visitor to forEachVisibleRow, which passes it on to the scroll model with the
// current top and height; returning false ends the walk. Row and navigation x values do not
// include the left margin, so m_left is taken off on the way in and added on the way out. The
// three collaborators are held by reference and must outlive this object, and the height stays 1
// until setHeight is called.
ViewGeometry::ViewGeometry(const TextLayoutCache &layout, const TextNavigation &navigation,
                           const ScrollModel &scroll, qreal left, qreal top)
    : m_layout(layout), m_navigation(navigation), m_scroll(scroll), m_left(left), m_top(top)
{}

template <typename F> void ViewGeometry::forEachVisibleRow(F &&visit) const
{
    m_scroll.forEachVisibleRow(m_top, m_height, visit);
}

qsizetype ViewGeometry::positionAt(const QPointF &point, bool onCharacter) const
{
    const qreal x = point.x() - m_left;
    const auto inRow = [&](const LayoutRow &row) {
        return onCharacter ? m_navigation.characterAt(row, x)
                           : TextNavigation::positionInRow(row, x);
    };
    if (point.y() < m_top)
        return inRow(m_scroll.topRow());
    qsizetype found = -1;
    LayoutRow last;
    // A point below the area is pulled up to its last pixel: with a height of 100, a y of 250
    // becomes 99.
    const qreal y = std::min<qreal>(point.y(), m_height - 1);
    forEachVisibleRow([&](const LayoutRow &row, qreal top) {
        last = row;
        if (y < top + row.height()) {
            found = inRow(row);
            return false;
        }
        return true;
    });
    if (found >= 0)
        return found;
    // Reached when the rows end above y, as in a short document; with no row visited at all, the
    // end of the text is the answer.
    return last.isValid() ? inRow(last) : m_layout.text().size();
}

QRectF ViewGeometry::caretRect(const TextNavigation::Place &place) const
{
    const qsizetype start = m_layout.rowAt(place.position).start();
    QRectF rect;
    forEachVisibleRow([&](const LayoutRow &row, qreal top) {
        if (row.start() != start)
            return true;
        rect = QRectF(m_left + m_navigation.caretX(place), top, 1, row.height());
        return false;
    });
    return rect;
}

std::pair<qreal, qreal> ViewGeometry::rowsSpan(qsizetype from, qsizetype to) const
{
    qreal top = 0;
    qreal bottom = 0;
    bool found = false;
    forEachVisibleRow([&](const LayoutRow &row, qreal y) {
        const qsizetype start = row.start();
        if (start > to)
            return false;
        if (row.end() >= from) {
            if (!found)
                top = y;
            found = true;
            bottom = y + row.height();
        }
        return true;
    });
    // Both are still 0 when no row matched, which callers read as an empty span.
    return {top, bottom};
}

QRectF ViewGeometry::otherCaretRect(const TextNavigation::Place &place) const
{
    const qreal x = m_navigation.otherCaretX(place);
    // A negative x means that the caret is not split at this place.
    if (x < 0)
        return {};
    const QRectF caret = caretRect(place);
    if (caret.isEmpty())
        return {};
    // The lower half of the caret: one at y 40 with height 20 gives a top of 50 and a height of
    // 10.
    return QRectF(m_left + x, caret.center().y(), 1, caret.height() / 2);
}

QRectF ViewGeometry::characterRect(qsizetype position) const
{
    const qsizetype start = m_layout.rowAt(position).start();
    QRectF rect;
    forEachVisibleRow([&](const LayoutRow &row, qreal top) {
        if (row.start() != start)
            return true;
        // The cluster covers at least one unit and stops at the row's end. The inner max keeps the
        // upper bound from dropping below the lower one, which std::clamp requires.
        const qsizetype next =
            std::clamp(m_navigation.step(position, TextNavigation::Unit::Cluster, true),
                       position + 1, std::max(position + 1, row.end()));
        const TextNavigation::Box box = TextNavigation::clusterBox(row, position, next);
        rect =
            QRectF(m_left + box.left, top, std::max<qreal>(1, box.right - box.left), row.height());
        return false;
    });
    return rect;
}

QRectF ViewGeometry::preeditCaretRect(qsizetype position, const QString &preedit,
                                      int preeditCursor) const
{
    const LayoutRow row = m_layout.rowAt(position);
    const auto shown = m_layout.unitWithPreedit(position, preedit, preeditCursor);
    // An offset into the unit with the pre-edit text inserted: position 105 in a unit starting at
    // 100, with the cursor at 2, gives 7.
    const int at = int(position - row.unit->start) + preeditCursor;
    const QTextLine line = shown->layout.lineForTextPosition(at);
    QRectF rect;
    forEachVisibleRow([&](const LayoutRow &visible, qreal top) {
        // Matched by unit, not by row start, since the inserted text can wrap the unit differently
        // from the rows shown.
        if (visible.unit != row.unit)
            return true;
        // Any visible row of the unit gives the unit's top: a row drawn at 60 whose line y is 40
        // puts it at 20.
        const qreal origin = top - visible.line().y();
        rect = QRectF(m_left + line.cursorToX(at), origin + line.y(), 1, line.height());
        return false;
    });
    return rect;
}
