// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/text.h"

#include <QRect>

#include <utility>

class QWidget;

// What the accessibility layer needs of an editable text: the text, the caret and selection,
// where characters are drawn, and editing, all in the text's own (UTF-16) positions. The view
// implements it, and an adapter over each line edit; screen readers reach them only through it.
class TextAccess {
public:
    virtual ~TextAccess() = default;

    virtual QWidget *accessWidget() const = 0;
    virtual Text accessText() const = 0;

    // The caret, and the other end of the selection (equal to the caret when nothing is selected).
    virtual qsizetype accessCursor() const = 0;
    virtual qsizetype accessAnchor() const = 0;
    // Selects from anchor to cursor (clamped), puts the caret at cursor and shows it.
    virtual void accessSetSelection(qsizetype anchor, qsizetype cursor) = 0;

    // The rectangle of the character at position, in the widget's coordinates; empty when the
    // position is not laid out (off screen).
    virtual QRect accessCharacterRect(qsizetype position) const = 0;
    // The position nearest to a point in the widget's coordinates, or -1 outside the text.
    virtual qsizetype accessPositionAt(const QPoint &point) const = 0;
    // The start and end (exclusive, before any break) of the visual line holding position.
    virtual std::pair<qsizetype, qsizetype> accessVisualLine(qsizetype position) const = 0;
    virtual void accessScrollTo(qsizetype position) = 0;

    // Replaces a range as one undo step; the caret goes after the inserted text.
    virtual void accessReplace(qsizetype position, qsizetype length, const QString &text) = 0;
    virtual bool accessReadOnly() const = 0;
    // Whether the text may hold line breaks (a document), or is a single line (a text box).
    virtual bool accessMultiLine() const { return true; }
};
