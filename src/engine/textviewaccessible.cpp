// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/textviewaccessible.h"

#include "engine/accessibilityrelay.h"
#include "engine/editsession.h"
#include "engine/lineeditaccessible.h"
#include "engine/text.h"
#include "engine/textaccess.h"
#include "engine/textwindow.h"
#include "engine/wordbreaks.h"

#include <QFont>
#include <QLineEdit>
#include <QTextBoundaryFinder>
#include <QWidget>

#include <algorithm>
#include <climits>

namespace {

// How far around an offset words and sentences are looked for; longer ones are rare enough
// that cutting them beats copying a huge line on every caret move.
constexpr qsizetype kSegmentWindow = 4096;
// Characters need far less context than words, so at most 64 units either side are copied, plus
// one where an end would split a surrogate pair.
constexpr qsizetype kGraphemeWindow = 64;

// A half-open range of offsets. A start of -1 means there is no such unit, while equal ends from 0
// up are a valid empty one, such as the last line after a closing '\n'.
struct Unit {
    qsizetype start = -1;
    qsizetype end = -1;
    bool isValid() const { return start >= 0; }
};

using TextViewEvents::toOffset;

// Looks at the place where the finder stands now, so the finder has to be moved there before
// asking.
bool isItemEdge(const QTextBoundaryFinder &finder)
{
    return finder.boundaryReasons() &
           (QTextBoundaryFinder::StartOfItem | QTextBoundaryFinder::EndOfItem);
}

// The segment holding position (not a '\n'), found by the boundary finder on a window of the
// position's line. With itemsOnly, only the starts and ends of items count, so a run of spaces
// or punctuation between two words is one unit, as the stock Qt editors give it.
Unit segmentAt(const Text &text, QTextBoundaryFinder::BoundaryType type, qsizetype position,
               qsizetype radius, bool itemsOnly)
{
    const auto [from, to] = TextWindow::aroundInLine(text, position, radius);
    const QString window = text.mid(from, to - from);
    const qsizetype relative = position - from;
    if (type == QTextBoundaryFinder::Word && WordBreaks::needsDictionary(window)) {
        // The words a dictionary finds, as the view's word keys take them; the run of spaces
        // and punctuation between two words one unit.
        const std::vector<WordBreaks::Segment> segments = WordBreaks::segments(window);
        size_t at = 0;
        while (at + 1 < segments.size() && relative >= segments[at].end)
            ++at;
        if (segments.empty())
            return {position, position};
        size_t first = at;
        size_t last = at;
        if (!segments[at].word) {
            while (first > 0 && !segments[first - 1].word)
                --first;
            while (last + 1 < segments.size() && !segments[last + 1].word)
                ++last;
        }
        return {from + segments[first].start, from + segments[last].end};
    }
    QTextBoundaryFinder finder(type, window);
    const auto counts = [&](qsizetype at) {
        return at <= 0 || at >= window.size() || !itemsOnly || isItemEdge(finder);
    };

    finder.setPosition(relative);
    qsizetype start = relative;
    if (!finder.isAtBoundary() || !counts(start)) {
        do {
            start = finder.toPreviousBoundary();
        } while (start > 0 && !counts(start));
    }
    finder.setPosition(relative);
    qsizetype end = relative;
    do {
        end = finder.toNextBoundary();
    } while (end > 0 && !counts(end));
    if (end < 0)
        end = window.size();
    return {from + std::max<qsizetype>(start, 0), from + end};
}

// Takes the wrapped line from the view and clamps it so that start <= position <= end holds
// whatever the view answers.
Unit visualLineAt(const Text &text, const TextAccess &access, qsizetype position)
{
    const qsizetype size = text.size();
    auto [start, end] = access.accessVisualLine(position);
    start = std::clamp<qsizetype>(start, 0, position);
    end = std::clamp<qsizetype>(end, position, size);
    // The break belongs to the line it ends: in "ab\ncd" an answer of 0 to 2 becomes 0 to 3.
    // Without this, unitAfter() would go on from the '\n' and could find the same line again.
    if (end < size && text.at(end) == u'\n')
        ++end;
    return {start, end};
}

// The unit holding position, 0 <= position <= size.
Unit unitAt(const Text &text, const TextAccess &access, QAccessible::TextBoundaryType type,
            qsizetype position)
{
    const qsizetype size = text.size();
    switch (type) {
    case QAccessible::CharBoundary:
        // There is no character at the end of the text, but the place is valid, so the unit is
        // empty rather than missing.
        if (position == size)
            return {size, size};
        if (text.at(position) == u'\n')
            return {position, position + 1};
        return segmentAt(text, QTextBoundaryFinder::Grapheme, position, kGraphemeWindow, false);
    case QAccessible::WordBoundary:
    case QAccessible::SentenceBoundary:
        // In an empty text, or on the empty line after a last '\n', there is no word to read. This
        // has to be tested before the step back below, which would land on the '\n'.
        if (size == 0 || (position == size && text.at(size - 1) == u'\n'))
            return {position, position};
        // The caret after the last character reads the last unit.
        if (position == size)
            --position;
        // segmentAt() does not take a break, so a '\n' is a unit of its own.
        if (text.at(position) == u'\n')
            return {position, position + 1};
        return segmentAt(text,
                         type == QAccessible::WordBoundary ? QTextBoundaryFinder::Word
                                                           : QTextBoundaryFinder::Sentence,
                         position, kSegmentWindow, type == QAccessible::WordBoundary);
    case QAccessible::ParagraphBoundary: {
        // Ending at the next line's start takes the '\n' in, as visualLineAt() does.
        const qsizetype line = text.lineAt(position);
        return {text.lineStart(line), text.lineStart(line + 1)};
    }
    case QAccessible::LineBoundary:
        return visualLineAt(text, access, position);
    case QAccessible::NoBoundary:
        break;
    }
    // Without a boundary the unit is the whole text, which unitText() cuts later if it is too
    // long.
    return {0, size};
}

// Finds the unit at position first, then the one holding the character just before its start. For
// words in "ab, cd", offset 5 lies in 4 to 6, and looking at 3 gives 2 to 4.
Unit unitBefore(const Text &text, const TextAccess &access, QAccessible::TextBoundaryType type,
                qsizetype position)
{
    const Unit at = unitAt(text, access, type, position);
    if (at.start <= 0)
        return {};
    return unitAt(text, access, type, at.start - 1);
}

Unit unitAfter(const Text &text, const TextAccess &access, QAccessible::TextBoundaryType type,
               qsizetype position)
{
    const qsizetype size = text.size();
    const Unit at = unitAt(text, access, type, position);
    // The end is exclusive, so it is already the first offset of the following unit.
    if (at.end < size)
        return unitAt(text, access, type, at.end);
    // A text ending in a break has an empty last line after it.
    const bool lines = type == QAccessible::LineBoundary || type == QAccessible::ParagraphBoundary;
    // For "a\n", the paragraph at 0 is 0 to 2 and the one after it is the empty 2 to 2. Asked from
    // 2, at.start equals size, which keeps the empty line from being given as its own successor.
    if (lines && at.start < size && size > 0 && text.at(size - 1) == u'\n')
        return {size, size};
    return {};
}

// The text of a unit, cut to a window around `near` when the unit is too long to hand over.
QString unitText(const Text &text, Unit &unit, qsizetype near)
{
    constexpr qsizetype max = TextViewAccessible::kMaxTextLength;
    // The unit itself is narrowed, so that the offsets reported later match the text returned. The
    // window is centred on near but kept inside the unit: with a unit of 0 to 3000000 and near at
    // 2900000, it is 1951424 to 3000000. Rounding the start forward and the end back keeps it
    // within max.
    if (unit.end - unit.start > max) {
        const qsizetype from = TextWindow::wholeCharacters(
            text, std::clamp(near - max / 2, unit.start, unit.end - max), true);
        unit = {from, TextWindow::wholeCharacters(text, from + max, false)};
    }
    return text.mid(unit.start, unit.end - unit.start);
}

// A position of the text as a reader's offset, in characters.
int characterOffset(const Text &text, qsizetype position)
{
    return position < 0 ? -1 : toOffset(text.charactersBefore(position));
}

// A reader's offset (characters) as a position of the text; false outside [0, count].
bool positionOf(const Text &text, int offset, qsizetype *position)
{
    if (offset < 0 || offset > text.characterCount())
        return false;
    *position = text.positionOfCharacter(offset);
    return true;
}

QString answer(const Text &text, Unit unit, qsizetype near, int *startOffset, int *endOffset)
{
    QString result;
    if (unit.isValid())
        result = TextViewAccessible::readable(unitText(text, unit, near));
    else
        unit = {};
    if (startOffset)
        *startOffset = characterOffset(text, unit.start);
    if (endOffset)
        *endOffset = characterOffset(text, unit.end);
    return result;
}

// A range given by a reader in characters, as positions: a negative end means the end of the
// text.
bool normalizeRange(const Text &text, int startOffset, int endOffset, qsizetype *start,
                    qsizetype *end)
{
    const qsizetype count = text.characterCount();
    if (startOffset < 0 || startOffset > count)
        return false;
    const qsizetype last = endOffset < 0 ? count : std::min<qsizetype>(endOffset, count);
    if (last < startOffset)
        return false;
    *start = text.positionOfCharacter(startOffset);
    *end = text.positionOfCharacter(last);
    return true;
}

// What a reader inserts, without a half of a surrogate pair (which a reader's text cut short in
// UTF-16 units ends with), so that no broken character reaches the document.
QString wholeCharactersOf(const QString &text)
{
    QString result;
    result.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            result += c;
            result += text.at(++i);
        } else if (!c.isSurrogate()) {
            result += c;
        }
    }
    return result;
}

// Text attribute values escape the characters that separate them.
QString attributeValue(const QString &value)
{
    QString escaped;
    for (const QChar c : value) {
        // The backslash is escaped as well, so that one in the value is not taken for an escape:
        // "a,b" becomes "a\,b".
        if (c == u'\\' || c == u':' || c == u';' || c == u',' || c == u'=')
            escaped += u'\\';
        escaped += c;
    }
    return escaped;
}

} // namespace

TextViewAccessible::TextViewAccessible(QWidget *view)
    : QAccessibleWidget(view, QAccessible::EditableText)
{}

QString TextViewAccessible::readable(QString text)
{
    const auto nonCharacter = [](char32_t c) {
        return (c >= 0xFDD0 && c <= 0xFDEF) || (c & 0xFFFE) == 0xFFFE;
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (c == 0) {
            text[i] = QChar(0x2400);
        } else if (QChar::isHighSurrogate(c) && i + 1 < text.size() &&
                   text.at(i + 1).isLowSurrogate()) {
            if (nonCharacter(QChar::surrogateToUcs4(c, text.at(i + 1).unicode())))
                text.replace(i, 2, QChar(QChar::ReplacementCharacter));
            else
                ++i;
        } else if (QChar::isSurrogate(c) || nonCharacter(c)) {
            text[i] = QChar(QChar::ReplacementCharacter);
        }
    }
    return text;
}

// Looked up on every call rather than kept: once the view's own destructor has run only its
// widget part is left, and a late request must not call into the rest.
TextAccess *TextViewAccessible::access() const
{
    // Callers have to take null as an ordinary answer.
    return isValid() ? dynamic_cast<TextAccess *>(widget()) : nullptr;
}

QAccessible::State TextViewAccessible::state() const
{
    QAccessible::State state = QAccessibleWidget::state();
    if (const TextAccess *view = access()) {
        const bool readOnly = view->accessReadOnly();
        state.readOnly = readOnly;
        state.editable = !readOnly;
        state.multiLine = view->accessMultiLine();
        state.selectableText = true;
    }
    return state;
}

void *TextViewAccessible::interface_cast(QAccessible::InterfaceType type)
{
    // The caller gets a void pointer and turns it straight into the interface asked for. With
    // several base classes these lie at different addresses, so the cast to the right base has to
    // happen here.
    if (type == QAccessible::TextInterface)
        return static_cast<QAccessibleTextInterface *>(this);
    if (type == QAccessible::EditableTextInterface)
        return static_cast<QAccessibleEditableTextInterface *>(this);
    return QAccessibleWidget::interface_cast(type);
}

void TextViewAccessible::selection(int selectionIndex, int *startOffset, int *endOffset) const
{
    *startOffset = 0;
    *endOffset = 0;
    const TextAccess *view = access();
    if (!view || selectionIndex != 0)
        return;
    const qsizetype anchor = view->accessAnchor();
    const qsizetype cursor = view->accessCursor();
    if (anchor == cursor)
        return;
    const Text text = view->accessText();
    *startOffset = characterOffset(text, std::min(anchor, cursor));
    *endOffset = characterOffset(text, std::max(anchor, cursor));
}

int TextViewAccessible::selectionCount() const
{
    const TextAccess *view = access();
    return view && view->accessAnchor() != view->accessCursor() ? 1 : 0;
}

// The view holds one selection, so adding one replaces it.
void TextViewAccessible::addSelection(int startOffset, int endOffset)
{
    setSelection(0, startOffset, endOffset);
}

void TextViewAccessible::removeSelection(int selectionIndex)
{
    TextAccess *view = access();
    if (!view || selectionIndex != 0)
        return;
    // Collapses the selection onto the cursor, so the caret stays where it is and no text is
    // removed.
    const qsizetype cursor = view->accessCursor();
    view->accessSetSelection(cursor, cursor);
}

void TextViewAccessible::setSelection(int selectionIndex, int startOffset, int endOffset)
{
    TextAccess *view = access();
    if (!view || selectionIndex != 0)
        return;
    const Text text = view->accessText();
    view->accessSetSelection(text.positionOfCharacter(std::max(startOffset, 0)),
                             text.positionOfCharacter(std::max(endOffset, 0)));
}

int TextViewAccessible::cursorPosition() const
{
    const TextAccess *view = access();
    return view ? characterOffset(view->accessText(), view->accessCursor()) : 0;
}

void TextViewAccessible::setCursorPosition(int position)
{
    TextAccess *view = access();
    if (!view)
        return;
    const qsizetype at = view->accessText().positionOfCharacter(std::max(position, 0));
    view->accessSetSelection(at, at);
}

QString TextViewAccessible::text(int startOffset, int endOffset) const
{
    const TextAccess *view = access();
    if (!view)
        return {};
    const Text text = view->accessText();
    qsizetype start = 0;
    qsizetype end = 0;
    if (!normalizeRange(text, startOffset, endOffset, &start, &end))
        return {};
    const qsizetype last =
        TextWindow::wholeCharacters(text, std::min(end, start + kMaxTextLength), false);
    return readable(text.mid(start, last - start));
}

QString TextViewAccessible::textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                                             int *startOffset, int *endOffset) const
{
    const TextAccess *view = access();
    const Text text = view ? view->accessText() : Text();
    qsizetype position = 0;
    if (!view || !positionOf(text, offset, &position))
        return answer(text, {}, 0, startOffset, endOffset);
    const Unit unit = unitBefore(text, *view, boundaryType, position);
    return answer(text, unit, unit.end, startOffset, endOffset);
}

QString TextViewAccessible::textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                                            int *startOffset, int *endOffset) const
{
    const TextAccess *view = access();
    const Text text = view ? view->accessText() : Text();
    qsizetype position = 0;
    if (!view || !positionOf(text, offset, &position))
        return answer(text, {}, 0, startOffset, endOffset);
    const Unit unit = unitAfter(text, *view, boundaryType, position);
    return answer(text, unit, unit.start, startOffset, endOffset);
}

QString TextViewAccessible::textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                                         int *startOffset, int *endOffset) const
{
    const TextAccess *view = access();
    const Text text = view ? view->accessText() : Text();
    qsizetype position = 0;
    if (!view || !positionOf(text, offset, &position))
        return answer(text, {}, 0, startOffset, endOffset);
    return answer(text, unitAt(text, *view, boundaryType, position), position, startOffset,
                  endOffset);
}

int TextViewAccessible::characterCount() const
{
    const TextAccess *view = access();
    return view ? toOffset(view->accessText().characterCount()) : 0;
}

QRect TextViewAccessible::characterRect(int offset) const
{
    const TextAccess *view = access();
    qsizetype position = 0;
    if (!view || !positionOf(view->accessText(), offset, &position))
        return {};
    const QRect rect = view->accessCharacterRect(position);
    const QWidget *widget = view->accessWidget();
    if (rect.isEmpty() || !widget)
        return {};
    return rect.translated(widget->mapToGlobal(QPoint(0, 0)));
}

int TextViewAccessible::offsetAtPoint(const QPoint &point) const
{
    const TextAccess *view = access();
    const QWidget *widget = view ? view->accessWidget() : nullptr;
    if (!widget)
        return -1;
    const qsizetype position = view->accessPositionAt(widget->mapFromGlobal(point));
    return characterOffset(view->accessText(), position);
}

// The end first, so that the start is what stays in view when the range is taller than it.
void TextViewAccessible::scrollToSubstring(int startIndex, int endIndex)
{
    TextAccess *view = access();
    qsizetype start = 0;
    qsizetype end = 0;
    if (!view || !normalizeRange(view->accessText(), startIndex, endIndex, &start, &end))
        return;
    view->accessScrollTo(end);
    view->accessScrollTo(start);
}

// Plain text: one run with the view's font and its effects.
QString TextViewAccessible::attributes(int offset, int *startOffset, int *endOffset) const
{
    const TextAccess *view = access();
    const qsizetype count = view ? view->accessText().characterCount() : 0;
    if (!view || offset < 0 || offset > count) {
        *startOffset = -1;
        *endOffset = -1;
        return {};
    }
    *startOffset = 0;
    *endOffset = toOffset(count);
    const QFont font = widget()->font();
    QString result = QStringLiteral("font-family:%1;").arg(attributeValue(font.family()));
    if (font.pointSizeF() > 0)
        result += QStringLiteral("font-size:%1pt;").arg(font.pointSizeF());
    // The effects of the Tools menu, named as the accessibility layer names them; the weight as
    // a number, normal too (Qt's bridge drops the word "normal", and readers expect numbers).
    result += QStringLiteral("font-weight:%1;").arg(int(font.weight()));
    result += QStringLiteral("font-style:%1;")
                  .arg(font.style() == QFont::StyleItalic    ? QStringLiteral("italic")
                       : font.style() == QFont::StyleOblique ? QStringLiteral("oblique")
                                                             : QStringLiteral("normal"));
    if (font.underline())
        result += QStringLiteral("text-underline-style:solid;text-underline-type:single;");
    return result;
}

void TextViewAccessible::deleteText(int startOffset, int endOffset)
{
    replace(startOffset, endOffset, QString());
}

void TextViewAccessible::insertText(int offset, const QString &text)
{
    // An empty range at offset. A negative offset is refused as a start, so it does not come to
    // mean the end of the text.
    replace(offset, offset, text);
}

void TextViewAccessible::replaceText(int startOffset, int endOffset, const QString &text)
{
    replace(startOffset, endOffset, text);
}

void TextViewAccessible::replace(int startOffset, int endOffset, const QString &text)
{
    TextAccess *view = access();
    if (!view || view->accessReadOnly())
        return;
    qsizetype start = 0;
    qsizetype end = 0;
    if (!normalizeRange(view->accessText(), startOffset, endOffset, &start, &end))
        return;
    const QString inserted = wholeCharactersOf(text);
    if (start == end && inserted.isEmpty())
        return;
    view->accessReplace(start, end - start, inserted);
}

QAccessibleInterface *textViewAccessibleFactory(const QString &className, QObject *object)
{
    if (!object || !object->isWidgetType())
        return nullptr;
    auto *widget = static_cast<QWidget *>(object);
    if (className == QLatin1StringView("TextView"))
        return dynamic_cast<TextAccess *>(widget) ? new TextViewAccessible(widget) : nullptr;
    // Every line edit, instead of Qt's own interface, whose word and sentence queries at the end
    // of the text never return (Qt 6.4) and whose offsets are UTF-16 units.
    if (className == QLatin1StringView("QLineEdit"))
        return new LineEditAccessible(static_cast<QLineEdit *>(widget));
    // A window of the program's own that is a plain widget (the class hierarchy reached QWidget
    // without a more specific interface) and belongs to another window.
    if (className == QLatin1StringView("QWidget") && widget->isWindow() && widget->parentWidget() &&
        (widget->windowType() == Qt::Window || widget->windowType() == Qt::Dialog) &&
        !widget->windowTitle().isEmpty())
        return new QAccessibleWidget(widget, QAccessible::Dialog);
    return nullptr;
}

void installTextViewAccessibility()
{
    static const bool installed = [] {
        QAccessible::installFactory(textViewAccessibleFactory);
        AccessibilityRelay::install();
        return true;
    }();
    Q_UNUSED(installed);
}

namespace TextViewEvents {

namespace {
void (*eventObserver)(QAccessibleEvent *) = nullptr;
// What an event carries at most.
constexpr qsizetype EventTextLimit = 4096;

// The events are locals of the functions below, so an observer must be done with one when it
// returns.
void post(QAccessibleEvent *event)
{
    if (eventObserver)
        eventObserver(event);
    else
        QAccessible::updateAccessibility(event);
}
} // namespace

int toOffset(qsizetype value)
{
    // Values beyond an int stop at its end: 3000000000 becomes 2147483647, and anything below -1
    // becomes -1.
    return int(std::clamp<qsizetype>(value, -1, INT_MAX));
}

void setObserver(void (*observer)(QAccessibleEvent *))
{
    eventObserver = observer;
}

bool wanted()
{
    // An observer counts as a listener even while accessibility is off, so it gets its events
    // regardless.
    return eventObserver || QAccessible::isActive();
}

void postTextChange(QObject *view, const TextChange &change, const Text &now)
{
    if (!wanted())
        return;
    // The text before the change is the same in both.
    const int position = toOffset(now.charactersBefore(change.position));
    const auto cut = [](const Text &text, qsizetype from, qsizetype length) {
        const qsizetype end =
            TextWindow::wholeCharacters(text, from + std::min(length, EventTextLimit), false);
        return TextViewAccessible::readable(text.mid(from, end - from));
    };
    const QString removed =
        change.reload ? QString() : cut(change.before, change.position, change.removed);
    const QString added = cut(now, change.position, change.added);
    // A huge change is announced as an update with a bounded text rather than as an insertion
    // or removal whose text would be cut short.
    const bool huge = change.removed > EventTextLimit || change.added > EventTextLimit;
    if (huge || change.reload || (change.removed > 0 && change.added > 0)) {
        QAccessibleTextUpdateEvent event(view, position, removed, added);
        post(&event);
    } else if (change.added > 0) {
        QAccessibleTextInsertEvent event(view, position, added);
        post(&event);
    } else if (change.removed > 0) {
        QAccessibleTextRemoveEvent event(view, position, removed);
        post(&event);
    }
}

void postCaretChange(QObject *view, const Text &text, qsizetype selectionStart,
                     qsizetype selectionEnd, qsizetype caret, bool selectionMoved, bool caretMoved)
{
    if (!wanted())
        return;
    const int at = toOffset(text.charactersBefore(caret));
    if (selectionMoved) {
        QAccessibleTextSelectionEvent event(view, toOffset(text.charactersBefore(selectionStart)),
                                            toOffset(text.charactersBefore(selectionEnd)));
        event.setCursorPosition(at);
        post(&event);
    }
    if (caretMoved) {
        QAccessibleTextCursorEvent event(view, at);
        post(&event);
    }
}

void postAttributesChange(QObject *view)
{
    if (!wanted())
        return;
    QAccessibleEvent event(view, QAccessible::TextAttributeChanged);
    post(&event);
}

} // namespace TextViewEvents
