#include "engine/textview.h"

#include "engine/textviewaccessible.h"
#include "platform/qtclipboard.h"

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

#include <algorithm>
#include <cmath>

namespace {
constexpr qreal SideMargin = 4;
constexpr qreal TopMargin = 4;
// What input-method queries carry at most around the caret.
constexpr qsizetype SurroundingLimit = 1024;
// The X11 primary selection is not offered for selections beyond this many units.
constexpr qsizetype PrimarySelectionLimit = qsizetype(32) << 20;
// How often a drag beyond or near an edge scrolls, in milliseconds.
constexpr int AutoScrollInterval = 50;

Clipboard &systemClipboard()
{
    static QtClipboard clipboard;
    return clipboard;
}
} // namespace

TextView::TextView(QWidget *parent) : TextView(*new EditSession, parent)
{
    m_session->setParent(this);
}

TextView::TextView(EditSession &session, QWidget *parent)
    : QAbstractScrollArea(parent), m_session(&session), m_clipboard(&systemClipboard())
{
    setUp();
}

TextView::~TextView() = default;

void TextView::setUp()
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
    m_layout.setText(m_session->text());
    connect(m_session, &EditSession::changed, this, &TextView::textChanged);
    connect(m_session, &EditSession::caretMoved, this, &TextView::caretMoved);
    connect(m_session, &EditSession::modificationChanged, this, &TextView::modificationChanged);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &TextView::scrollBarMoved);
    connect(verticalScrollBar(), &QScrollBar::actionTriggered, this, &TextView::scrollBarAction);
    connect(verticalScrollBar(), &QScrollBar::sliderReleased, this, &TextView::updateScrollBar);
    updateWidth();
}

void TextView::setClipboard(Clipboard &clipboard)
{
    m_clipboard = &clipboard;
}

void TextView::setAccessibilityObserver(AccessibilityObserver observer)
{
    TextViewEvents::setObserver(observer);
}

// --- What the session reports -----------------------------------------------------------------

void TextView::textChanged(const TextChange &change)
{
    const Text &text = m_session->text();
    m_layout.setText(text);
    if (change.reload) {
        m_layout.clear();
        m_preedit.clear();
        m_scroll.reset(0);
    } else {
        // Only the lines of a change within one line keep their layouts.
        const qsizetype line = change.before.lineAt(change.position);
        if (change.before.lineAt(change.position + change.removed) == line &&
            text.lineAt(change.position + change.added) == line)
            m_layout.lineEdited(line, change.position, change.removed, change.added);
        else
            m_layout.clear();
        m_scroll.textChanged(change.position, change.removed, change.added);
    }
    ++m_revision;
    m_caretX = -1;
    Q_EMIT contentsChanged(change.position, change.removed, change.added);
    TextViewEvents::postTextChange(this, change, text);
    if (!change.reload)
        m_scroll.ensureVisible(m_session->caret());
    viewMoved();
}

void TextView::caretMoved(qsizetype oldCaret, qsizetype oldAnchor)
{
    // Whoever moved the caret, it is drawn at its place and Up and Down start afresh; the
    // view's own moves set these again.
    m_caretX = -1;
    m_desiredX = -1;
    const qsizetype caret = m_session->caret();
    const qsizetype anchor = m_session->anchor();
    restartBlink();
    // A caret without a selection moving is no change of the selection.
    const bool selectionMoved = (oldCaret != oldAnchor || caret != anchor) &&
                                std::minmax(oldCaret, oldAnchor) != std::minmax(caret, anchor);
    viewport()->update();
    if (oldCaret != caret)
        Q_EMIT cursorPositionChanged();
    if (selectionMoved) {
        Q_EMIT selectionChanged();
        if (m_session->hasSelection())
            m_primary.start(0, this);
    }
    if (hasFocus())
        QGuiApplication::inputMethod()->update(Qt::ImQueryInput);
    TextViewEvents::postCaretChange(this, selectionStart(), selectionEnd(), caret, selectionMoved,
                                    oldCaret != caret);
}

// --- Editing --------------------------------------------------------------------------------

void TextView::replaceRange(qsizetype position, qsizetype length, QStringView inserted)
{
    m_session->edit(position, length, inserted.toString(), EditSession::Kind::Command);
}

void TextView::insertTyped(const QString &typed)
{
    const qsizetype caret = m_session->caret();
    if (m_session->hasSelection() || !m_overwrite) {
        m_session->replaceSelection(typed, EditSession::Kind::Typing);
        return;
    }
    // Overwriting takes the cluster under the caret and stops at the end of the line.
    const Text &text = m_session->text();
    qsizetype replaced = 0;
    if (caret < text.size() && text.at(caret) != u'\n')
        replaced = m_navigation.step(caret, TextNavigation::Unit::Cluster, true) - caret;
    m_session->edit(caret, replaced, typed, EditSession::Kind::Typing);
}

// Undoing a deletion brings the text back with nothing selected and the caret where it was, so
// that the next key does not delete it again.
void TextView::deleteBackward(bool word)
{
    const qsizetype caret = m_session->caret();
    qsizetype from = selectionStart();
    qsizetype to = selectionEnd();
    if (from == to) {
        from = word ? m_navigation.step(caret, TextNavigation::Unit::Word, false)
                    : m_navigation.backspaceStart(caret);
        to = caret;
    }
    m_session->edit(from, to - from, QString(), EditSession::Kind::Backspace, caret);
}

void TextView::deleteForward(bool word)
{
    const qsizetype caret = m_session->caret();
    qsizetype from = selectionStart();
    qsizetype to = selectionEnd();
    if (from == to)
        to = m_navigation.step(
            caret, word ? TextNavigation::Unit::Word : TextNavigation::Unit::Cluster, true);
    m_session->edit(from, to - from, QString(), EditSession::Kind::Delete, caret);
}

void TextView::deleteSelection()
{
    m_session->replaceSelection(QString(), EditSession::Kind::Command);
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
    m_session->replaceSelection(text, EditSession::Kind::Command);
    m_session->breakMerge();
}

void TextView::selectAll()
{
    placeCaret(text().size(), 0);
}

void TextView::setOverwriteMode(bool on)
{
    m_overwrite = on;
    viewport()->update();
}

// --- Caret and selection ----------------------------------------------------------------------

void TextView::setSelection(qsizetype anchor, qsizetype caret)
{
    placeCaret(caret, anchor);
    ensureCaretVisible();
}

void TextView::placeCaret(qsizetype caret, qsizetype anchor, qreal x)
{
    const qreal desiredX = m_desiredX;
    m_session->setSelection(anchor, caret);
    m_caretX = m_session->caret() == caret ? x : -1;
    m_desiredX = desiredX;
}

void TextView::moveCaret(KeyMap::Action action, bool extend)
{
    using Action = KeyMap::Action;
    using Unit = TextNavigation::Unit;
    const qsizetype caret = m_session->caret();
    const qsizetype anchor = m_session->anchor();
    const bool vertical = action == Action::Up || action == Action::Down ||
                          action == Action::PageUp || action == Action::PageDown;
    if (!vertical)
        m_desiredX = -1;
    else if (m_desiredX < 0)
        m_desiredX = m_navigation.caretX({caret, m_caretX});

    TextNavigation::Place to{caret, -1};
    const bool sideways = action == Action::Left || action == Action::Right;
    if (sideways && !extend && hasSelection()) {
        // The selection collapses to its end on that side of the screen.
        const bool leftIsStart = !m_navigation.isRightToLeft(caret);
        to.position = (action == Action::Left) == leftIsStart ? selectionStart() : selectionEnd();
    } else {
        switch (action) {
        case Action::Left:
        case Action::Right:
        case Action::WordLeft:
        case Action::WordRight:
            to = m_navigation.moveVisually({caret, m_caretX},
                                           action == Action::WordLeft || action == Action::WordRight
                                               ? Unit::Word
                                               : Unit::Cluster,
                                           action == Action::Right || action == Action::WordRight);
            break;
        case Action::Up:
        case Action::Down:
            to.position = m_navigation.vertical(caret, action == Action::Down ? 1 : -1, m_desiredX);
            break;
        case Action::PageUp:
        case Action::PageDown: {
            const int rows = m_scroll.pageRows() * (action == Action::PageDown ? 1 : -1);
            to.position = m_navigation.vertical(caret, rows, m_desiredX);
            m_scroll.scrollRows(rows);
            break;
        }
        case Action::LineStart:
            to.position = m_navigation.rowStart(caret);
            break;
        case Action::LineEnd:
            to.position = m_navigation.rowEnd(caret);
            break;
        case Action::DocumentStart:
            to.position = 0;
            break;
        case Action::DocumentEnd:
            to.position = text().size();
            break;
        default:
            return;
        }
    }
    placeCaret(to.position, extend ? anchor : to.position, to.x);
    ensureCaretVisible();
}

void TextView::restartBlink()
{
    m_caretShown = true;
    const int flash = QGuiApplication::styleHints()->cursorFlashTime();
    if (flash > 0 && hasFocus())
        m_blink.start(flash / 2, this);
    else
        m_blink.stop();
    viewport()->update(cursorRect().adjusted(-2, 0, 2, 0));
}

void TextView::updatePrimarySelection()
{
    if (!m_clipboard->supportsSelection() || !hasSelection() ||
        selectionEnd() - selectionStart() > PrimarySelectionLimit)
        return;
    m_clipboard->setSelectionText(selectedText());
}

// --- Keys -------------------------------------------------------------------------------------

bool TextView::focusNextPrevChild(bool)
{
    // Tab is text here.
    return false;
}

bool TextView::event(QEvent *event)
{
    if (event->type() == QEvent::ShortcutOverride &&
        KeyMap::claims(*static_cast<QKeyEvent *>(event))) {
        event->accept();
        return true;
    }
    return QAbstractScrollArea::event(event);
}

void TextView::keyPressEvent(QKeyEvent *event)
{
    const KeyMap::Binding binding = KeyMap::lookup(*event);
    if (binding.action == KeyMap::Action::None) {
        event->ignore();
        return;
    }
    run(binding, event->text());
}

void TextView::run(KeyMap::Binding binding, const QString &typed)
{
    using Action = KeyMap::Action;
    switch (binding.action) {
    case Action::None:
        break;
    case Action::Backspace:
    case Action::DeleteWordBack:
        deleteBackward(binding.action == Action::DeleteWordBack);
        break;
    case Action::Delete:
    case Action::DeleteWordForward:
        deleteForward(binding.action == Action::DeleteWordForward);
        break;
    case Action::NewLine:
        insertTyped(QStringLiteral("\n"));
        break;
    case Action::Tab:
        insertTyped(QStringLiteral("\t"));
        break;
    case Action::Type:
        insertTyped(typed);
        break;
    case Action::ToggleOverwrite:
        setOverwriteMode(!m_overwrite);
        break;
    case Action::Undo:
        undo();
        break;
    case Action::Redo:
        redo();
        break;
    case Action::Cut:
        cut();
        break;
    case Action::Copy:
        copy();
        break;
    case Action::Paste:
        paste();
        break;
    case Action::SelectAll:
        selectAll();
        break;
    default:
        moveCaret(binding.action, binding.extend);
        break;
    }
}

// --- Scrolling --------------------------------------------------------------------------------

qreal TextView::availableHeight() const
{
    return std::max<qreal>(1, viewport()->height() - 2 * TopMargin);
}

void TextView::scrollRows(int rows)
{
    m_scroll.scrollRows(rows);
    viewMoved();
}

void TextView::ensureCaretVisible()
{
    m_scroll.ensureVisible(m_session->caret());
    viewMoved();
}

void TextView::viewMoved()
{
    updateScrollBar();
    viewport()->update();
}

void TextView::updateScrollBar()
{
    QScrollBar *bar = verticalScrollBar();
    m_updatingBar = true;
    bar->setRange(0, m_scroll.barMaximum());
    bar->setSingleStep(1);
    bar->setPageStep(m_scroll.barPageStep());
    // Dragging keeps the thumb under the mouse; the view follows it, not the other way round.
    if (!bar->isSliderDown()) {
        m_barValue = m_scroll.barValue();
        bar->setValue(m_barValue);
    }
    m_updatingBar = false;
}

void TextView::scrollBarMoved(int value)
{
    if (m_updatingBar || value == m_barValue)
        return;
    m_barValue = value;
    m_scroll.scrollToBarValue(value);
    // Once the thumb is let go (or was set by a program), it shows where the view really is.
    if (!verticalScrollBar()->isSliderDown())
        updateScrollBar();
    viewport()->update();
}

void TextView::scrollBarAction(int action)
{
    switch (action) {
    case QAbstractSlider::SliderSingleStepAdd:
        scrollRows(1);
        break;
    case QAbstractSlider::SliderSingleStepSub:
        scrollRows(-1);
        break;
    case QAbstractSlider::SliderPageStepAdd:
        scrollRows(m_scroll.pageRows());
        break;
    case QAbstractSlider::SliderPageStepSub:
        scrollRows(-m_scroll.pageRows());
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
    m_scroll.setHeight(availableHeight());
    m_scroll.relayout();
    m_caretX = -1;
    viewMoved();
}

void TextView::wheelEvent(QWheelEvent *event)
{
    const QPoint pixels = event->pixelDelta();
    if (!pixels.isNull())
        m_scroll.scrollPixels(-pixels.y());
    else
        m_scroll.scrollBy(-event->angleDelta().y() / 120.0 * QApplication::wheelScrollLines());
    viewMoved();
    event->accept();
}

void TextView::autoScroll()
{
    if (m_selecting == SelectBy::Nothing) {
        m_autoScroll.stop();
        return;
    }
    // Near an edge or beyond it the view keeps scrolling while the button is held, faster the
    // farther out the pointer is, whether the pointer moves or not.
    const qreal line = m_layout.lineHeight();
    const qreal y = m_lastMouse.y();
    const qreal height = viewport()->height();
    if (y < line)
        scrollRows(-std::max(1, int((line - y) / line)));
    else if (y > height - line)
        scrollRows(std::max(1, int((y - height + line) / line)));
    else
        m_autoScroll.stop();
    extendSelection(positionAt(m_lastMouse));
}

// --- Geometry ---------------------------------------------------------------------------------

template <typename F> void TextView::forEachVisibleRow(F &&visit) const
{
    m_scroll.forEachVisibleRow(TopMargin, viewport()->height(), visit);
}

qsizetype TextView::positionAt(const QPointF &point, bool onCharacter) const
{
    const qreal x = point.x() - SideMargin;
    const auto inRow = [&](const LayoutRow &row) {
        return onCharacter ? m_navigation.characterAt(row, x)
                           : TextNavigation::positionInRow(row, x);
    };
    if (point.y() < TopMargin)
        return inRow(m_scroll.topRow());
    qsizetype found = -1;
    LayoutRow last;
    const qreal y = std::min<qreal>(point.y(), viewport()->height() - 1);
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
    return last.isValid() ? inRow(last) : text().size();
}

QRectF TextView::caretRectAt(qsizetype position, qreal x) const
{
    const LayoutRow target = m_layout.rowAt(position);
    const qsizetype start = target.start();
    QRectF rect;
    forEachVisibleRow([&](const LayoutRow &row, qreal top) {
        if (row.start() != start)
            return true;
        rect = QRectF(SideMargin + m_navigation.caretX({position, x}), top, 1, row.height());
        return false;
    });
    return rect;
}

QRect TextView::cursorRect() const
{
    const qsizetype caret = m_session->caret();
    if (!m_preedit.isEmpty()) {
        // The caret inside the pre-edit text, as the pre-edit layout draws it.
        const LayoutRow row = m_layout.rowAt(caret);
        const auto shown = m_layout.unitWithPreedit(caret, m_preedit, m_preeditCursor);
        const int at = int(caret - row.unit->start) + m_preeditCursor;
        const QTextLine line = shown->layout.lineForTextPosition(at);
        QRectF rect;
        forEachVisibleRow([&](const LayoutRow &visible, qreal top) {
            if (visible.unit != row.unit)
                return true;
            const qreal origin = top - visible.line().y();
            rect = QRectF(SideMargin + line.cursorToX(at), origin + line.y(), 1, line.height());
            return false;
        });
        return rect.toAlignedRect();
    }
    QRectF rect = caretRectAt(caret, m_caretX);
    if (m_overwrite && !rect.isEmpty()) {
        // The box of the character the caret covers, or an average one at the end of a line.
        const Text &text = m_session->text();
        if (caret < text.size() && text.at(caret) != u'\n') {
            const LayoutRow row = m_layout.rowAt(caret);
            const qsizetype next =
                std::min(m_navigation.step(caret, TextNavigation::Unit::Cluster, true), row.end());
            const TextNavigation::Box box = TextNavigation::clusterBox(row, caret, next);
            rect.setLeft(SideMargin + box.left);
            rect.setRight(SideMargin + std::max(box.right, box.left + 1));
        } else {
            rect.setWidth(std::max<qreal>(1, QFontMetricsF(font(), viewport()).averageCharWidth()));
        }
    }
    return rect.toAlignedRect();
}

// --- Accessibility ----------------------------------------------------------------------------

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
    if (position < 0 || position >= text().size())
        return {};
    const LayoutRow target = m_layout.rowAt(position);
    const qsizetype start = target.start();
    QRectF rect;
    forEachVisibleRow([&](const LayoutRow &row, qreal top) {
        if (row.start() != start)
            return true;
        const qsizetype next =
            std::clamp(m_navigation.step(position, TextNavigation::Unit::Cluster, true),
                       position + 1, std::max(position + 1, row.end()));
        const TextNavigation::Box box = TextNavigation::clusterBox(row, position, next);
        rect = QRectF(SideMargin + box.left, top, std::max<qreal>(1, box.right - box.left),
                      row.height());
        return false;
    });
    return rect.toAlignedRect().translated(viewport()->pos());
}

qsizetype TextView::accessPositionAt(const QPoint &point) const
{
    const QPoint inViewport = point - viewport()->pos();
    if (!viewport()->rect().contains(inViewport))
        return -1;
    return positionAt(inViewport, true);
}

std::pair<qsizetype, qsizetype> TextView::accessVisualLine(qsizetype position) const
{
    const LayoutRow row = m_layout.rowAt(std::clamp<qsizetype>(position, 0, text().size()));
    return {row.start(), row.end()};
}

void TextView::accessScrollTo(qsizetype position)
{
    m_scroll.ensureVisible(std::clamp<qsizetype>(position, 0, text().size()));
    viewMoved();
}

void TextView::accessReplace(qsizetype position, qsizetype length, const QString &text)
{
    m_session->edit(position, length, text, EditSession::Kind::Command);
}

// --- Painting ---------------------------------------------------------------------------------

void TextView::paintEvent(QPaintEvent *event)
{
    QPainter painter(viewport());
    const QPalette &colours = palette();
    painter.setPen(colours.color(QPalette::Text));
    const qsizetype caret = m_session->caret();
    const qsizetype selStart = selectionStart();
    const qsizetype selEnd = selectionEnd();
    const bool showCaret = hasFocus() && m_caretShown;
    const QRectF clip = event->rect();
    const qreal bottom = viewport()->height();
    const QRect caretBox = showCaret ? cursorRect() : QRect();

    LayoutRow row = m_scroll.topRow();
    qreal y = TopMargin - row.line().y();
    while (row.isValid() && y < bottom) {
        const auto &unit = row.unit;
        const qsizetype unitEnd = unit->start + unit->length;
        const bool holdsCaret =
            caret >= unit->start && (caret < unitEnd || (unit->lastOfLine && caret == unitEnd));
        std::shared_ptr<const LayoutUnit> shown = unit;
        if (holdsCaret && !m_preedit.isEmpty())
            shown = m_layout.unitWithPreedit(caret, m_preedit, m_preeditCursor);

        QList<QTextLayout::FormatRange> selections;
        if (selStart < unitEnd && selEnd > unit->start) {
            QTextLayout::FormatRange range;
            range.start = int(std::max(selStart, unit->start) - unit->start);
            range.length = int(std::min(selEnd, unitEnd) - unit->start) - range.start;
            range.format.setBackground(colours.brush(QPalette::Highlight));
            range.format.setForeground(colours.brush(QPalette::HighlightedText));
            selections << range;
        }
        const bool blockCaret = holdsCaret && showCaret && m_overwrite && m_preedit.isEmpty();
        if (blockCaret && caret < unitEnd) {
            // The overwrite caret shows the character it covers in inverted colours.
            QTextLayout::FormatRange range;
            range.start = int(caret - unit->start);
            range.length = int(
                std::min(m_navigation.step(caret, TextNavigation::Unit::Cluster, true), unitEnd) -
                caret);
            range.format.setBackground(colours.brush(QPalette::Text));
            range.format.setForeground(colours.brush(QPalette::Base));
            selections << range;
        }
        const QPointF origin(SideMargin, y);
        shown->layout.draw(&painter, origin, selections, clip);
        // A selected line break shows as a space's width of highlight after the line's end,
        // which is on the left of a line that runs from right to left.
        if (unit->lastOfLine && selStart <= unitEnd && selEnd > unitEnd) {
            const QTextLine last = shown->layout.lineAt(shown->rows() - 1);
            const QRectF drawn = last.naturalTextRect();
            const qreal width = QFontMetricsF(font(), viewport()).horizontalAdvance(u' ');
            const qreal x = unit->rightToLeft ? drawn.left() - width : drawn.right();
            painter.fillRect(QRectF(origin.x() + x, y + last.y(), width, last.height()),
                             colours.brush(QPalette::Highlight));
        }
        if (holdsCaret && showCaret && !(blockCaret && caret < unitEnd) && !caretBox.isEmpty())
            painter.fillRect(caretBox, colours.brush(QPalette::Text));
        if (m_dropCaret >= unit->start && m_dropCaret <= unitEnd)
            painter.fillRect(caretRectAt(m_dropCaret), colours.brush(QPalette::Text));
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
        viewport()->update(cursorRect().adjusted(-2, 0, 2, 0));
    } else if (event->timerId() == m_autoScroll.timerId()) {
        autoScroll();
    } else if (event->timerId() == m_primary.timerId()) {
        // A selection being dragged out is offered once the button is let go.
        m_primary.stop();
        if (m_selecting == SelectBy::Nothing)
            updatePrimarySelection();
    } else if (event->timerId() == m_tripleClick.timerId()) {
        m_tripleClick.stop();
    } else {
        QAbstractScrollArea::timerEvent(event);
    }
}

// --- Mouse ------------------------------------------------------------------------------------

void TextView::extendSelection(qsizetype position)
{
    switch (m_selecting) {
    case SelectBy::Nothing:
        return;
    case SelectBy::Characters:
        placeCaret(position, m_session->anchor());
        return;
    case SelectBy::Words:
    case SelectBy::Lines: {
        // Whole words (or lines) from the one first taken in to the one under the pointer.
        const auto [from, to] = m_selecting == SelectBy::Words ? m_navigation.wordAt(position)
                                                               : m_navigation.lineAt(position);
        if (from < m_pressedFrom)
            placeCaret(from, m_pressedTo);
        else
            placeCaret(std::max(to, m_pressedTo), m_pressedFrom);
        return;
    }
    }
}

void TextView::mousePressEvent(QMouseEvent *event)
{
    const QPointF point = event->position();
    const qsizetype at = positionAt(point);
    m_session->breakMerge();
    if (event->button() == Qt::LeftButton) {
        m_lastMouse = point;
        if (m_tripleClick.isActive() && (point.toPoint() - m_doubleClickPoint).manhattanLength() <
                                            QApplication::startDragDistance()) {
            m_tripleClick.stop();
            // The line with its line break, so that cutting it leaves no blank line.
            const auto [from, to] = m_navigation.lineAt(at);
            m_pressedFrom = from;
            m_pressedTo = to;
            m_selecting = SelectBy::Lines;
            placeCaret(to, from);
            return;
        }
        const bool extend = event->modifiers() & Qt::ShiftModifier;
        if (!extend && hasSelection() && at >= selectionStart() && at < selectionEnd()) {
            m_mayDrag = true;
            m_pressPoint = point.toPoint();
            return;
        }
        const TextNavigation::Place place = m_navigation.placeAt(at, point.x() - SideMargin);
        placeCaret(at, extend ? m_session->anchor() : at, place.x);
        m_selecting = SelectBy::Characters;
    } else if (event->button() == Qt::MiddleButton && m_clipboard->supportsSelection()) {
        const QString text = m_clipboard->selectionText();
        if (!text.isEmpty()) {
            placeCaret(at, at);
            pasteText(text);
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
            m_session->edit(start, length, QString(), EditSession::Kind::Command);
        return;
    }
    if (m_selecting == SelectBy::Nothing || !(event->buttons() & Qt::LeftButton))
        return;
    m_lastMouse = point;
    extendSelection(positionAt(point));
    const qreal line = m_layout.lineHeight();
    if (point.y() < line || point.y() > viewport()->height() - line)
        m_autoScroll.start(AutoScrollInterval, this);
    else
        m_autoScroll.stop();
}

void TextView::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_mayDrag) {
        m_mayDrag = false;
        const qsizetype at = positionAt(event->position());
        placeCaret(at, at);
    }
    if (m_selecting != SelectBy::Nothing && hasSelection())
        m_primary.start(0, this);
    m_selecting = SelectBy::Nothing;
    m_autoScroll.stop();
}

void TextView::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        mousePressEvent(event);
        return;
    }
    // The word (or the run of spaces) under the pointer; a drag goes on by words.
    const auto [from, to] = m_navigation.wordAt(positionAt(event->position(), true));
    m_pressedFrom = from;
    m_pressedTo = to;
    m_selecting = SelectBy::Words;
    m_lastMouse = event->position();
    placeCaret(to, from);
    m_doubleClickPoint = event->position().toPoint();
    m_tripleClick.start(QGuiApplication::styleHints()->mouseDoubleClickInterval(), this);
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
    add(tr("Select All"), "select-all", QKeySequence::SelectAll, !text().isEmpty(),
        &TextView::selectAll);
    return menu;
}

void TextView::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu *menu = createContextMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

// --- Drag and drop ----------------------------------------------------------------------------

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
        scrollRows(-1);
    else if (y > viewport()->height() - m_layout.lineHeight())
        scrollRows(1);
    viewport()->update();
    event->acceptProposedAction();
}

void TextView::dragLeaveEvent(QDragLeaveEvent *)
{
    m_dropCaret = -1;
    viewport()->update();
}

void TextView::dropEvent(QDropEvent *event)
{
    m_dropCaret = -1;
    const qsizetype at = positionAt(event->position());
    const bool ontoSelection = hasSelection() && at >= selectionStart() && at <= selectionEnd();
    const bool moveWithin = event->source() == this && hasSelection() &&
                            event->dropAction() == Qt::MoveAction &&
                            !(event->modifiers() & Qt::ControlModifier);
    event->acceptProposedAction();
    if (moveWithin) {
        if (ontoSelection)
            placeCaret(at, at);
        else
            m_session->moveSelection(at);
        return;
    }
    // Text from elsewhere goes in where it falls, the selection staying as it is, and is
    // selected there.
    const QString text = event->mimeData() ? event->mimeData()->text() : QString();
    if (text.isEmpty())
        return;
    placeCaret(at, at);
    pasteText(text);
    placeCaret(m_session->caret(), at);
}

// --- Input methods ----------------------------------------------------------------------------

void TextView::inputMethodEvent(QInputMethodEvent *event)
{
    const QString commit = event->commitString();
    // The selection gives way to what the input method writes as soon as it starts writing.
    if (hasSelection() && event->replacementLength() == 0 &&
        (!commit.isEmpty() || !event->preeditString().isEmpty()))
        m_session->replaceSelection(QString(), EditSession::Kind::Typing);
    if (!commit.isEmpty() || event->replacementLength() > 0) {
        qsizetype from = selectionStart();
        qsizetype length = selectionEnd() - from;
        if (event->replacementLength() > 0 || event->replacementStart() != 0) {
            from = std::clamp<qsizetype>(m_session->caret() + event->replacementStart(), 0,
                                         text().size());
            length = event->replacementLength();
        }
        m_session->edit(from, length, commit, EditSession::Kind::Typing);
    }
    m_preedit = event->preeditString();
    m_preeditCursor = int(m_preedit.size());
    for (const QInputMethodEvent::Attribute &attribute : event->attributes()) {
        if (attribute.type == QInputMethodEvent::Cursor)
            m_preeditCursor = std::clamp(attribute.start, 0, int(m_preedit.size()));
    }
    restartBlink();
    viewport()->update();
    if (hasFocus())
        QGuiApplication::inputMethod()->update(Qt::ImCursorRectangle);
    event->accept();
}

QVariant TextView::inputMethodQuery(Qt::InputMethodQuery query) const
{
    const Text &text = m_session->text();
    const qsizetype caret = m_session->caret();
    const qsizetype anchor = m_session->anchor();
    // The surrounding text is the caret's line, or a window of it around the caret.
    const qsizetype line = text.lineAt(caret);
    const qsizetype lineStart = text.lineStart(line);
    const qsizetype lineEnd = lineStart + text.lineLength(line);
    qsizetype from = std::max(lineStart, caret - SurroundingLimit);
    qsizetype to = std::min(lineEnd, caret + SurroundingLimit);
    if (from > lineStart && QChar::isLowSurrogate(text.at(from)))
        ++from;
    if (to < lineEnd && QChar::isLowSurrogate(text.at(to)))
        ++to;
    switch (query) {
    case Qt::ImEnabled:
        return true;
    case Qt::ImHints:
        return int(inputMethodHints());
    case Qt::ImCursorRectangle:
        // Where the caret is drawn, inside the pre-edit text too.
        return cursorRect().translated(viewport()->pos());
    case Qt::ImFont:
        return font();
    case Qt::ImCursorPosition:
        return TextViewEvents::toOffset(caret - from);
    case Qt::ImAnchorPosition:
        return TextViewEvents::toOffset(std::clamp(anchor, from, to) - from);
    case Qt::ImSurroundingText:
        return text.mid(from, to - from);
    case Qt::ImCurrentSelection: {
        const qsizetype start = std::clamp(selectionStart(), from, to);
        const qsizetype end = std::clamp(selectionEnd(), from, to);
        return text.mid(start, end - start);
    }
    case Qt::ImTextBeforeCursor:
        return text.mid(from, caret - from);
    case Qt::ImTextAfterCursor:
        return text.mid(caret, to - caret);
    case Qt::ImAbsolutePosition:
        return caret;
    case Qt::ImMaximumTextLength:
        return QVariant();
    default:
        return QAbstractScrollArea::inputMethodQuery(query);
    }
}
