// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/lineeditaccessible.h"

#include "engine/textaccess.h"

#include <QLineEdit>
#include <QPointer>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

// The line edit through TextAccess, in its own (UTF-16) positions.
class LineEditAccessible::Adapter : public TextAccess {
public:
    explicit Adapter(QLineEdit *edit) : m_edit(edit) {}

    QLineEdit *edit() const { return m_edit; }

    QWidget *accessWidget() const override { return m_edit; }
    Text accessText() const override { return Text(contents()); }
    qsizetype accessCursor() const override { return m_edit->cursorPosition(); }
    // The anchor is worked out as the end of the selection where the cursor is not: with 2 to 5
    // selected and the cursor at 2, it is 5. With nothing selected it is the cursor itself.
    qsizetype accessAnchor() const override
    {
        const int cursor = m_edit->cursorPosition();
        if (!m_edit->hasSelectedText())
            return cursor;
        const int start = m_edit->selectionStart();
        const int end = m_edit->selectionEnd();
        return cursor == start ? end : start;
    }
    void accessSetSelection(qsizetype anchor, qsizetype cursor) override
    {
        const qsizetype size = contents().size();
        anchor = std::clamp<qsizetype>(anchor, 0, size);
        cursor = std::clamp<qsizetype>(cursor, 0, size);
        // setSelection() leaves the cursor at start plus length, so a negative length selects
        // backwards: anchor 5 and cursor 2 become setSelection(5, -3).
        if (anchor == cursor)
            m_edit->setCursorPosition(int(cursor));
        else
            m_edit->setSelection(int(anchor), int(cursor - anchor));
    }
    // Lays the text out afresh on each call and moves the result to where the widget draws it. A
    // position outside the text, its end included, has an empty rectangle.
    QRect accessCharacterRect(qsizetype position) const override
    {
        const QString text = contents();
        if (position < 0 || position >= text.size())
            return {};
        QTextLayout layout(text, m_edit->font());
        const QTextLine line = layOut(layout);
        // The next cursor position may lie more than one unit on, as after a surrogate pair, so
        // the rectangle covers the whole character.
        const int next = layout.nextCursorPosition(int(position));
        const qreal a = line.cursorToX(int(position));
        const qreal b = line.cursorToX(next);
        const QRect caret = caretRect();
        const qreal shift = this->shift(line, caret);
        // In right-to-left text the next position lies to the left, hence min and max.
        // QRect::bottom() is the last row inside the rectangle, hence the + 1.
        return QRectF(QPointF(std::min(a, b) + shift, caret.top()),
                      QPointF(std::max(a, b) + shift, caret.bottom() + 1))
            .toAlignedRect();
    }
    // The reverse of accessCharacterRect(): the shift is taken off the point before the layout is
    // asked. CursorOnCharacter picks the character under the point, not the nearest gap between
    // two; a point outside the widget gives -1.
    qsizetype accessPositionAt(const QPoint &point) const override
    {
        if (!m_edit->rect().contains(point))
            return -1;
        QTextLayout layout(contents(), m_edit->font());
        const QTextLine line = layOut(layout);
        return line.xToCursor(point.x() - shift(line, caretRect()), QTextLine::CursorOnCharacter);
    }
    std::pair<qsizetype, qsizetype> accessVisualLine(qsizetype) const override
    {
        return {0, contents().size()};
    }
    // A line edit scrolls only to its caret, and a reader's scrolling must not move that.
    void accessScrollTo(qsizetype) override {}
    void accessReplace(qsizetype position, qsizetype length, const QString &text) override
    {
        // insert() replaces whatever is selected, so the range is selected first. For a plain
        // insertion an old selection has to be dropped, or it would be overwritten.
        if (length > 0) {
            m_edit->setSelection(int(position), int(length));
        } else {
            m_edit->deselect();
            m_edit->setCursorPosition(int(position));
        }
        m_edit->insert(text);
    }
    bool accessReadOnly() const override { return m_edit->isReadOnly(); }
    bool accessMultiLine() const override { return false; }

private:
    // The text as it stands: the characters themselves (a NUL shows as a space, but is one), or
    // what is shown where that differs in length or order (a password, an input mask).
    QString contents() const
    {
        return m_edit->echoMode() == QLineEdit::Normal && m_edit->inputMask().isEmpty()
                   ? m_edit->text()
                   : m_edit->displayText();
    }
    // The caller owns the layout and must keep it alive while it uses the line, since a QTextLine
    // only refers to its layout. With no wrapping, the one line created holds the whole text.
    QTextLine layOut(QTextLayout &layout) const
    {
        QTextOption option;
        option.setTextDirection(m_edit->layoutDirection());
        option.setFlags(QTextOption::IncludeTrailingSpaces);
        option.setWrapMode(QTextOption::NoWrap);
        layout.setTextOption(option);
        layout.beginLayout();
        QTextLine line = layout.createLine();
        line.setLineWidth(m_edit->width());
        layout.endLayout();
        return line;
    }
    QRect caretRect() const { return m_edit->inputMethodQuery(Qt::ImCursorRectangle).toRect(); }
    // Where the line edit draws its text, which it scrolls privately: its caret is drawn around
    // where the layout puts the caret's position.
    qreal shift(const QTextLine &line, const QRect &caret) const
    {
        // A caret rectangle at 40, 2 wide, has its middle at 41; where the layout puts the cursor
        // at 30, the shift is 11, and a character laid out from 30 to 38 is drawn from 41 to 49.
        return caret.left() + caret.width() / 2.0 - line.cursorToX(m_edit->cursorPosition());
    }

    // Turns null when the line edit is destroyed. The overrides above use it unchecked, so
    // access() tests it before handing the adapter out.
    QPointer<QLineEdit> m_edit;
};

LineEditAccessible::LineEditAccessible(QLineEdit *edit)
    : TextViewAccessible(edit), m_adapter(std::make_unique<Adapter>(edit))
{}

// Defined here because unique_ptr needs the complete Adapter to delete it, and the header only
// declares that class.
LineEditAccessible::~LineEditAccessible() = default;

TextAccess *LineEditAccessible::access() const
{
    return isValid() && m_adapter->edit() ? m_adapter.get() : nullptr;
}

QAccessible::State LineEditAccessible::state() const
{
    QAccessible::State state = TextViewAccessible::state();
    if (const QLineEdit *edit = m_adapter->edit())
        state.passwordEdit = edit->echoMode() != QLineEdit::Normal;
    return state;
}

QString LineEditAccessible::text(QAccessible::Text t) const
{
    const QLineEdit *edit = m_adapter->edit();
    // In password mode displayText() holds the mask characters, so what was typed is not read out.
    if (t == QAccessible::Value && edit)
        return readable(edit->echoMode() == QLineEdit::Normal ? edit->text() : edit->displayText());
    return QAccessibleWidget::text(t);
}

void LineEditAccessible::setText(QAccessible::Text t, const QString &text)
{
    QLineEdit *edit = m_adapter->edit();
    // QLineEdit::setText() works on a read-only edit as well, so the check has to be made here. It
    // also clears the line edit's undo history.
    if (t == QAccessible::Value && edit && !edit->isReadOnly()) {
        edit->setText(text);
        return;
    }
    QAccessibleWidget::setText(t, text);
}
