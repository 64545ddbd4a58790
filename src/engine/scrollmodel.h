// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/textlayoutcache.h"

// Where the view of a text stands, in rows: the top row (held as the document position it starts
// at, so the view never jumps however rough an estimate of the whole height is), how far it may
// go (the end: the top row from which the last rows fill the view), and the scroll bar's
// estimate of both. Every scroll moves whole rows; touchpad pixels are gathered until they make
// one. No widget: the view hands over its height and asks where to draw.
class ScrollModel {
public:
    explicit ScrollModel(const TextLayoutCache &layout) : m_layout(layout) {}

    // The height rows are shown in.
    void setHeight(qreal height);
    qreal height() const { return m_height; }

    qsizetype top() const { return m_top; }
    LayoutRow topRow() const { return m_layout.rowAt(m_top); }
    // The top row becomes the one holding position, as far as the end allows.
    void setTop(qsizetype position);
    void scrollRows(int rows);
    // Scrolls by the whole rows of what has gathered so far, in rows (a wheel's notches) or in
    // pixels (a touchpad's, at the top row's height); the rest waits for the next call.
    void scrollBy(double rows);
    void scrollPixels(qreal dy);
    // Scrolls as little as needed for the row holding position to be wholly shown.
    void ensureVisible(qsizetype position);
    // How many rows a page key moves: the rows wholly shown, less one, at least one.
    int pageRows() const;

    // The top row from which the last rows fill the view.
    qsizetype endTop() const;
    bool atEnd() const { return m_top >= endTop(); }

    // After a change of the text: the top stays on the same text, and one swallowed by the
    // change goes to where it happened.
    void textChanged(qsizetype position, qsizetype removed, qsizetype added);
    // After the text was replaced by another, or the rows were laid out anew (width, font).
    void reset(qsizetype top);
    void relayout();

    // What the whole text will be, in units, while the text is the beginning of a longer one
    // still being read: the scroll bar takes the rest as rows like those there are. At most the
    // text's own size, or 0, gives the text as it is.
    void setLengthHint(qsizetype units);
    qsizetype lengthHint() const { return m_lengthHint; }

    // The scroll bar: its range, the value for where the view stands, its page step, and where
    // a value dragged to puts the view.
    int barMaximum() const;
    int barValue() const;
    int barPageStep() const;
    void scrollToBarValue(int value);

    // The rows on screen from the top with the y of each row's top, until visit returns false.
    template <typename F> void forEachVisibleRow(qreal top, qreal bottom, F &&visit) const
    {
        qreal y = top;
        for (LayoutRow row = topRow(); row.isValid() && y < bottom; row = m_layout.nextRow(row)) {
            if (!visit(row, y))
                return;
            y += row.height();
        }
    }

private:
    void clamp();
    void forgetGathered();
    double barScale() const;
    // The rows the scroll bar counts beyond the text, for the rest of a longer one.
    double hintedRows() const;

    const TextLayoutCache &m_layout;
    qreal m_height = 1;
    qsizetype m_top = 0;
    double m_gathered = 0;
    qreal m_gatheredPixels = 0;
    qsizetype m_lengthHint = 0;
    mutable bool m_endKnown = false;
    mutable qsizetype m_end = 0;
};
