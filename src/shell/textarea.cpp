/*
 * Keeps a QPlainTextEdit behind a small set of text operations, so callers deal in plain strings
 * with '\n' breaks and in positions counted from 0. Edits work on a QTextCursor, which is a copy
 * of the box's own, and hand it back with setTextCursor so that the caret and selection on screen
 * follow. An event filter on the box and its viewport takes over pasting, undo by Alt+Backspace,
 * Shift+Enter, the middle button, the context menu and drops. Pastes from there go through paste,
 * replaceSelection and setSelText, while drop edits the document with a cursor of its own.
 */
#include "shell/textarea.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <memory>

namespace {
// QTextDocument separates blocks with U+2029; the document's text uses '\n'.
QString fromDocumentText(QString text)
{
    // One character replaces one, so an index into the returned string is also a position in the
    // document. setText relies on this when it turns string offsets into cursor positions.
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    return text;
}
} // namespace

// The box and this object are both children of parentWidget, which deletes them; m_edit is not
// deleted here.
TextArea::TextArea(QWidget *parentWidget)
    : QObject(parentWidget), m_edit(new QPlainTextEdit(parentWidget))
{
    m_edit->setObjectName(QStringLiteral("txtEdit"));
    m_edit->setAccessibleName(tr("Document"));
    m_edit->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m_edit->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    m_edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_edit->setFrameShape(QFrame::NoFrame);
    // Arial is found through its metric-compatible twin where the real one is not installed.
    QFont font(QStringLiteral("Arial"));
    font.setPointSizeF(9);
    m_edit->setFont(font);
    // Both filters are needed: key events arrive at the box, while mouse, context menu and drop
    // events normally arrive at its viewport.
    m_edit->installEventFilter(this);
    m_edit->viewport()->installEventFilter(this);
    connect(m_edit->document(), &QTextDocument::modificationChanged, this,
            &TextArea::modificationChanged);
    connect(m_edit->document(), &QTextDocument::contentsChange, this,
            [this](int position, int removed, int added) {
                Q_EMIT contentsChanged(position, removed, added);
            });
}

QString TextArea::text() const
{
    // toRawText, unlike toPlainText, keeps non-breaking spaces and other characters as they are.
    return fromDocumentText(m_edit->document()->toRawText());
}

void TextArea::setText(const QString &text)
{
    // Only the stretch between the common start and the common end is rewritten: re-inserting
    // every line of a large document takes many seconds, while comparing it takes milliseconds.
    // The result, and the single undo step, are the same as for replacing everything.
    const QString current = this->text();
    const qsizetype common = std::min(current.size(), text.size());
    const qsizetype prefix =
        std::mismatch(current.cbegin(), current.cbegin() + common, text.cbegin()).first -
        current.cbegin();
    // The backward comparison stops short of the common start, so the two stretches never overlap.
    // Going from "aa" to "aaa", prefix is 2 and leaves 0 characters to compare, so suffix is 0 and
    // one "a" is inserted at 2. Without that limit suffix would be 2 as well, and the selection
    // would end before it starts.
    const qsizetype suffix =
        std::mismatch(current.crbegin(), current.crbegin() + (common - prefix), text.crbegin())
            .first -
        current.crbegin();

    QTextCursor cursor(m_edit->document());
    cursor.beginEditBlock();
    cursor.setPosition(int(prefix));
    // From "abcd" to "abXd", prefix is 2 and suffix is 1, so positions 2 to 3 are selected and "X"
    // takes the place of "c". Equal texts give an empty selection and an empty middle, and nothing
    // changes.
    cursor.setPosition(int(current.size() - suffix), QTextCursor::KeepAnchor);
    const QString middle = text.mid(prefix, text.size() - prefix - suffix);
    if (middle.isEmpty())
        cursor.removeSelectedText();
    else
        cursor.insertText(middle);
    cursor.endEditBlock();
    cursor.setPosition(0);
    m_edit->setTextCursor(cursor);
}

void TextArea::loadText(const QString &text)
{
    m_edit->setPlainText(text);
    // Undo must not lead back into the previous document, and the flag is cleared after the text
    // is in, so that the loaded content counts as unchanged.
    m_edit->document()->clearUndoRedoStacks();
    m_edit->document()->setModified(false);
    QTextCursor cursor = m_edit->textCursor();
    cursor.setPosition(0);
    m_edit->setTextCursor(cursor);
}

qsizetype TextArea::length() const
{
    // characterCount includes the final paragraph separator, which is not part of the text:
    // "ab\nc" counts 5 and has length 4, and an empty document counts 1 and has length 0.
    return std::max(0, m_edit->document()->characterCount() - 1);
}

Text TextArea::content() const
{
    return Text(text());
}

// Goes through setText and so can be undone, whereas loadContent goes through loadText and drops
// the undo history.
void TextArea::setContent(const Text &text)
{
    setText(text.toString());
}

void TextArea::loadContent(const Text &text)
{
    loadText(text.toString());
}

qsizetype TextArea::selStart() const
{
    return m_edit->textCursor().selectionStart();
}

void TextArea::setSelStart(qsizetype start)
{
    QTextCursor cursor = m_edit->textCursor();
    // QTextCursor ignores a position outside the document and leaves the caret where it was;
    // clamping takes it to the nearest end instead.
    cursor.setPosition(int(std::clamp<qsizetype>(start, 0, length())));
    m_edit->setTextCursor(cursor);
}

qsizetype TextArea::selLength() const
{
    const QTextCursor cursor = m_edit->textCursor();
    return cursor.selectionEnd() - cursor.selectionStart();
}

// Keeps the start of the selection as the anchor and moves the other end. In a text of 10
// characters with the start at 7, a length of 5 is cut to 3; a negative length counts as 0 and
// leaves just a caret.
void TextArea::setSelLength(qsizetype length)
{
    QTextCursor cursor = m_edit->textCursor();
    const qsizetype start = cursor.selectionStart();
    cursor.setPosition(int(start));
    cursor.setPosition(
        int(std::clamp<qsizetype>(start + std::max<qsizetype>(0, length), start, this->length())),
        QTextCursor::KeepAnchor);
    m_edit->setTextCursor(cursor);
}

QString TextArea::selText() const
{
    // selectedText also marks paragraph breaks with U+2029, so it needs the same conversion as the
    // whole text.
    return fromDocumentText(m_edit->textCursor().selectedText());
}

void TextArea::setSelText(const QString &text)
{
    QTextCursor cursor = m_edit->textCursor();
    cursor.beginEditBlock();
    if (text.isEmpty())
        cursor.removeSelectedText();
    else
        cursor.insertText(text);
    cursor.endEditBlock();
    // The cursor now stands behind the inserted text with nothing selected; setting it gives the
    // box that caret.
    m_edit->setTextCursor(cursor);
}

QString TextArea::fontName() const
{
    // This is the family that was asked for, which may differ from the face the system
    // substitutes.
    return m_edit->font().family();
}

void TextArea::setFontName(const QString &family)
{
    QFont font = m_edit->font();
    font.setFamily(family);
    m_edit->setFont(font);
}

bool TextArea::fontBold() const
{
    return m_edit->font().bold();
}

void TextArea::setFontBold(bool on)
{
    setFontFlag([](QFont &font, bool value) { font.setBold(value); }, on);
}

bool TextArea::fontItalic() const
{
    return m_edit->font().italic();
}

void TextArea::setFontItalic(bool on)
{
    setFontFlag([](QFont &font, bool value) { font.setItalic(value); }, on);
}

bool TextArea::fontUnderline() const
{
    return m_edit->font().underline();
}

void TextArea::setFontUnderline(bool on)
{
    setFontFlag([](QFont &font, bool value) { font.setUnderline(value); }, on);
}

// Changes one attribute on a copy of the current font, so family, size and the other flags
// survive. The lambdas passed in capture nothing, which is what lets them convert to a plain
// function pointer.
void TextArea::setFontFlag(void (*apply)(QFont &, bool), bool on)
{
    QFont font = m_edit->font();
    apply(font, on);
    m_edit->setFont(font);
}

double TextArea::fontSize() const
{
    return m_edit->font().pointSizeF();
}

void TextArea::undo()
{
    m_edit->undo();
}

void TextArea::setFocus()
{
    // A widget receives keys only while its window is active, so the window is activated as well.
    m_edit->activateWindow();
    m_edit->setFocus(Qt::OtherFocusReason);
}

bool TextArea::isModified() const
{
    return m_edit->document()->isModified();
}

void TextArea::setModified(bool modified)
{
    m_edit->document()->setModified(modified);
}

QWidget *TextArea::widget() const
{
    return m_edit;
}

void TextArea::paste()
{
    // The stock box's own paste crashes on an emptied X clipboard; reading the text through the
    // clipboard object is safe, and no text simply replaces the selection by nothing.
    replaceSelection(QGuiApplication::clipboard()->text(QClipboard::Clipboard));
}

void TextArea::replaceSelection(const QString &text)
{
    setSelText(text);
    m_edit->ensureCursorVisible();
}

// Inserts the dropped text at the drop point, as one undo step even when it also removes the
// dragged selection. A drop without MIME data counts as empty text.
void TextArea::drop(QObject *receiver, QDropEvent *event)
{
    const QString text = event->mimeData() ? event->mimeData()->text() : QString();
    QPoint point = event->position().toPoint();
    // The event's position is relative to the widget that received it, but cursorForPosition
    // expects viewport coordinates.
    if (receiver != m_edit->viewport())
        point = m_edit->viewport()->mapFrom(m_edit, point);
    qsizetype at = m_edit->cursorForPosition(point).position();
    QTextCursor cursor = m_edit->textCursor();
    cursor.beginEditBlock();
    // A selection dragged within the box moves: the dragging side leaves the removal to the
    // target when the target is the box itself.
    if (event->source() == m_edit && event->dropAction() == Qt::MoveAction &&
        cursor.hasSelection()) {
        const qsizetype start = cursor.selectionStart();
        const qsizetype end = cursor.selectionEnd();
        // Dropped on itself, edges included, the selection would end up where it was, so the drop
        // is refused. The edit block has to be closed on this way out too.
        if (at >= start && at <= end) {
            cursor.endEditBlock();
            event->ignore();
            return;
        }
        cursor.removeSelectedText();
        // Removing the selection shifts everything behind it to the left. With 2 to 5 selected and
        // a drop at 9, the text goes in at 6.
        if (at > end)
            at -= end - start;
    }
    cursor.setPosition(int(std::clamp<qsizetype>(at, 0, length())));
    cursor.insertText(text);
    cursor.endEditBlock();
    m_edit->setTextCursor(cursor);
    m_edit->setFocus(Qt::MouseFocusReason);
    event->acceptProposedAction();
}

bool TextArea::eventFilter(QObject *watched, QEvent *event)
{
    // Each key handled here arrives first as ShortcutOverride, where accepting it makes Qt deliver
    // it as a KeyPress instead of firing a shortcut on the same keys. The action waits for the
    // KeyPress, so it runs once; returning true then keeps the box from handling the key as well.
    if (watched == m_edit &&
        (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride)) {
        auto *key = static_cast<QKeyEvent *>(event);
        const bool press = event->type() == QEvent::KeyPress;
        // Alt+Backspace is the classic undo key of text boxes; Qt binds it to undo only on
        // Windows.
        if (key->key() == Qt::Key_Backspace && key->modifiers() == Qt::AltModifier) {
            if (press)
                m_edit->undo();
            event->accept();
            return press;
        }
        if (key->matches(QKeySequence::Paste)) {
            if (press)
                paste();
            event->accept();
            return press;
        }
        // The stock box breaks a line with U+2028 on Shift+Enter; the document's only break is
        // '\n', which a file in a one-byte encoding can hold.
        if (key->matches(QKeySequence::InsertLineSeparator)) {
            if (press)
                replaceSelection(QStringLiteral("\n"));
            event->accept();
            return press;
        }
    }
    // A drop reaches the box itself where its viewport takes none.
    if (watched == m_edit && event->type() == QEvent::Drop) {
        drop(watched, static_cast<QDropEvent *>(event));
        return true;
    }
    if (watched == m_edit->viewport()) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
            // The middle button pastes on release, from the clipboard and at the caret or
            // selection, not under the pointer. Press and double-click just set the focus, and all
            // three are kept from the box so that its own middle-button handling does not run too.
            if (static_cast<QMouseEvent *>(event)->button() == Qt::MiddleButton) {
                if (event->type() == QEvent::MouseButtonRelease)
                    paste();
                else
                    m_edit->setFocus(Qt::MouseFocusReason);
                return true;
            }
            break;
        case QEvent::ContextMenu: {
            const auto *request = static_cast<QContextMenuEvent *>(event);
            // The caller owns the menu Qt creates; exec blocks until it closes, and the pointer
            // then deletes it.
            std::unique_ptr<QMenu> menu(m_edit->createStandardContextMenu(request->pos()));
            if (auto *pasteAction = menu->findChild<QAction *>(QStringLiteral("edit-paste"))) {
                // Cuts the action off from the box's own paste before connecting it to this
                // class's, otherwise both would run. It is enabled even when the clipboard holds
                // no text, since pasting then still removes the selection.
                pasteAction->disconnect();
                pasteAction->setEnabled(true);
                connect(pasteAction, &QAction::triggered, this, &TextArea::paste);
            }
            menu->exec(request->globalPos());
            return true;
        }
        case QEvent::Drop:
            drop(watched, static_cast<QDropEvent *>(event));
            return true;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}
