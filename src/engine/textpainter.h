// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFont>
#include <QPalette>
#include <QRect>
#include <QString>

class QPainter;
class ScrollModel;
class TextLayoutCache;
class TextNavigation;
class ViewGeometry;
struct LayoutUnit;

// Draws the rows on screen, with no widget of its own: the text, the selection (a selected line
// break as a space's width of highlight), the caret (a bar, or in overwrite mode the character
// it covers in inverted colours), an input method's pre-edit text at the caret, and where a
// drop would go.
class TextPainter {
public:
    struct Scene {
        qsizetype caret = 0;
        qsizetype selectionStart = 0;
        qsizetype selectionEnd = 0;
        // Where the caret is drawn; empty while it is hidden. At the edge of a run of the other
        // direction it is split, and the other part drawn too.
        QRect caretBox;
        QRect otherCaretBox;
        bool overwrite = false;
        QString preedit;
        int preeditCursor = 0;
        // Where a drop would go, or -1.
        qsizetype dropCaret = -1;
        QFont font;
        QPalette palette;
    };

    TextPainter(const TextLayoutCache &layout, const TextNavigation &navigation,
                const ScrollModel &scroll, const ViewGeometry &geometry);

    // Paints the rows from `top` down to `bottom` within clip.
    void paint(QPainter &painter, const QRectF &clip, qreal top, qreal bottom,
               const Scene &scene) const;

private:
    bool holdsCaret(const LayoutUnit &unit, qsizetype caret) const;
    void paintUnit(QPainter &painter, const LayoutUnit &unit, qreal y, const QRectF &clip,
                   const Scene &scene) const;

    const TextLayoutCache &m_layout;
    const TextNavigation &m_navigation;
    const ScrollModel &m_scroll;
    const ViewGeometry &m_geometry;
};
