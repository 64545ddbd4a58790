// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/scrollmodel.h"

#include "engine/editsession.h"

#include <algorithm>
#include <cmath>

// Keeps the place of the view as the start of a row in m_top and moves it by walking the rows of
// the layout. The lowest top allowed is found by walking back from the last row; it is cached, so
// a change of height, text or layout has to clear m_endKnown before clamp() asks for it. Parts of
// a row that are not scrolled yet wait in two separate sums, one in rows and one in pixels. The
// scroll bar functions turn positions into estimated row counts, scaled to fit an int, and back
// again.
void ScrollModel::setHeight(qreal height)
{
    height = std::max<qreal>(1, height);
    if (height == m_height)
        return;
    m_height = height;
    m_endKnown = false;
    clamp();
}

void ScrollModel::forgetGathered()
{
    m_gathered = 0;
    m_gatheredPixels = 0;
}

void ScrollModel::setTop(qsizetype position)
{
    m_top = m_layout.rowAt(std::clamp<qsizetype>(position, 0, m_layout.text().size())).start();
    forgetGathered();
    clamp();
}

void ScrollModel::scrollRows(int rows)
{
    LayoutRow row = topRow();
    if (rows > 0) {
        // The end is asked for once, before the walk; no row starting at or after it is stepped
        // from, so the clamp below changes nothing in this direction.
        const qsizetype end = endTop();
        for (int i = 0; i < rows && row.start() < end; ++i) {
            const LayoutRow next = m_layout.nextRow(row);
            if (!next.isValid())
                break;
            row = next;
        }
    } else {
        // Zero rows also come here and move nothing. Going up needs no limit but the first row,
        // where previousRow() gives an invalid one.
        for (int i = 0; i < -rows; ++i) {
            const LayoutRow previous = m_layout.previousRow(row);
            if (!previous.isValid())
                break;
            row = previous;
        }
    }
    m_top = row.start();
    clamp();
}

void ScrollModel::scrollBy(double rows)
{
    // Whole rows of what has gathered, rounded towards nothing (less a rounding error), so that
    // as much back returns to the same row.
    m_gathered += rows;
    // Ten steps of 0.1 add up to 0.9999999999999999, which int() alone would cut to 0; the small
    // push in the direction of the sum makes it 1.
    const int whole = int(m_gathered + std::copysign(1e-6, m_gathered));
    if (whole == 0)
        return;
    m_gathered -= whole;
    scrollRows(whole);
    // At either end the remainder is dropped, so that a scroll the other way does not first have
    // to use it up.
    if (m_top == 0 || atEnd())
        m_gathered = 0;
}

void ScrollModel::scrollPixels(qreal dy)
{
    // Pixels gather as pixels, so that whole pixels back come out exact.
    m_gatheredPixels += dy;
    // The height is taken before scrolling, and the same one is subtracted below. With rows of 20
    // and 50 pixels gathered, two rows are scrolled and 10 pixels stay.
    const qreal rowHeight = std::max<qreal>(1, topRow().height());
    const int whole = int(m_gatheredPixels / rowHeight);
    if (whole == 0)
        return;
    m_gatheredPixels -= whole * rowHeight;
    scrollRows(whole);
    if (m_top == 0 || atEnd())
        m_gatheredPixels = 0;
}

void ScrollModel::ensureVisible(qsizetype position)
{
    const LayoutRow target =
        m_layout.rowAt(std::clamp<qsizetype>(position, 0, m_layout.text().size()));
    const qsizetype start = target.start();
    // A row above the view becomes the top as it is: it lies before the present top, so it needs
    // no clamp.
    if (start < m_top) {
        m_top = start;
        forgetGathered();
        return;
    }
    qreal y = 0;
    for (LayoutRow row = topRow(); row.isValid() && y < m_height; row = m_layout.nextRow(row)) {
        if (row.start() == start) {
            // The half pixel lets a row still count as shown when fractional heights add up to
            // slightly more than the view.
            if (y + row.height() <= m_height + 0.5)
                return;
            break;
        }
        y += row.height();
    }
    // The row goes to the bottom: the top is the highest row from which it is still shown.
    LayoutRow top = target;
    // With rows of 20 in a view of 100, the target and the four rows before it fit. A target
    // taller than the view has nothing above it that fits, so it becomes the top itself.
    qreal height = target.height();
    for (;;) {
        const LayoutRow previous = m_layout.previousRow(top);
        if (!previous.isValid() || height + previous.height() > m_height + 0.5)
            break;
        top = previous;
        height += top.height();
    }
    m_top = top.start();
    forgetGathered();
}

int ScrollModel::pageRows() const
{
    int rows = 0;
    qreal y = 0;
    for (LayoutRow row = topRow(); row.isValid(); row = m_layout.nextRow(row)) {
        y += row.height();
        if (y > m_height + 0.5)
            break;
        ++rows;
    }
    // Past the end the rows are counted at the line height.
    const qreal line = m_layout.lineHeight();
    // Only rows that ran out before the view was full leave space here. Three rows of 20 in a view
    // of 100 leave 40, two more lines at 20, and the page is 5 - 1 = 4 rows.
    if (y <= m_height && line > 0)
        rows += int((m_height - y) / line);
    return std::max(1, rows - 1);
}

qsizetype ScrollModel::endTop() const
{
    if (m_endKnown)
        return m_end;
    LayoutRow row = m_layout.lastRow();
    qreal height = row.height();
    for (;;) {
        const LayoutRow previous = m_layout.previousRow(row);
        if (!previous.isValid() || height + previous.height() > m_height + 0.5)
            break;
        row = previous;
        height += row.height();
    }
    m_end = row.start();
    m_endKnown = true;
    return m_end;
}

void ScrollModel::clamp()
{
    m_top = std::min(m_top, endTop());
}

void ScrollModel::textChanged(qsizetype position, qsizetype removed, qsizetype added)
{
    m_endKnown = false;
    m_top = EditSession::follow(m_top, position, removed, added);
    // The followed position may now lie inside a row, as the change can wrap the line differently,
    // while m_top has to be a row's start.
    m_top = m_layout.rowAt(std::clamp<qsizetype>(m_top, 0, m_layout.text().size())).start();
    clamp();
}

void ScrollModel::reset(qsizetype top)
{
    m_endKnown = false;
    forgetGathered();
    m_top = 0;
    setTop(top);
}

void ScrollModel::relayout()
{
    m_endKnown = false;
    m_top = m_layout.rowAt(std::clamp<qsizetype>(m_top, 0, m_layout.text().size())).start();
    clamp();
}

void ScrollModel::setLengthHint(qsizetype units)
{
    m_lengthHint = std::max<qsizetype>(units, 0);
}

double ScrollModel::hintedRows() const
{
    const qsizetype size = m_layout.text().size();
    if (m_lengthHint <= size || size == 0)
        return 0;
    // The rows so far are scaled by the units still to come: 50 rows for 1000 units and a hint of
    // 4000 give 50 * 3000 / 1000 = 150 more.
    return m_layout.estimatedRowsBefore(size) * double(m_lengthHint - size) / double(size);
}

double ScrollModel::barScale() const
{
    // A scroll bar holds an int; a text of more rows than it holds is shown at a smaller scale.
    const double rows = m_layout.estimatedRowsBefore(endTop()) + 1 + hintedRows();
    return rows > 1e9 ? 1e9 / rows : 1;
}

int ScrollModel::barMaximum() const
{
    const double hinted = hintedRows();
    if (endTop() == 0 && hinted == 0)
        return 0;
    const double rows = m_layout.estimatedRowsBefore(endTop()) + 1 + hinted;
    // At least 2, so that a value is left between 0, the very top, and the maximum, the very end.
    return std::max(2, int(std::ceil(rows * barScale())));
}

int ScrollModel::barValue() const
{
    if (m_top == 0 || endTop() == 0)
        return 0;
    const int maximum = barMaximum();
    // The end of a text still growing is not the end of the bar.
    if (atEnd() && hintedRows() == 0)
        return maximum;
    const double rows = m_layout.estimatedRowsBefore(m_top) * barScale();
    // The two outer values are kept for the exact top and end, since scrollToBarValue() takes them
    // literally; all other places are held between 1 and maximum - 1.
    return int(std::clamp<double>(std::round(rows), 1, std::max(1, maximum - 1)));
}

int ScrollModel::barPageStep() const
{
    return std::max(1, int(m_height / m_layout.lineHeight() * barScale()));
}

void ScrollModel::scrollToBarValue(int value)
{
    forgetGathered();
    if (value <= 0) {
        m_top = 0;
    } else if (value >= barMaximum()) {
        m_top = endTop();
    } else {
        // Dividing by the scale gives estimated rows again: at a scale of 0.25, value 100 stands
        // for row 400.
        m_top = m_layout.rowAt(m_layout.positionForEstimate(value / barScale())).start();
        clamp();
    }
}
