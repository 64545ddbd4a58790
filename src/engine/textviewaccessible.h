// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QAccessibleWidget>

class QAccessibleEvent;
class QObject;
class QString;
class QWidget;
class Text;
class TextAccess;
struct TextChange;

// What a screen reader sees of the text view (and of the program's line edits): an editable
// text reached only through TextAccess, so it never needs the whole document as one string.
//
// Offsets and lengths are in characters (code points), as AT-SPI counts them, both in what is
// asked and in what is answered; the view's UTF-16 positions never reach a reader, and nothing a
// reader asks for splits a character (nor inserts half of one). Text handed over carries every
// character a D-Bus string can carry as it is, and the others as a visible stand-in of the same
// length (readable()), so that the offsets of what follows stay right.
//
// For textAtOffset/Before/After the unit at an offset is
// the one holding the character at that offset; at the end of the text it is the last unit (for
// characters: an empty one at the end). Before/after are the neighbouring units; where there is
// none, or the offset lies outside the text, the text is empty and both offsets are -1. Line and
// paragraph units include their '\n', so that units follow each other without gaps; a text ending
// in '\n' has an empty last line. Words and sentences are looked for within the paragraph, in a
// window of a few thousand units around the offset, so a longer one in a huge line is cut at the
// window's edge. No unit handed over is longer than kMaxTextLength: a longer one (NoBoundary on a
// huge document, a huge line) is cut to a window around the offset, and text() gives at most that
// many units from its start. A negative end offset given to text(), deleteText() or
// replaceText() means the end of the text.
class TextViewAccessible : public QAccessibleWidget,
                           public QAccessibleTextInterface,
                           public QAccessibleEditableTextInterface {
public:
    static constexpr qsizetype kMaxTextLength = qsizetype(1) << 20;

    // The widget must implement TextAccess (or a subclass supplies one, access()).
    explicit TextViewAccessible(QWidget *view);

    // The text as a reader is given it: NUL as U+2400 (a D-Bus string ends at a NUL), a lone
    // half of a surrogate pair and the noncharacters (which D-Bus refuses) as U+FFFD.
    static QString readable(QString text);

    QAccessible::State state() const override;
    void *interface_cast(QAccessible::InterfaceType type) override;
    // The widget's name and description, beside the text interface's text(start, end).
    using QAccessibleWidget::text;

    // QAccessibleTextInterface
    void selection(int selectionIndex, int *startOffset, int *endOffset) const override;
    int selectionCount() const override;
    void addSelection(int startOffset, int endOffset) override;
    void removeSelection(int selectionIndex) override;
    void setSelection(int selectionIndex, int startOffset, int endOffset) override;
    int cursorPosition() const override;
    void setCursorPosition(int position) override;
    QString text(int startOffset, int endOffset) const override;
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                             int *startOffset, int *endOffset) const override;
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                            int *startOffset, int *endOffset) const override;
    QString textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType, int *startOffset,
                         int *endOffset) const override;
    int characterCount() const override;
    QRect characterRect(int offset) const override;
    int offsetAtPoint(const QPoint &point) const override;
    void scrollToSubstring(int startIndex, int endIndex) override;
    QString attributes(int offset, int *startOffset, int *endOffset) const override;

    // QAccessibleEditableTextInterface
    void deleteText(int startOffset, int endOffset) override;
    void insertText(int offset, const QString &text) override;
    void replaceText(int startOffset, int endOffset, const QString &text) override;

protected:
    // The text the interface reads and edits; null once the widget is going.
    virtual TextAccess *access() const;

private:
    void replace(int startOffset, int endOffset, const QString &text);
};

// The program's own accessible interfaces: the text view's (class TextView), the line edits'
// (LineEditAccessible), and a dialog's role for the program's windows that are plain widgets
// owned by another window (Find, Replace, System Info), which would otherwise read as fillers.
QAccessibleInterface *textViewAccessibleFactory(const QString &className, QObject *object);
// Installs the factory and the event relay (AccessibilityRelay); later calls do nothing.
void installTextViewAccessibility();

// The events a text view posts to screen readers. What they carry is bounded, so that no event
// copies a large part of the document.
namespace TextViewEvents {

// Takes the events instead of Qt's accessibility layer (for tests); nullptr gives them back.
void setObserver(void (*observer)(QAccessibleEvent *));
// Whether anyone listens, so that a view builds no event for nobody.
bool wanted();
// A change of the text: an insertion, a removal, or an update for both or for a huge one.
void postTextChange(QObject *view, const TextChange &change, const Text &now);
// A move of the caret, or of the selection with it: the selection's event when the selection
// changed, and the caret's whenever the caret moved. Positions are the text's.
void postCaretChange(QObject *view, const Text &text, qsizetype selectionStart,
                     qsizetype selectionEnd, qsizetype caret, bool selectionMoved, bool caretMoved);
// The font or its effects changed: every character's attributes with them.
void postAttributesChange(QObject *view);
// A qsizetype offset as the accessibility layer's int, -1 staying -1.
int toOffset(qsizetype value);

} // namespace TextViewEvents
