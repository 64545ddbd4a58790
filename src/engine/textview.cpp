#include "engine/textview.h"

#include "engine/linebreaks.h"
#include "engine/textviewaccessible.h"
#include "platform/qtclipboard.h"

#include <QAccessible>
#include <QApplication>
#include <QDrag>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QInputMethod>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QStyleHints>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <climits>
#include <cmath>

namespace {
constexpr qreal SideMargin = 4;
// What accessibility events and input-method queries carry at most, so that no event copies a
// large part of the document.
constexpr qsizetype EventTextLimit = 4096;
constexpr qsizetype SurroundingLimit = 1024;
// The X11 primary selection is not offered for selections beyond this many units.
constexpr qsizetype PrimarySelectionLimit = qsizetype(32) << 20;

int toInt(qsizetype value)
{
    return int(std::clamp<qsizetype>(value, INT_MIN, INT_MAX));
}

Clipboard &systemClipboard()
{
    static QtClipboard clipboard;
    return clipboard;
}

TextView::AccessibilityObserver accessibilityObserver = nullptr;

bool accessibilityWanted()
{
    return accessibilityObserver || QAccessible::isActive();
}

void postAccessible(QAccessibleEvent *event)
{
    if (accessibilityObserver)
        accessibilityObserver(event);
    else
        QAccessible::updateAccessibility(event);
}

bool isTypedText(const QString &text)
{
    if (text.isEmpty())
        return false;
    for (QChar c : text) {
        if (c.category() == QChar::Other_Control || c == QChar(0x7f))
            return false;
    }
    return true;
}
} // namespace

TextView::TextView(QWidget *parent) : QAbstractScrollArea(parent), m_clipboard(&systemClipboard())
{
    // Before anything can ask for this widget's accessible interface.
    installTextViewAccessibility();
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    setInputMethodHints(Qt::ImhMultiLine);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    viewport()->setAcceptDrops(true);
    m_layout.setPaintDevice(viewport());
    m_layout.setFont(font());
    m_layout.setText(m_text);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &TextView::scrollBarMoved);
    connect(verticalScrollBar(), &QScrollBar::actionTriggered, this, &TextView::scrollBarAction);
    connect(verticalScrollBar(), &QScrollBar::sliderReleased, this, &TextView::updateScrollBar);
    updateWidth();
}

TextView::~TextView() = default;

void TextView::setClipboard(Clipboard &clipboard)
{
    m_clipboard = &clipboard;
}

void TextView::setAccessibilityObserver(AccessibilityObserver observer)
{
    accessibilityObserver = observer;
}

// --- Text and edits ---------------------------------------------------------------------------

void TextView::loadText(const Text &text)
{
    const bool wasModified = isModified();
    const qsizetype removed = m_text.size();
    m_history.clear();
    m_text = text;
    m_layout.setText(m_text);
    m_layout.clear();
    ++m_revision;
    m_endKnown = false;
    m_topPosition = 0;
    m_topOffset = 0;
    m_preedit.clear();
    const qsizetype oldCaret = m_caret;
    const qsizetype oldAnchor = m_anchor;
    m_caret = m_anchor = 0;
    m_desiredX = -1;
    updateScrollBar();
    viewport()->update();
    Q_EMIT contentsChanged(0, removed, m_text.size());
    if (accessibilityWanted()) {
        QAccessibleTextUpdateEvent event(this, 0, QString(), m_text.mid(0, EventTextLimit));
        postAccessible(&event);
    }
    caretChanged(oldCaret, oldAnchor);
    emitModification(wasModified);
}

void TextView::replaceText(const Text &text, qsizetype position, qsizetype removed, qsizetype added)
{
    if (removed == 0 && added == 0) {
        setCaret(0, 0);
        ensureVisible(0);
        return;
    }
    const bool wasModified = isModified();
    EditHistory::Step step;
    step.before = m_text;
    step.after = text;
    step.position = position;
    step.removed = removed;
    step.added = added;
    step.caretBefore = m_caret;
    step.anchorBefore = m_anchor;
    step.caretAfter = 0;
    m_history.record(step);
    setDocument(text, position, removed, added);
    setCaret(0, 0);
    ensureVisible(0);
    emitModification(wasModified);
}

void TextView::replaceRange(qsizetype position, qsizetype length, QStringView inserted)
{
    position = std::clamp<qsizetype>(position, 0, m_text.size());
    length = std::clamp<qsizetype>(length, 0, m_text.size() - position);
    apply(position, length, inserted.toString(), EditHistory::Kind::Command);
}

void TextView::apply(qsizetype position, qsizetype removed, const QString &text,
                     EditHistory::Kind kind, qsizetype restoreCaret)
{
    position = std::clamp<qsizetype>(position, 0, m_text.size());
    removed = std::clamp<qsizetype>(removed, 0, m_text.size() - position);
    const QString inserted = LineBreaks::toLineFeeds(text);
    if (removed == 0 && inserted.isEmpty())
        return;
    const qsizetype caretAfter = position + inserted.size();
    const bool wasModified = isModified();
    EditHistory::Step step;
    step.before = m_text;
    step.after = m_text.replaced(position, removed, inserted);
    step.position = position;
    step.removed = removed;
    step.added = inserted.size();
    step.caretBefore = restoreCaret >= 0 ? restoreCaret : m_caret;
    step.anchorBefore = restoreCaret >= 0 ? restoreCaret : m_anchor;
    step.caretAfter = caretAfter;
    step.kind = kind;
    const Text after = step.after;
    m_history.record(std::move(step));
    setDocument(after, position, removed, inserted.size());
    setCaret(caretAfter, caretAfter);
    ensureVisible(m_caret);
    emitModification(wasModified);
}

void TextView::setDocument(const Text &text, qsizetype position, qsizetype removed, qsizetype added)
{
    const Text before = m_text;
    const qsizetype line = before.lineAt(position);
    const bool linesKept =
        before.lineAt(position + removed) == line && text.lineAt(position + added) == line;
    m_text = text;
    m_layout.setText(m_text);
    if (linesKept)
        m_layout.lineEdited(line, added - removed);
    else
        m_layout.clear();
    ++m_revision;
    m_endKnown = false;

    // The top row stays on the same text; an edit that swallows it leaves the view at the edit.
    if (m_topPosition > position) {
        if (m_topPosition >= position + removed)
            m_topPosition += added - removed;
        else
            m_topPosition = position;
    }
    const auto follow = [&](qsizetype &at) {
        if (at > position)
            at = at >= position + removed ? at + added - removed : position;
        at = std::clamp<qsizetype>(at, 0, m_text.size());
    };
    const qsizetype oldCaret = m_caret;
    const qsizetype oldAnchor = m_anchor;
    follow(m_caret);
    follow(m_anchor);
    m_topPosition = std::clamp<qsizetype>(m_topPosition, 0, m_text.size());
    const LayoutRow top = m_layout.rowAt(m_topPosition);
    m_topPosition = top.start();
    m_topOffset = std::min(m_topOffset, std::max<qreal>(0, top.height() - 1));
    clampTop();
    updateScrollBar();
    viewport()->update();
    Q_EMIT contentsChanged(position, removed, added);
    postAccessibilityEdit(position, removed, added, before);
    caretChanged(oldCaret, oldAnchor);
}

void TextView::postAccessibilityEdit(qsizetype position, qsizetype removed, qsizetype added,
                                     const Text &before)
{
    if (!accessibilityWanted())
        return;
    // A huge change is announced as an update with a bounded text rather than as an insertion
    // or removal whose text would be cut short.
    const bool huge = removed > EventTextLimit || added > EventTextLimit;
    if (huge || (removed > 0 && added > 0)) {
        QAccessibleTextUpdateEvent event(this, toInt(position),
                                         before.mid(position, std::min(removed, EventTextLimit)),
                                         m_text.mid(position, std::min(added, EventTextLimit)));
        postAccessible(&event);
    } else if (added > 0) {
        QAccessibleTextInsertEvent event(this, toInt(position),
                                         m_text.mid(position, std::min(added, EventTextLimit)));
        postAccessible(&event);
    } else if (removed > 0) {
        QAccessibleTextRemoveEvent event(this, toInt(position),
                                         before.mid(position, std::min(removed, EventTextLimit)));
        postAccessible(&event);
    }
}

void TextView::emitModification(bool wasModified)
{
    if (isModified() != wasModified)
        Q_EMIT modificationChanged(isModified());
}

bool TextView::isModified() const
{
    return !m_history.isClean();
}

void TextView::setModified(bool modified)
{
    const bool wasModified = isModified();
    if (modified)
        m_history.markDirty();
    else
        m_history.markClean();
    emitModification(wasModified);
}

void TextView::clearHistory()
{
    const bool modified = isModified();
    m_history.clear();
    if (modified)
        m_history.markDirty();
}

void TextView::applyStep(const EditHistory::Step &step, bool forward, bool wasModified)
{
    if (forward) {
        setDocument(step.after, step.position, step.removed, step.added);
        setCaret(step.caretAfter, step.caretAfter);
    } else {
        setDocument(step.before, step.position, step.added, step.removed);
        setCaret(step.caretBefore, step.anchorBefore);
    }
    ensureVisible(m_caret);
    emitModification(wasModified);
}

void TextView::undo()
{
    const bool wasModified = isModified();
    if (const EditHistory::Step *step = m_history.undo())
        applyStep(*step, false, wasModified);
}

void TextView::redo()
{
    const bool wasModified = isModified();
    if (const EditHistory::Step *step = m_history.redo())
        applyStep(*step, true, wasModified);
}

QString TextView::selectedText() const
{
    return m_text.mid(selectionStart(), selectionEnd() - selectionStart());
}

void TextView::replaceSelection(const QString &text, EditHistory::Kind kind)
{
    const qsizetype start = selectionStart();
    apply(start, selectionEnd() - start, text, kind);
}

void TextView::insertTyped(const QString &typed)
{
    if (hasSelection() || !m_overwrite) {
        replaceSelection(typed, EditHistory::Kind::Typing);
        return;
    }
    // Overwriting stops at the end of the line.
    qsizetype replaced = 0;
    if (m_caret < m_text.size() && m_text.at(m_caret) != u'\n')
        replaced = nextCluster(m_caret) - m_caret;
    apply(m_caret, replaced, typed, EditHistory::Kind::Typing);
}

void TextView::deleteRange(qsizetype from, qsizetype to, EditHistory::Kind kind)
{
    // Undoing a deletion brings the text back with nothing selected and the caret where it was,
    // so that the next key does not delete it again.
    apply(from, to - from, QString(), kind, m_caret);
}

void TextView::deleteBackward(bool word)
{
    if (hasSelection())
        deleteRange(selectionStart(), selectionEnd(), EditHistory::Kind::Backspace);
    else if (m_caret > 0)
        deleteRange(word ? wordBoundary(m_caret, false) : previousCluster(m_caret), m_caret,
                    EditHistory::Kind::Backspace);
}

void TextView::deleteForward(bool word)
{
    if (hasSelection())
        deleteRange(selectionStart(), selectionEnd(), EditHistory::Kind::Delete);
    else if (m_caret < m_text.size())
        deleteRange(m_caret, word ? wordBoundary(m_caret, true) : nextCluster(m_caret),
                    EditHistory::Kind::Delete);
}

void TextView::deleteSelection()
{
    replaceSelection(QString(), EditHistory::Kind::Command);
}

void TextView::cut()
{
    if (!hasSelection())
        return;
    copy();
    deleteSelection();
}

void TextView::copy()
{
    if (hasSelection())
        m_clipboard->setText(selectedText());
}

void TextView::paste()
{
    pasteText(m_clipboard->text());
}

void TextView::pasteText(const QString &text)
{
    // As in every text box, a paste without text (an emptied clipboard, one holding only an
    // image or HTML, an owner that has quit) changes nothing.
    if (text.isEmpty())
        return;
    replaceSelection(text, EditHistory::Kind::Command);
    m_history.breakMerge();
}

void TextView::selectAll()
{
    setCaret(m_text.size(), 0);
}

// --- Caret and selection ----------------------------------------------------------------------

void TextView::setSelection(qsizetype anchor, qsizetype caret)
{
    setCaret(caret, anchor);
    ensureVisible(m_caret);
}

void TextView::setCaret(qsizetype caret, qsizetype anchor, bool keepX)
{
    const qsizetype oldCaret = m_caret;
    const qsizetype oldAnchor = m_anchor;
    m_caret = std::clamp<qsizetype>(caret, 0, m_text.size());
    m_anchor = std::clamp<qsizetype>(anchor, 0, m_text.size());
    if (!keepX)
        m_desiredX = -1;
    caretChanged(oldCaret, oldAnchor);
}

void TextView::caretChanged(qsizetype oldCaret, qsizetype oldAnchor)
{
    restartBlink();
    if (oldCaret == m_caret && oldAnchor == m_anchor)
        return;
    // A caret without a selection moving is no change of the selection.
    const bool selectionMoved = (oldCaret != oldAnchor || hasSelection()) &&
                                std::minmax(oldCaret, oldAnchor) != std::minmax(m_caret, m_anchor);
    viewport()->update();
    if (oldCaret != m_caret)
        Q_EMIT cursorPositionChanged();
    if (selectionMoved) {
        Q_EMIT selectionChanged();
        if (hasSelection())
            m_primary.start(0, this);
    }
    if (hasFocus())
        QGuiApplication::inputMethod()->update(Qt::ImQueryInput);
    if (accessibilityWanted()) {
        if (selectionMoved) {
            QAccessibleTextSelectionEvent event(this, toInt(selectionStart()),
                                                toInt(selectionEnd()));
            event.setCursorPosition(toInt(m_caret));
            postAccessible(&event);
        } else {
            QAccessibleTextCursorEvent event(this, toInt(m_caret));
            postAccessible(&event);
        }
    }
}

void TextView::updatePrimarySelection()
{
    if (!m_clipboard->supportsSelection() || !hasSelection() ||
        selectionEnd() - selectionStart() > PrimarySelectionLimit)
        return;
    m_clipboard->setSelectionText(selectedText());
}

void TextView::restartBlink()
{
    m_caretShown = true;
    const int flash = QGuiApplication::styleHints()->cursorFlashTime();
    if (flash > 0 && hasFocus())
        m_blink.start(flash / 2, this);
    else
        m_blink.stop();
    viewport()->update(cursorRect().adjusted(-4, 0, 4, 0));
}

qsizetype TextView::nextCluster(qsizetype position) const
{
    if (position >= m_text.size())
        return m_text.size();
    const auto unit = m_layout.unitAt(position);
    const int inUnit = int(position - unit->start);
    if (inUnit >= unit->length)
        return position + 1; // over the line break
    return unit->start + unit->layout.nextCursorPosition(inUnit);
}

qsizetype TextView::previousCluster(qsizetype position) const
{
    if (position <= 0)
        return 0;
    auto unit = m_layout.unitAt(position);
    if (position == unit->start) {
        if (unit->segment == 0)
            return position - 1; // over the line break
        unit = m_layout.unit(unit->line, unit->segment - 1);
    }
    return unit->start + unit->layout.previousCursorPosition(int(position - unit->start));
}

qsizetype TextView::wordBoundary(qsizetype position, bool forward) const
{
    if (forward) {
        if (position >= m_text.size())
            return m_text.size();
        const auto unit = m_layout.unitAt(position);
        const int inUnit = int(position - unit->start);
        if (inUnit >= unit->length)
            return position + 1;
        return unit->start + unit->layout.nextCursorPosition(inUnit, QTextLayout::SkipWords);
    }
    if (position <= 0)
        return 0;
    auto unit = m_layout.unitAt(position);
    if (position == unit->start) {
        if (unit->segment == 0)
            return position - 1;
        unit = m_layout.unit(unit->line, unit->segment - 1);
    }
    return unit->start +
           unit->layout.previousCursorPosition(int(position - unit->start), QTextLayout::SkipWords);
}

namespace {
// Where x falls in a row; the end of a wrapped row is the start of the next, so that position is
// kept for the row below.
qsizetype positionInRow(const LayoutRow &row, qreal x, bool onCharacter = false)
{
    const QTextLine line = row.line();
    int at = line.xToCursor(x, onCharacter ? QTextLine::CursorOnCharacter
                                           : QTextLine::CursorBetweenCharacters);
    if (row.row + 1 < row.unit->rows() && line.textLength() > 0 &&
        at >= line.textStart() + line.textLength())
        at = row.unit->layout.previousCursorPosition(at);
    return row.unit->start + at;
}
} // namespace

qsizetype TextView::verticalTarget(qsizetype position, int rows)
{
    LayoutRow row = m_layout.rowAt(position);
    if (m_desiredX < 0)
        m_desiredX = row.line().cursorToX(int(position - row.unit->start));
    for (int i = 0; i < std::abs(rows); ++i) {
        const LayoutRow next = rows > 0 ? m_layout.nextRow(row) : m_layout.previousRow(row);
        // Running out of rows goes to the very end, as in every text box.
        if (!next.isValid())
            return rows > 0 ? m_text.size() : 0;
        row = next;
    }
    return positionInRow(row, m_desiredX);
}

qsizetype TextView::target(Move move, qsizetype from)
{
    switch (move) {
    case Move::Left:
        return previousCluster(from);
    case Move::Right:
        return nextCluster(from);
    case Move::WordLeft:
        return wordBoundary(from, false);
    case Move::WordRight:
        return wordBoundary(from, true);
    case Move::Up:
        return verticalTarget(from, -1);
    case Move::Down:
        return verticalTarget(from, 1);
    case Move::PageUp:
    case Move::PageDown: {
        const int rows = std::max(1, int(availableHeight() / m_layout.lineHeight()) - 1);
        const int signedRows = move == Move::PageDown ? rows : -rows;
        const qsizetype to = verticalTarget(from, signedRows);
        scrollByPixels(signedRows * m_layout.lineHeight());
        return to;
    }
    case Move::LineStart:
        return m_layout.rowAt(from).start();
    case Move::LineEnd: {
        const LayoutRow row = m_layout.rowAt(from);
        qsizetype end = row.end();
        const bool wrapped = row.row + 1 < row.unit->rows() || !row.unit->lastOfLine;
        // A wrapped row ends after its trailing space; stopping before it keeps the caret on the
        // row.
        if (wrapped && end > row.start() && QChar(m_text.at(end - 1)).isSpace())
            --end;
        return end;
    }
    case Move::DocumentStart:
        return 0;
    case Move::DocumentEnd:
        return m_text.size();
    }
    return from;
}

void TextView::moveCaret(Move move, bool extend)
{
    const bool vertical =
        move == Move::Up || move == Move::Down || move == Move::PageUp || move == Move::PageDown;
    qsizetype to;
    if (!extend && hasSelection() && (move == Move::Left || move == Move::Right))
        to = move == Move::Left ? selectionStart() : selectionEnd();
    else
        to = target(move, m_caret);
    setCaret(to, extend ? m_anchor : to, vertical);
    ensureVisible(m_caret);
    m_history.breakMerge();
}

// --- Scrolling --------------------------------------------------------------------------------

qreal TextView::availableHeight() const
{
    return std::max<qreal>(1, viewport()->height() - 2 * topMargin());
}

LayoutRow TextView::topRow() const
{
    return m_layout.rowAt(m_topPosition);
}

void TextView::scrollByPixels(qreal dy)
{
    LayoutRow row = topRow();
    m_topOffset += dy;
    if (dy > 0) {
        const auto end = endAnchor();
        while (m_topOffset >= row.height()) {
            if (row.start() >= end.first)
                break;
            const LayoutRow next = m_layout.nextRow(row);
            if (!next.isValid())
                break;
            m_topOffset -= row.height();
            row = next;
        }
    } else {
        while (m_topOffset < 0) {
            const LayoutRow previous = m_layout.previousRow(row);
            if (!previous.isValid()) {
                m_topOffset = 0;
                break;
            }
            row = previous;
            m_topOffset += row.height();
        }
    }
    m_topPosition = row.start();
    clampTop();
    updateScrollBar();
    viewport()->update();
}

void TextView::ensureVisible(qsizetype position)
{
    const LayoutRow target = m_layout.rowAt(position);
    const qsizetype targetStart = target.start();
    const qreal available = availableHeight();
    if (targetStart < m_topPosition || (targetStart == m_topPosition && m_topOffset > 0)) {
        m_topPosition = targetStart;
        m_topOffset = 0;
    } else {
        bool visible = false;
        qreal y = -m_topOffset;
        for (LayoutRow row = topRow(); row.isValid() && y < available;
             row = m_layout.nextRow(row)) {
            if (row.start() == targetStart) {
                visible = y + row.height() <= available + 0.5;
                break;
            }
            y += row.height();
        }
        if (!visible) {
            // The row goes to the bottom of the view.
            LayoutRow top = target;
            qreal height = target.height();
            while (height < available) {
                const LayoutRow previous = m_layout.previousRow(top);
                if (!previous.isValid())
                    break;
                top = previous;
                height += top.height();
            }
            m_topPosition = top.start();
            m_topOffset = std::max<qreal>(0, height - available);
        }
    }
    clampTop();
    updateScrollBar();
    viewport()->update();
}

std::pair<qsizetype, qreal> TextView::endAnchor() const
{
    if (m_endKnown)
        return m_end;
    const qreal available = availableHeight();
    LayoutRow row = m_layout.lastRow();
    qreal height = row.height();
    m_end = {0, 0};
    for (;;) {
        if (height >= available) {
            m_end = {row.start(), height - available};
            break;
        }
        const LayoutRow previous = m_layout.previousRow(row);
        if (!previous.isValid())
            break;
        row = previous;
        height += row.height();
    }
    m_endKnown = true;
    return m_end;
}

bool TextView::atEnd() const
{
    const auto end = endAnchor();
    return m_topPosition > end.first || (m_topPosition == end.first && m_topOffset >= end.second);
}

void TextView::clampTop()
{
    if (atEnd()) {
        const auto end = endAnchor();
        m_topPosition = end.first;
        m_topOffset = end.second;
    }
}

int TextView::barValue() const
{
    const auto end = endAnchor();
    if (end.first == 0 && end.second == 0)
        return 0;
    if (m_topPosition == 0 && m_topOffset == 0)
        return 0;
    const int maximum = verticalScrollBar()->maximum();
    if (atEnd())
        return maximum;
    const double rows = m_layout.estimatedRowsBefore(m_topPosition) * m_barScale;
    return int(std::clamp<double>(std::round(rows), 1, std::max(1, maximum - 1)));
}

void TextView::updateScrollBar()
{
    QScrollBar *bar = verticalScrollBar();
    const auto end = endAnchor();
    int maximum = 0;
    if (end.first != 0 || end.second != 0) {
        const double rows = m_layout.estimatedRowsBefore(end.first) + 1;
        m_barScale = rows > 1e9 ? 1e9 / rows : 1;
        maximum = std::max(2, int(std::ceil(rows * m_barScale)));
    }
    m_updatingBar = true;
    bar->setRange(0, maximum);
    bar->setSingleStep(1);
    bar->setPageStep(std::max(1, int(availableHeight() / m_layout.lineHeight() * m_barScale)));
    // Dragging keeps the thumb under the mouse; the view follows it, not the other way round.
    if (!bar->isSliderDown()) {
        m_barValue = barValue();
        bar->setValue(m_barValue);
    }
    m_updatingBar = false;
}

void TextView::scrollBarMoved(int value)
{
    if (m_updatingBar || value == m_barValue)
        return;
    m_barValue = value;
    const int maximum = verticalScrollBar()->maximum();
    if (value <= 0) {
        m_topPosition = 0;
        m_topOffset = 0;
    } else if (value >= maximum) {
        const auto end = endAnchor();
        m_topPosition = end.first;
        m_topOffset = end.second;
    } else {
        const qsizetype position = m_layout.positionForEstimate(value / m_barScale);
        m_topPosition = m_layout.rowAt(position).start();
        m_topOffset = 0;
        clampTop();
    }
    // Once the thumb is let go (or was set by a program), it shows where the view really is.
    if (!verticalScrollBar()->isSliderDown())
        updateScrollBar();
    viewport()->update();
}

void TextView::scrollBarAction(int action)
{
    const qreal line = m_layout.lineHeight();
    switch (action) {
    case QAbstractSlider::SliderSingleStepAdd:
        scrollByPixels(line);
        break;
    case QAbstractSlider::SliderSingleStepSub:
        scrollByPixels(-line);
        break;
    case QAbstractSlider::SliderPageStepAdd:
        scrollByPixels(std::max(line, availableHeight() - line));
        break;
    case QAbstractSlider::SliderPageStepSub:
        scrollByPixels(-std::max(line, availableHeight() - line));
        break;
    default:
        return;
    }
    verticalScrollBar()->setSliderPosition(m_barValue);
}

void TextView::scrollContentsBy(int, int)
{
    // The scroll bar is an estimate; the view scrolls itself from its own anchor.
}

void TextView::updateWidth()
{
    m_layout.setWidth(viewport()->width() - 2 * SideMargin);
    m_endKnown = false;
    m_topPosition = topRow().start();
    m_topOffset = std::min(m_topOffset, std::max<qreal>(0, topRow().height() - 1));
    clampTop();
    updateScrollBar();
    viewport()->update();
}

// --- Geometry ---------------------------------------------------------------------------------

template <typename F> void TextView::forEachVisibleRow(F &&visit) const
{
    const qreal bottom = viewport()->height();
    qreal y = topMargin() - m_topOffset;
    for (LayoutRow row = topRow(); row.isValid() && y < bottom; row = m_layout.nextRow(row)) {
        if (!visit(row, y))
            return;
        y += row.height();
    }
}

qsizetype TextView::positionAt(const QPointF &point, bool onCharacter) const
{
    if (point.y() < topMargin() - m_topOffset)
        return positionInRow(topRow(), point.x() - SideMargin, onCharacter);
    qsizetype found = -1;
    LayoutRow last;
    const qreal y = std::min<qreal>(point.y(), viewport()->height() - 1);
    forEachVisibleRow([&](const LayoutRow &row, qreal top) {
        last = row;
        if (y < top + row.height()) {
            found = positionInRow(row, point.x() - SideMargin, onCharacter);
            return false;
        }
        return true;
    });
    if (found >= 0)
        return found;
    return last.isValid() ? positionInRow(last, point.x() - SideMargin, onCharacter)
                          : m_text.size();
}

QRectF TextView::caretRectAt(qsizetype position) const
{
    const LayoutRow target = m_layout.rowAt(position);
    const qsizetype start = target.start();
    QRectF rect;
    forEachVisibleRow([&](const LayoutRow &row, qreal top) {
        if (row.start() != start)
            return true;
        const qreal x = row.line().cursorToX(int(position - row.unit->start));
        rect = QRectF(SideMargin + x, top, 1, row.height());
        return false;
    });
    return rect;
}

QRect TextView::cursorRect() const
{
    return caretRectAt(m_caret).toAlignedRect();
}

QWidget *TextView::accessWidget() const
{
    return const_cast<TextView *>(this);
}

void TextView::accessSetSelection(qsizetype anchor, qsizetype cursor)
{
    setSelection(anchor, cursor);
}

QRect TextView::accessCharacterRect(qsizetype position) const
{
    if (position < 0 || position >= m_text.size())
        return {};
    const LayoutRow target = m_layout.rowAt(position);
    const qsizetype start = target.start();
    QRectF rect;
    forEachVisibleRow([&](const LayoutRow &row, qreal top) {
        if (row.start() != start)
            return true;
        const QTextLine line = row.line();
        const int inUnit = int(position - row.unit->start);
        const qreal left = line.cursorToX(inUnit);
        const int next = row.unit->layout.nextCursorPosition(inUnit);
        const qreal right = next <= line.textStart() + line.textLength() && next > inUnit
                                ? line.cursorToX(next)
                                : line.naturalTextWidth();
        rect = QRectF(SideMargin + std::min(left, right), top,
                      std::max<qreal>(1, std::abs(right - left)), row.height());
        return false;
    });
    return rect.toAlignedRect().translated(viewport()->pos());
}

qsizetype TextView::accessPositionAt(const QPoint &point) const
{
    const QPoint inViewport = point - viewport()->pos();
    if (!viewport()->rect().contains(inViewport))
        return -1;
    return positionAt(inViewport);
}

std::pair<qsizetype, qsizetype> TextView::accessVisualLine(qsizetype position) const
{
    const LayoutRow row = m_layout.rowAt(std::clamp<qsizetype>(position, 0, m_text.size()));
    return {row.start(), row.end()};
}

void TextView::accessScrollTo(qsizetype position)
{
    ensureVisible(std::clamp<qsizetype>(position, 0, m_text.size()));
}

void TextView::accessReplace(qsizetype position, qsizetype length, const QString &text)
{
    replaceRange(position, length, text);
}

// --- Events -----------------------------------------------------------------------------------

bool TextView::focusNextPrevChild(bool)
{
    // Tab is text here.
    return false;
}

bool TextView::event(QEvent *event)
{
    if (event->type() == QEvent::ShortcutOverride) {
        // The keys this view handles itself win over the window's shortcuts, as in every text
        // box: the Edit menu's Undo, Cut, Copy, Paste, Delete and Select All reach the view.
        auto *key = static_cast<QKeyEvent *>(event);
        const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
        bool mine = false;
        if (modifiers == Qt::NoModifier || modifiers == Qt::ShiftModifier) {
            switch (key->key()) {
            case Qt::Key_Return:
            case Qt::Key_Enter:
            case Qt::Key_Delete:
            case Qt::Key_Home:
            case Qt::Key_End:
            case Qt::Key_Backspace:
            case Qt::Key_Left:
            case Qt::Key_Right:
            case Qt::Key_Up:
            case Qt::Key_Down:
            case Qt::Key_Tab:
            case Qt::Key_Insert:
            case Qt::Key_PageUp:
            case Qt::Key_PageDown:
                mine = true;
                break;
            default:
                mine = key->key() < Qt::Key_Escape;
                break;
            }
        } else {
            static const QKeySequence::StandardKey standard[] = {
                QKeySequence::Copy,
                QKeySequence::Paste,
                QKeySequence::Cut,
                QKeySequence::Redo,
                QKeySequence::Undo,
                QKeySequence::MoveToNextWord,
                QKeySequence::MoveToPreviousWord,
                QKeySequence::MoveToStartOfDocument,
                QKeySequence::MoveToEndOfDocument,
                QKeySequence::SelectNextWord,
                QKeySequence::SelectPreviousWord,
                QKeySequence::SelectStartOfDocument,
                QKeySequence::SelectEndOfDocument,
                QKeySequence::SelectAll,
                QKeySequence::DeleteStartOfWord,
                QKeySequence::DeleteEndOfWord,
            };
            for (QKeySequence::StandardKey k : standard)
                mine = mine || key->matches(k);
            if (key->key() == Qt::Key_Z && modifiers == (Qt::ControlModifier | Qt::ShiftModifier))
                mine = true;
        }
        if (mine) {
            key->accept();
            return true;
        }
    }
    return QAbstractScrollArea::event(event);
}

void TextView::keyPressEvent(QKeyEvent *event)
{
    struct Binding {
        QKeySequence::StandardKey key;
        Move move;
        bool extend;
    };
    static const Binding bindings[] = {
        {QKeySequence::MoveToNextChar, Move::Right, false},
        {QKeySequence::MoveToPreviousChar, Move::Left, false},
        {QKeySequence::SelectNextChar, Move::Right, true},
        {QKeySequence::SelectPreviousChar, Move::Left, true},
        {QKeySequence::MoveToNextWord, Move::WordRight, false},
        {QKeySequence::MoveToPreviousWord, Move::WordLeft, false},
        {QKeySequence::SelectNextWord, Move::WordRight, true},
        {QKeySequence::SelectPreviousWord, Move::WordLeft, true},
        {QKeySequence::MoveToNextLine, Move::Down, false},
        {QKeySequence::MoveToPreviousLine, Move::Up, false},
        {QKeySequence::SelectNextLine, Move::Down, true},
        {QKeySequence::SelectPreviousLine, Move::Up, true},
        {QKeySequence::MoveToNextPage, Move::PageDown, false},
        {QKeySequence::MoveToPreviousPage, Move::PageUp, false},
        {QKeySequence::SelectNextPage, Move::PageDown, true},
        {QKeySequence::SelectPreviousPage, Move::PageUp, true},
        {QKeySequence::MoveToStartOfLine, Move::LineStart, false},
        {QKeySequence::MoveToEndOfLine, Move::LineEnd, false},
        {QKeySequence::SelectStartOfLine, Move::LineStart, true},
        {QKeySequence::SelectEndOfLine, Move::LineEnd, true},
        {QKeySequence::MoveToStartOfBlock, Move::LineStart, false},
        {QKeySequence::MoveToEndOfBlock, Move::LineEnd, false},
        {QKeySequence::SelectStartOfBlock, Move::LineStart, true},
        {QKeySequence::SelectEndOfBlock, Move::LineEnd, true},
        {QKeySequence::MoveToStartOfDocument, Move::DocumentStart, false},
        {QKeySequence::MoveToEndOfDocument, Move::DocumentEnd, false},
        {QKeySequence::SelectStartOfDocument, Move::DocumentStart, true},
        {QKeySequence::SelectEndOfDocument, Move::DocumentEnd, true},
    };

    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    const int key = event->key();
    // Every way of breaking a line is a line break: Shift+Enter too, never U+2028.
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) &&
        (modifiers == Qt::NoModifier || modifiers == Qt::ShiftModifier)) {
        insertTyped(QStringLiteral("\n"));
        return;
    }
    if (event->matches(QKeySequence::Undo)) {
        undo();
        return;
    }
    if (event->matches(QKeySequence::Redo) ||
        (key == Qt::Key_Z && modifiers == (Qt::ControlModifier | Qt::ShiftModifier))) {
        redo();
        return;
    }
    if (event->matches(QKeySequence::Cut)) {
        cut();
        return;
    }
    if (event->matches(QKeySequence::Copy)) {
        copy();
        return;
    }
    if (event->matches(QKeySequence::Paste)) {
        paste();
        return;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        selectAll();
        return;
    }
    if (event->matches(QKeySequence::DeleteStartOfWord)) {
        deleteBackward(true);
        return;
    }
    if (event->matches(QKeySequence::DeleteEndOfWord)) {
        deleteForward(true);
        return;
    }
    for (const Binding &binding : bindings) {
        if (event->matches(binding.key)) {
            moveCaret(binding.move, binding.extend);
            return;
        }
    }
    if (key == Qt::Key_Backspace &&
        (modifiers == Qt::NoModifier || modifiers == Qt::ShiftModifier)) {
        deleteBackward(false);
        return;
    }
    if (key == Qt::Key_Delete && modifiers == Qt::NoModifier) {
        deleteForward(false);
        return;
    }
    if (key == Qt::Key_Insert && modifiers == Qt::NoModifier) {
        m_overwrite = !m_overwrite;
        viewport()->update();
        return;
    }
    if (key == Qt::Key_Tab && modifiers == Qt::NoModifier) {
        insertTyped(QStringLiteral("\t"));
        return;
    }
    const QString typed = event->text();
    if (isTypedText(typed) &&
        (!(modifiers & Qt::ControlModifier) || (modifiers & Qt::AltModifier))) {
        insertTyped(typed);
        return;
    }
    event->ignore();
}

void TextView::paintEvent(QPaintEvent *event)
{
    QPainter painter(viewport());
    const QPalette &colours = palette();
    painter.setPen(colours.color(QPalette::Text));
    const qsizetype selStart = selectionStart();
    const qsizetype selEnd = selectionEnd();
    const bool showCaret = hasFocus() && m_caretShown;
    const QRectF clip = event->rect();
    const qreal bottom = viewport()->height();

    LayoutRow row = topRow();
    qreal y = topMargin() - m_topOffset - row.line().y();
    while (row.isValid() && y < bottom) {
        const auto &unit = row.unit;
        const qsizetype unitEnd = unit->start + unit->length;
        const bool holdsCaret = m_caret >= unit->start &&
                                (m_caret < unitEnd || (unit->lastOfLine && m_caret == unitEnd));
        std::shared_ptr<const LayoutUnit> shown = unit;
        if (holdsCaret && !m_preedit.isEmpty())
            shown = m_layout.unitWithPreedit(m_caret, m_preedit, m_preeditCursor);

        QList<QTextLayout::FormatRange> selections;
        if (selStart < unitEnd && selEnd > unit->start) {
            QTextLayout::FormatRange range;
            range.start = int(std::max(selStart, unit->start) - unit->start);
            range.length = int(std::min(selEnd, unitEnd) - unit->start) - range.start;
            range.format.setBackground(colours.brush(QPalette::Highlight));
            range.format.setForeground(colours.brush(QPalette::HighlightedText));
            selections << range;
        }
        const QPointF origin(SideMargin, y);
        shown->layout.draw(&painter, origin, selections, clip);
        // A selected line break shows as a space's width of highlight after the line.
        if (unit->lastOfLine && selStart <= unitEnd && selEnd > unitEnd) {
            const QTextLine last = shown->layout.lineAt(shown->rows() - 1);
            const qreal width = QFontMetricsF(font(), viewport()).horizontalAdvance(u' ');
            painter.fillRect(
                QRectF(origin.x() + last.naturalTextWidth(), y + last.y(), width, last.height()),
                colours.brush(QPalette::Highlight));
        }
        if (holdsCaret && showCaret) {
            int at = int(m_caret - unit->start);
            if (!m_preedit.isEmpty())
                at += m_preeditCursor;
            const int width =
                m_overwrite && m_preedit.isEmpty()
                    ? std::max(1, int(QFontMetricsF(font(), viewport()).averageCharWidth()))
                    : 1;
            shown->layout.drawCursor(&painter, origin, at, width);
        }
        if (m_dropCaret >= unit->start && m_dropCaret <= unitEnd)
            shown->layout.drawCursor(&painter, origin, int(m_dropCaret - unit->start), 1);
        y += shown->height;
        row = m_layout.nextRow(LayoutRow{unit, unit->rows() - 1});
    }
}

void TextView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    updateWidth();
}

void TextView::changeEvent(QEvent *event)
{
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        m_layout.setFont(font());
        updateWidth();
    } else if (event->type() == QEvent::PaletteChange) {
        viewport()->update();
    }
}

void TextView::focusInEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusInEvent(event);
    restartBlink();
    viewport()->update();
}

void TextView::focusOutEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusOutEvent(event);
    m_blink.stop();
    viewport()->update();
}

void TextView::timerEvent(QTimerEvent *event)
{
    if (event->timerId() == m_blink.timerId()) {
        m_caretShown = !m_caretShown;
        viewport()->update(cursorRect().adjusted(-4, 0, 4, 0));
    } else if (event->timerId() == m_autoScroll.timerId()) {
        autoScroll();
    } else if (event->timerId() == m_primary.timerId()) {
        // A selection being dragged out is offered once the button is let go.
        m_primary.stop();
        if (!m_selecting)
            updatePrimarySelection();
    } else if (event->timerId() == m_tripleClick.timerId()) {
        m_tripleClick.stop();
    } else {
        QAbstractScrollArea::timerEvent(event);
    }
}

void TextView::mousePressEvent(QMouseEvent *event)
{
    const QPointF point = event->position();
    const qsizetype at = positionAt(point);
    m_history.breakMerge();
    if (event->button() == Qt::LeftButton) {
        if (m_tripleClick.isActive() &&
            (event->position().toPoint() - m_doubleClickPoint).manhattanLength() <
                QApplication::startDragDistance()) {
            m_tripleClick.stop();
            const qsizetype line = m_text.lineAt(at);
            const qsizetype start = m_text.lineStart(line);
            setCaret(start + m_text.lineLength(line), start);
            m_selecting = false;
            return;
        }
        const bool extend = event->modifiers() & Qt::ShiftModifier;
        if (!extend && hasSelection() && at >= selectionStart() && at < selectionEnd()) {
            m_mayDrag = true;
            m_pressPoint = event->position().toPoint();
            return;
        }
        setCaret(at, extend ? m_anchor : at);
        m_selecting = true;
        m_lastMouse = point;
    } else if (event->button() == Qt::MiddleButton) {
        if (m_clipboard->supportsSelection()) {
            const QString text = m_clipboard->selectionText();
            if (!text.isEmpty()) {
                setCaret(at, at);
                pasteText(text);
            }
        }
    }
}

void TextView::mouseMoveEvent(QMouseEvent *event)
{
    const QPointF point = event->position();
    if (m_mayDrag && (event->buttons() & Qt::LeftButton)) {
        if ((point.toPoint() - m_pressPoint).manhattanLength() < QApplication::startDragDistance())
            return;
        m_mayDrag = false;
        const qsizetype start = selectionStart();
        const qsizetype length = selectionEnd() - start;
        const quint64 revision = m_revision;
        auto *mime = new QMimeData;
        mime->setText(selectedText());
        auto *drag = new QDrag(this);
        drag->setMimeData(mime);
        const Qt::DropAction action = drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::MoveAction);
        // A move into another program takes the text away from here; a move within the view was
        // done by the drop itself.
        const QObject *target = drag->target();
        if (action == Qt::MoveAction && target != this && target != viewport() &&
            revision == m_revision)
            apply(start, length, QString(), EditHistory::Kind::Command);
        return;
    }
    if (!m_selecting || !(event->buttons() & Qt::LeftButton))
        return;
    m_lastMouse = point;
    setCaret(positionAt(point), m_anchor);
    if (point.y() < 0 || point.y() > viewport()->height())
        m_autoScroll.start(50, this);
    else
        m_autoScroll.stop();
}

void TextView::autoScroll()
{
    if (!m_selecting) {
        m_autoScroll.stop();
        return;
    }
    const qreal line = m_layout.lineHeight();
    if (m_lastMouse.y() < 0)
        scrollByPixels(-line * std::max(1.0, -m_lastMouse.y() / line));
    else if (m_lastMouse.y() > viewport()->height())
        scrollByPixels(line * std::max(1.0, (m_lastMouse.y() - viewport()->height()) / line));
    else
        m_autoScroll.stop();
    setCaret(positionAt(m_lastMouse), m_anchor);
}

void TextView::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_mayDrag) {
        m_mayDrag = false;
        const qsizetype at = positionAt(event->position());
        setCaret(at, at);
    }
    if (m_selecting && hasSelection())
        m_primary.start(0, this);
    m_selecting = false;
    m_autoScroll.stop();
}

void TextView::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        mousePressEvent(event);
        return;
    }
    // The word (or the run of spaces) under the pointer.
    const qsizetype at = positionAt(event->position(), true);
    const auto unit = m_layout.unitAt(at);
    const QString text = unit->layout.text();
    const int inUnit = int(at - unit->start);
    QTextBoundaryFinder words(QTextBoundaryFinder::Word, text);
    words.setPosition(inUnit);
    qsizetype start = words.isAtBoundary() ? inUnit : words.toPreviousBoundary();
    words.setPosition(inUnit);
    qsizetype end = inUnit < text.size() ? words.toNextBoundary() : inUnit;
    if (start < 0)
        start = 0;
    if (end < 0)
        end = text.size();
    setCaret(unit->start + end, unit->start + start);
    m_selecting = false;
    m_doubleClickPoint = event->position().toPoint();
    m_tripleClick.start(QGuiApplication::styleHints()->mouseDoubleClickInterval(), this);
}

void TextView::wheelEvent(QWheelEvent *event)
{
    const QPoint pixels = event->pixelDelta();
    qreal dy;
    if (!pixels.isNull())
        dy = -pixels.y();
    else
        dy = -event->angleDelta().y() / 120.0 * QApplication::wheelScrollLines() *
             m_layout.lineHeight();
    if (dy != 0)
        scrollByPixels(dy);
    event->accept();
}

QMenu *TextView::createContextMenu(QWidget *parent)
{
    auto *menu = new QMenu(parent);
    const auto add = [&](const QString &text, const char *name, QKeySequence::StandardKey key,
                         bool enabled, void (TextView::*slot)()) {
        QString caption = text;
        const QKeySequence shortcut(key);
        if (!shortcut.isEmpty())
            caption += QLatin1Char('\t') + shortcut.toString(QKeySequence::NativeText);
        QAction *action = menu->addAction(caption);
        action->setObjectName(QString::fromLatin1(name));
        action->setEnabled(enabled);
        connect(action, &QAction::triggered, this, slot);
        return action;
    };
    add(tr("&Undo"), "edit-undo", QKeySequence::Undo, canUndo(), &TextView::undo);
    add(tr("&Redo"), "edit-redo", QKeySequence::Redo, canRedo(), &TextView::redo);
    menu->addSeparator();
    add(tr("Cu&t"), "edit-cut", QKeySequence::Cut, hasSelection(), &TextView::cut);
    add(tr("&Copy"), "edit-copy", QKeySequence::Copy, hasSelection(), &TextView::copy);
    add(tr("&Paste"), "edit-paste", QKeySequence::Paste, !m_clipboard->text().isEmpty(),
        &TextView::paste);
    add(tr("Delete"), "edit-delete", QKeySequence::UnknownKey, hasSelection(),
        &TextView::deleteSelection);
    menu->addSeparator();
    add(tr("Select All"), "select-all", QKeySequence::SelectAll, !m_text.isEmpty(),
        &TextView::selectAll);
    return menu;
}

void TextView::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu *menu = createContextMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

void TextView::dragEnterEvent(QDragEnterEvent *event)
{
    if (event->mimeData() && event->mimeData()->hasText())
        event->acceptProposedAction();
    else
        event->ignore();
}

void TextView::dragMoveEvent(QDragMoveEvent *event)
{
    if (!event->mimeData() || !event->mimeData()->hasText()) {
        event->ignore();
        return;
    }
    m_dropCaret = positionAt(event->position());
    const qreal y = event->position().y();
    if (y < m_layout.lineHeight())
        scrollByPixels(-m_layout.lineHeight());
    else if (y > viewport()->height() - m_layout.lineHeight())
        scrollByPixels(m_layout.lineHeight());
    viewport()->update();
    event->acceptProposedAction();
}

void TextView::dragLeaveEvent(QDragLeaveEvent *)
{
    m_dropCaret = -1;
    viewport()->update();
}

void TextView::moveSelection(qsizetype to)
{
    const qsizetype start = selectionStart();
    const qsizetype length = selectionEnd() - start;
    to = std::clamp<qsizetype>(to, 0, m_text.size());
    if (length == 0 || (to >= start && to <= start + length))
        return;
    // Taking the text out and putting it back in is one step.
    const bool wasModified = isModified();
    const QString moved = selectedText();
    const qsizetype insertAt = to > start ? to - length : to;
    EditHistory::Step out;
    out.before = m_text;
    out.position = start;
    out.removed = length;
    out.caretBefore = m_caret;
    out.anchorBefore = m_anchor;
    const Text middle = m_text.replaced(start, length, {});
    EditHistory::Step in;
    in.position = insertAt;
    in.added = moved.size();
    EditHistory::combineRanges(out, in);
    out.after = middle.replaced(insertAt, 0, moved);
    out.caretAfter = insertAt + moved.size();
    const Text after = out.after;
    const qsizetype position = out.position;
    const qsizetype removed = out.removed;
    const qsizetype added = out.added;
    m_history.record(std::move(out));
    m_history.breakMerge();
    setDocument(after, position, removed, added);
    setCaret(insertAt + moved.size(), insertAt);
    ensureVisible(m_caret);
    emitModification(wasModified);
}

void TextView::dropEvent(QDropEvent *event)
{
    m_dropCaret = -1;
    const qsizetype at = positionAt(event->position());
    const bool ontoSelection = hasSelection() && at >= selectionStart() && at <= selectionEnd();
    const bool moveWithin = event->source() == this && hasSelection() &&
                            event->dropAction() == Qt::MoveAction &&
                            !(event->modifiers() & Qt::ControlModifier);
    if (moveWithin) {
        event->acceptProposedAction();
        if (ontoSelection) {
            setCaret(at, at);
            return;
        }
        moveSelection(at);
        return;
    }
    // Text from elsewhere goes in where it falls, the selection staying as it is, and is
    // selected there.
    const QString text = event->mimeData() ? event->mimeData()->text() : QString();
    event->acceptProposedAction();
    if (text.isEmpty())
        return;
    setCaret(at, at);
    pasteText(text);
    setCaret(m_caret, at);
}

void TextView::inputMethodEvent(QInputMethodEvent *event)
{
    const QString commit = event->commitString();
    if (!commit.isEmpty() || event->replacementLength() > 0) {
        qsizetype from = selectionStart();
        qsizetype length = selectionEnd() - from;
        if (event->replacementLength() > 0 || event->replacementStart() != 0) {
            from = std::clamp<qsizetype>(m_caret + event->replacementStart(), 0, m_text.size());
            length = event->replacementLength();
        }
        apply(from, length, commit, EditHistory::Kind::Typing);
    }
    m_preedit = event->preeditString();
    m_preeditCursor = int(m_preedit.size());
    for (const QInputMethodEvent::Attribute &attribute : event->attributes()) {
        if (attribute.type == QInputMethodEvent::Cursor)
            m_preeditCursor = std::clamp(attribute.start, 0, int(m_preedit.size()));
    }
    viewport()->update();
    event->accept();
}

QVariant TextView::inputMethodQuery(Qt::InputMethodQuery query) const
{
    // The surrounding text is the caret's line, or a window of it around the caret.
    const qsizetype line = m_text.lineAt(m_caret);
    const qsizetype lineStart = m_text.lineStart(line);
    const qsizetype lineEnd = lineStart + m_text.lineLength(line);
    qsizetype from = std::max(lineStart, m_caret - SurroundingLimit);
    qsizetype to = std::min(lineEnd, m_caret + SurroundingLimit);
    if (from > lineStart && QChar::isLowSurrogate(m_text.at(from)))
        ++from;
    if (to < lineEnd && QChar::isLowSurrogate(m_text.at(to)))
        ++to;
    switch (query) {
    case Qt::ImEnabled:
        return true;
    case Qt::ImHints:
        return int(inputMethodHints());
    case Qt::ImCursorRectangle:
        return cursorRect().translated(viewport()->pos());
    case Qt::ImFont:
        return font();
    case Qt::ImCursorPosition:
        return toInt(m_caret - from);
    case Qt::ImAnchorPosition:
        return toInt(std::clamp(m_anchor, from, to) - from);
    case Qt::ImSurroundingText:
        return m_text.mid(from, to - from);
    case Qt::ImCurrentSelection: {
        const qsizetype start = std::clamp(selectionStart(), from, to);
        const qsizetype end = std::clamp(selectionEnd(), from, to);
        return m_text.mid(start, end - start);
    }
    case Qt::ImTextBeforeCursor:
        return m_text.mid(from, m_caret - from);
    case Qt::ImTextAfterCursor:
        return m_text.mid(m_caret, to - m_caret);
    case Qt::ImAbsolutePosition:
        return m_caret;
    case Qt::ImMaximumTextLength:
        return QVariant();
    default:
        return QAbstractScrollArea::inputMethodQuery(query);
    }
}
