// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/textview.h"

#include "engine/inputmethodtext.h"
#include "engine/textviewaccessible.h"
#include "platform/clipboard.h"

#include <QApplication>
#include <QDrag>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QInputMethod>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QStyleHints>

#include <algorithm>
#include <cmath>

namespace {
// Layout x coordinates start this far in from the viewport's left edge, and the wrap width is the
// viewport's less this margin on both sides. The top margin is treated alike when the visible
// height is set.
constexpr qreal SideMargin = 4;
constexpr qreal TopMargin = 4;
// The X11 primary selection is not offered for selections beyond this many units.
constexpr qsizetype PrimarySelectionLimit = qsizetype(32) << 20;
// How often a drag beyond or near an edge scrolls, in milliseconds.
constexpr int AutoScrollInterval = 50;
} // namespace

// Members are initialised in the order the header declares them, whatever the order here. The
// layout, navigation and scroll model are declared before the actions, geometry and painter that
// are handed them, and the geometry before the painter; moving a declaration would hand out
// objects not yet constructed.
TextView::TextView(EditSession &session, Clipboard &clipboard, QWidget *parent)
    : QAbstractScrollArea(parent), m_session(&session),
      m_actions(session, m_navigation, m_scroll, clipboard),
      m_geometry(m_layout, m_navigation, m_scroll, SideMargin, TopMargin),
      m_painter(m_layout, m_navigation, m_scroll, m_geometry)
{
    setUp();
}

TextView::~TextView() = default;

// The layout gets its paint device, font and text first, then the signals are connected, and
// updateWidth() comes last because it sets the scroll bar from a layout that must already have all
// three.
void TextView::setUp()
{
    // Before anything can ask for this widget's accessible interface.
    installTextViewAccessibility();
    setFrameShape(QFrame::NoFrame);
    // Text wraps at the viewport's width, so there is nothing to scroll sideways. The vertical bar
    // is always shown so that its coming and going can't change that width and wrap the text anew.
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
    connect(m_session, &EditSession::grown, this, &TextView::textGrew);
    connect(m_session, &EditSession::caretMoved, this, &TextView::caretMoved);
    // The edit actions call this once they have placed the caret. caretMoved() leaves the caret
    // undrawn while they are placing it and relies on this call to draw it.
    m_actions.setPlacedHandler([this] { updateCaret(); });
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &TextView::scrollBarMoved);
    connect(verticalScrollBar(), &QScrollBar::actionTriggered, this, &TextView::scrollBarAction);
    connect(verticalScrollBar(), &QScrollBar::sliderReleased, this, &TextView::updateScrollBar);
    updateWidth();
}

void TextView::setAccessibilityObserver(AccessibilityObserver observer)
{
    TextViewEvents::setObserver(observer);
}

// --- What the session reports -----------------------------------------------------------------

void TextView::textChanged(const TextChange &change)
{
    const Text &text = m_session->text();
    // Where the changed rows were, laid out as they were: from the change to the end of its line.
    const auto lineEnd = [](const Text &in, qsizetype position) {
        // Takes the text as an argument because it is needed twice: for the text before the
        // change, with the removed length, and for the text after it, with the added length.
        const qsizetype line = in.lineAt(position);
        return in.lineStart(line) + in.lineLength(line);
    };
    // This has to be measured before setText() below, while the layout still stands for the old
    // text. The pair is a top and a bottom in the viewport; a top not above the bottom means that
    // none of the rows is on screen. After a reload everything is drawn, so nothing is measured.
    const auto before =
        change.reload
            ? std::pair<qreal, qreal>{}
            : m_geometry.rowsSpan(change.position,
                                  lineEnd(change.before, change.position + change.removed));
    m_layout.setText(text);
    if (change.reload) {
        // A reload is a different text: no layout, pre-edit text or scroll position of the old one
        // means anything in it, so the view starts again at position 0.
        m_layout.clear();
        m_preedit.clear();
        m_composition = {};
        m_scroll.reset(0);
    } else {
        // Only the lines of a change within one line keep their layouts.
        const qsizetype line = change.before.lineAt(change.position);
        // Both ends of the change must lie in one line, in the old text and in the new. Typing "x"
        // passes; typing a line break at position p fails, since p + 1 is then in the next line,
        // and all layouts are dropped.
        if (change.before.lineAt(change.position + change.removed) == line &&
            text.lineAt(change.position + change.added) == line)
            m_layout.lineEdited(line, change.position, change.removed, change.added);
        else
            m_layout.clear();
        m_scroll.textChanged(change.position, change.removed, change.added);
    }
    // Lets mouseMoveEvent() tell, after a drag has run, whether the offsets it noted beforehand
    // still fit the text.
    ++m_revision;
    // The caret place the actions remember belongs to the rows before this change, so it must be
    // dropped before cursorRect() asks for it again.
    m_actions.forgetPlace();
    TextViewEvents::postTextChange(this, change, text);
    if (change.reload) {
        viewMoved();
        return;
    }
    // Scrolling comes before the new rows are measured, so that their span is the one they will be
    // painted at.
    m_scroll.ensureVisible(m_session->caret());
    // The selection drawn last moved with the text.
    m_paintedSelection = {EditSession::follow(m_paintedSelection.first, change.position,
                                              change.removed, change.added),
                          EditSession::follow(m_paintedSelection.second, change.position,
                                              change.removed, change.added)};
    // Only the changed rows are drawn again, unless the rows below them moved (a line break
    // came or went, the line took more rows or fewer): then everything from the change down.
    const auto after =
        m_geometry.rowsSpan(change.position, lineEnd(text, change.position + change.added));
    // If a line's rows ended at 80 and now end at 120, everything under it has moved and the
    // damage runs to the bottom of the viewport. The last test catches a replaced range that held
    // a line break even when the new text has as many lines as the old.
    const bool below = before.second != after.second ||
                       text.lineCount() != change.before.lineCount() ||
                       change.before.lineAt(change.position + change.removed) !=
                           change.before.lineAt(change.position);
    // Either span can be empty when its rows are off screen. The top is then taken from the other
    // span, so that an empty one doesn't stretch the damage; with both empty the region stays
    // empty.
    const bool shownBefore = before.first < before.second;
    const bool shownAfter = after.first < after.second;
    qreal top =
        std::min(shownBefore ? before.first : after.first, shownAfter ? after.first : before.first);
    qreal bottom = below ? viewport()->height() : std::max(before.second, after.second);
    QRegion damage;
    if (shownBefore || shownAfter)
        damage = rowsRect(top, bottom);
    showChanges(damage);
}

QRect TextView::rowsRect(qreal top, qreal bottom) const
{
    // Rounds outwards to whole pixels: rows from 10.4 to 20.2 give a rectangle from 10 to 21, so
    // that no partly covered pixel line is left undrawn.
    return QRectF(0, top, viewport()->width(), bottom - top).toAlignedRect();
}

QRegion TextView::rowsRegion(qsizetype from, qsizetype to) const
{
    // The ends may come in either order, as caretMoved() passes an old and a new end without
    // knowing which is the smaller.
    const auto [top, bottom] = m_geometry.rowsSpan(std::min(from, to), std::max(from, to));
    return top < bottom ? QRegion(rowsRect(top, bottom)) : QRegion();
}

void TextView::showChanges(const QRegion &damage)
{
    if (!m_keyRunning)
        updateScrollBar();
    // The damage was worked out for the view as it stands now, but the pixels on screen belong to
    // the top row last painted. If the two differ, no part of the screen can be kept. The painted
    // top starts at -1, so everything is drawn until a first paint has recorded it.
    if (m_scroll.top() != m_paintedTop)
        viewport()->update();
    else if (!damage.isEmpty())
        viewport()->update(damage);
}

// Growth leaves the earlier positions as they are, so unlike textChanged() this neither moves the
// painted selection nor counts up m_revision, and a drag of selected text under way can still
// finish as a move.
void TextView::textGrew(const TextChange &change)
{
    // Nothing moves: the rows already laid out stay where they were, and the view stays on the
    // same text, with room to go further.
    m_layout.setText(m_session->text());
    m_layout.clear();
    m_scroll.relayout();
    TextViewEvents::postTextChange(this, change, m_session->text());
    viewMoved();
}

void TextView::setLengthHint(qsizetype units)
{
    // Only the bar's range and thumb follow the new estimate; the view stays where it is.
    m_scroll.setLengthHint(units);
    updateScrollBar();
}

void TextView::caretMoved(qsizetype oldCaret, qsizetype oldAnchor)
{
    m_actions.forgetPlace();
    const qsizetype caret = m_session->caret();
    const qsizetype anchor = m_session->anchor();
    // A caret without a selection moving is no change of the selection.
    const bool selectionMoved = (oldCaret != oldAnchor || caret != anchor) &&
                                std::minmax(oldCaret, oldAnchor) != std::minmax(caret, anchor);
    // The caret where it was drawn, and the rows where the selection drawn differs from this
    // one; where the caret is drawn now once that is known (a move of the edit actions' own
    // tells it when it has placed the caret).
    QRegion damage(m_paintedCaret.adjusted(-2, 0, 2, 0));
    // The painted selection may date from a longer text, so its ends are held to the present size
    // before the layout is asked about them.
    const qsizetype size = m_session->text().size();
    const auto [paintedStart, paintedEnd] = m_paintedSelection;
    const qsizetype start = selectionStart();
    const qsizetype end = selectionEnd();
    // Two empty selections at different positions draw nothing, so a plain caret move adds no rows
    // here.
    if ((paintedStart != start || paintedEnd != end) &&
        (paintedStart != paintedEnd || start != end)) {
        // When one of the two is empty, all the rows of the other change. When neither is, only
        // the stretches between the old and new ends do: going from 10–20 to 10–30 draws the rows
        // from 20 to 30 again, and the row of position 10 at most.
        if (paintedStart == paintedEnd || start == end) {
            damage += rowsRegion(std::min(paintedStart, size), std::min(paintedEnd, size));
            damage += rowsRegion(start, end);
        } else {
            damage += rowsRegion(std::min(paintedStart, size), start);
            damage += rowsRegion(std::min(paintedEnd, size), end);
        }
    }
    m_caretShown = true;
    restartBlink(!m_actions.placing());
    showChanges(damage);
    // A timer of 0 fires once control is back in the event loop, and starting it again replaces
    // the one waiting. A run of caret moves thus copies the selected text once, not at each step.
    if (selectionMoved && m_session->hasSelection())
        m_primary.start(0, this);
    if (hasFocus())
        QGuiApplication::inputMethod()->update(Qt::ImQueryInput);
    TextViewEvents::postCaretChange(this, m_session->text(), selectionStart(), selectionEnd(),
                                    caret, selectionMoved, oldCaret != caret);
}

// --- Editing and the caret --------------------------------------------------------------------

void TextView::replaceRange(qsizetype position, qsizetype length, QStringView inserted)
{
    m_session->edit(position, length, inserted.toString(), EditSession::Kind::Command);
}

void TextView::deleteSelection()
{
    m_session->replaceSelection(QString(), EditSession::Kind::Command);
}

void TextView::setOverwriteMode(bool on)
{
    // The caret changes between a bar and a box, and its split part comes or goes, without the
    // caret moving, so no caretMoved() would draw it.
    m_actions.setOverwrite(on);
    viewport()->update();
}

void TextView::setSelection(qsizetype anchor, qsizetype caret)
{
    // The caret comes first in placeCaret(), the anchor second, the reverse of this method's own
    // order.
    m_actions.placeCaret(caret, anchor);
    ensureCaretVisible();
}

void TextView::restartBlink(bool drawCaret)
{
    m_caretShown = true;
    // The flash time is a whole cycle, shown and hidden, so each phase lasts half of it: 1000 ms
    // toggles the caret every 500 ms. A time of 0 or less means no blinking, and the caret then
    // stays shown.
    const int flash = QGuiApplication::styleHints()->cursorFlashTime();
    if (flash > 0 && hasFocus())
        m_blink.start(flash / 2, this);
    else
        m_blink.stop();
    if (drawCaret)
        updateCaret();
}

void TextView::updateCaret()
{
    // The two extra pixels on each side match those caretMoved() adds around the caret last
    // painted, so the old and new places are covered alike.
    viewport()->update(cursorRect().adjusted(-2, 0, 2, 0));
    const QRect other = otherCursorRect();
    if (!other.isEmpty())
        viewport()->update(other.adjusted(-2, 0, 2, 0));
}

void TextView::updatePrimarySelection()
{
    Clipboard &clipboard = m_actions.clipboard();
    // The length is checked before selectedText() builds a string. The limit comes to 33,554,432
    // units; with one more, or with no selection at all, the primary selection keeps what it had.
    if (!clipboard.supportsSelection() || !hasSelection() ||
        selectionEnd() - selectionStart() > PrimarySelectionLimit)
        return;
    clipboard.setSelectionText(selectedText());
}

// --- Keys -------------------------------------------------------------------------------------

bool TextView::focusNextPrevChild(bool)
{
    // Tab is text here.
    return false;
}

bool TextView::event(QEvent *event)
{
    // Qt asks this before it tries a key as a shortcut. Accepting makes the key arrive in
    // keyPressEvent() even when a menu or window has a shortcut on it.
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
        // An ignored key goes on to the parent widget, which may have a use for it.
        event->ignore();
        return;
    }
    // Compared after the key has run, since switching the overwrite mode changes the caret's shape
    // without an edit or a caret move to report it.
    const bool wasOverwriting = m_actions.overwrite();
    {
        // An edit and the caret's move each show what they changed as it changes; the scroll
        // bar, which asks the layout for estimates, is set once for the whole key, below.
        const QScopedValueRollback running(m_keyRunning, true);
        m_actions.run(binding, event->text());
    }
    if (m_actions.overwrite() != wasOverwriting)
        viewport()->update();
    // What the key changed has asked to be drawn already; only a scroll draws everything.
    showChanges({});
}

// --- Scrolling --------------------------------------------------------------------------------

void TextView::scrollRows(int rows)
{
    m_scroll.scrollRows(rows);
    viewMoved();
}

void TextView::ensureCaretVisible()
{
    m_scroll.ensureVisible(m_session->caret());
    showChanges({});
}

void TextView::viewMoved()
{
    updateScrollBar();
    viewport()->update();
}

void TextView::updateScrollBar()
{
    QScrollBar *bar = verticalScrollBar();
    // setRange() and setValue() can emit valueChanged, which comes straight back to
    // scrollBarMoved(). The flag makes that call return, so that setting the bar from the view
    // never scrolls the view.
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
    // The second test drops a value the bar already stood for. The bar is only an estimate, and
    // going back through it would shift the view from its exact place.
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
    // Qt emits this with the slider position already stepped but not yet taken over as the value.
    // Single and page steps are turned into exact rows here; the other actions, such as dragging
    // or going to either end, return and reach the view through scrollBarMoved().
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
    // Replaces the position Qt stepped to, which it would otherwise take over as the value after
    // this slot and so scroll a second time.
    verticalScrollBar()->setSliderPosition(m_barValue);
}

void TextView::scrollContentsBy(int, int)
{
    // The scroll bar is an estimate; the view scrolls itself from its own anchor.
}

void TextView::updateWidth()
{
    // Width and height are set before relayout(), which works from them. A viewport of 800 by 600
    // gives a layout width of 792 and a scroll height of 592, while the geometry takes the full
    // 600. The height is kept at 1 or more for a very low viewport.
    m_layout.setWidth(viewport()->width() - 2 * SideMargin);
    m_scroll.setHeight(std::max<qreal>(1, viewport()->height() - 2 * TopMargin));
    m_scroll.relayout();
    m_geometry.setHeight(viewport()->height());
    m_actions.forgetPlace();
    viewMoved();
}

void TextView::wheelEvent(QWheelEvent *event)
{
    // Touchpads and the like report pixels, which are followed exactly. Otherwise one wheel notch
    // is 120 units: with 3 lines a notch, turning it away from the user gives -3, towards the
    // beginning of the text.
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
    // The button may have been let go since the timer was started, in which case the timer ends
    // itself here.
    if (!m_mouse.isSelecting()) {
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
    // The pointer may not have moved, but after the scroll it stands over other text, so the
    // selection has to be carried on to there.
    m_mouse.dragTo(positionAt(m_lastMouse));
}

// --- Geometry ---------------------------------------------------------------------------------

QRect TextView::cursorRect() const
{
    const qsizetype caret = m_session->caret();
    // During a composition the caret belongs inside the pre-edit text, which comes before the
    // overwrite box as well.
    if (!m_preedit.isEmpty())
        return m_geometry.preeditCaretRect(caret, m_preedit, m_preeditCursor).toAlignedRect();
    QRectF rect = m_geometry.caretRect(m_actions.caretPlace());
    if (m_actions.overwrite() && !rect.isEmpty()) {
        // The box of the character the caret covers, or an average one at the end of a line.
        const Text &text = m_session->text();
        // A line break and the end of the text have no character box to take, hence the average
        // width there. In both cases the top and height stay those of the caret.
        if (caret < text.size() && text.at(caret) != u'\n') {
            const QRectF box = m_geometry.characterRect(caret);
            rect.setLeft(box.left());
            rect.setRight(box.right());
        } else {
            rect.setWidth(std::max<qreal>(1, QFontMetricsF(font(), viewport()).averageCharWidth()));
        }
    }
    return rect.toAlignedRect();
}

QRect TextView::otherCursorRect() const
{
    // A split caret shows where text of either direction would go; the pre-edit caret and the
    // overwrite box each have one place only.
    if (!m_preedit.isEmpty() || m_actions.overwrite())
        return {};
    return m_geometry.otherCaretRect(m_actions.caretPlace()).toAlignedRect();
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
    // The end of the text is a valid caret position but holds no character, so it gives an empty
    // rectangle. The geometry works in the viewport; the callers of the access methods use the
    // widget's coordinates, hence the shift.
    if (position < 0 || position >= text().size())
        return {};
    return m_geometry.characterRect(position).toAlignedRect().translated(viewport()->pos());
}

qsizetype TextView::accessPositionAt(const QPoint &point) const
{
    // The reverse of the shift in accessCharacterRect(). A point on the scroll bar or outside the
    // widget gives -1 and not the nearest position.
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
    TextPainter::Scene scene;
    scene.caret = m_session->caret();
    scene.selectionStart = selectionStart();
    scene.selectionEnd = selectionEnd();
    // Without focus, or in the hidden phase of a blink, both boxes stay null, and the null boxes
    // are also what is recorded below as painted.
    if (hasFocus() && m_caretShown) {
        scene.caretBox = cursorRect();
        scene.otherCaretBox = otherCursorRect();
    }
    scene.overwrite = m_actions.overwrite();
    scene.preedit = m_preedit;
    scene.preeditCursor = m_preeditCursor;
    scene.dropCaret = m_dropCaret;
    scene.font = font();
    scene.palette = palette();
    m_painter.paint(painter, event->rect(), TopMargin, viewport()->height(), scene);
    // What is on screen now, which later changes are drawn against.
    m_paintedTop = m_scroll.top();
    m_paintedCaret = scene.caretBox | scene.otherCaretBox;
    m_paintedSelection = {scene.selectionStart, scene.selectionEnd};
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
        // The font goes to the layout before updateWidth(), whose relayout has to measure with the
        // new one.
        m_layout.setFont(font());
        updateWidth();
        TextViewEvents::postAttributesChange(this);
    } else if (event->type() == QEvent::PaletteChange) {
        viewport()->update();
    }
}

void TextView::focusInEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusInEvent(event);
    // Starts with the caret shown, whatever phase the blinking stopped in when the focus was lost.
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
        updateCaret();
    } else if (event->timerId() == m_autoScroll.timerId()) {
        autoScroll();
    } else if (event->timerId() == m_primary.timerId()) {
        // A selection being dragged out is offered once the button is let go.
        m_primary.stop();
        // When the button is still held nothing is lost: mouseReleaseEvent() starts this timer
        // again.
        if (!m_mouse.isSelecting())
            updatePrimarySelection();
    } else if (event->timerId() == m_tripleClick.timerId()) {
        // Nothing to do but stop: the timer's being active is itself the sign that a third press
        // still counts as a triple click.
        m_tripleClick.stop();
    } else {
        QAbstractScrollArea::timerEvent(event);
    }
}

// --- Mouse ------------------------------------------------------------------------------------

void TextView::mousePressEvent(QMouseEvent *event)
{
    const QPointF point = event->position();
    const qsizetype at = positionAt(point);
    m_session->breakMerge();
    if (event->button() == Qt::LeftButton) {
        m_lastMouse = point;
        // A third press counts when it comes before the timer runs out and close to the double
        // click. With a drag distance of 10, a press 4 across and 5 down from it (9) selects by
        // lines, while one 5 and 5 away (10) is an ordinary press.
        if (m_tripleClick.isActive() && (point.toPoint() - m_doubleClickPoint).manhattanLength() <
                                            QApplication::startDragDistance()) {
            m_tripleClick.stop();
            m_mouse.pressLine(at);
            return;
        }
        const bool extend = event->modifiers() & Qt::ShiftModifier;
        // A press inside the selection may begin a drag or be a mere click, so the selection is
        // left alone until the mouse moves far enough or the button is let go. For a selection
        // 5–9, positions 5 to 8 wait like this and 9 starts a new selection.
        if (!extend && hasSelection() && at >= selectionStart() && at < selectionEnd()) {
            m_mayDrag = true;
            m_pressPoint = point.toPoint();
            return;
        }
        m_mouse.pressCharacters(at, point.x() - SideMargin, extend);
    } else if (event->button() == Qt::MiddleButton) {
        Clipboard &clipboard = m_actions.clipboard();
        const QString text = clipboard.supportsSelection() ? clipboard.selectionText() : QString();
        if (!text.isEmpty()) {
            // Placing the caret first collapses any selection, so the text goes in under the
            // pointer and doesn't replace what was selected.
            m_actions.placeCaret(at, at);
            m_actions.pasteText(text);
        }
    }
}

void TextView::mouseMoveEvent(QMouseEvent *event)
{
    const QPointF point = event->position();
    if (m_mayDrag && (event->buttons() & Qt::LeftButton)) {
        if ((point.toPoint() - m_pressPoint).manhattanLength() < QApplication::startDragDistance())
            return;
        // Cleared before exec(), which runs its own event loop, so that a later release isn't
        // taken for a click in the selection.
        m_mayDrag = false;
        // The range and the revision are noted now because the text and the selection can change
        // while exec() runs. If the revision differs afterwards, the range may cover other text
        // and nothing is removed.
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
    if (!m_mouse.isSelecting() || !(event->buttons() & Qt::LeftButton))
        return;
    m_lastMouse = point;
    m_mouse.dragTo(positionAt(point));
    const qreal line = m_layout.lineHeight();
    // The same bands, one line high at the top and bottom, that autoScroll() tests; leaving them
    // stops the timer.
    if (point.y() < line || point.y() > viewport()->height() - line)
        m_autoScroll.start(AutoScrollInterval, this);
    else
        m_autoScroll.stop();
}

void TextView::mouseReleaseEvent(QMouseEvent *event)
{
    // Still set, so the press inside the selection never became a drag: it was a click, which
    // drops the selection and puts the caret there.
    if (m_mayDrag) {
        m_mayDrag = false;
        const qsizetype at = positionAt(event->position());
        m_actions.placeCaret(at, at);
    }
    // Started before release() below, but it fires only after this handler has returned, when the
    // mouse is no longer selecting and the selection can be offered.
    if (m_mouse.isSelecting() && hasSelection())
        m_primary.start(0, this);
    m_mouse.release();
    m_autoScroll.stop();
}

void TextView::mouseDoubleClickEvent(QMouseEvent *event)
{
    // Qt sends a double click in place of the second press, so for other buttons it is handled as
    // one; two quick middle clicks paste twice.
    if (event->button() != Qt::LeftButton) {
        mousePressEvent(event);
        return;
    }
    // The word (or the run of spaces) under the pointer; a drag goes on by words.
    m_mouse.pressWord(positionAt(event->position(), true));
    m_lastMouse = event->position();
    m_doubleClickPoint = event->position().toPoint();
    m_tripleClick.start(QGuiApplication::styleHints()->mouseDoubleClickInterval(), this);
}

QMenu *TextView::createContextMenu(QWidget *parent)
{
    auto *menu = new QMenu(parent);
    // The shortcut after the tab is only shown beside the caption; the keys themselves go through
    // keyPressEvent(). UnknownKey yields an empty sequence, so Delete shows none.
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
    // The entries are enabled for the state at this moment and aren't updated while the menu is
    // open, so a menu is built anew for each request.
    add(tr("&Paste"), "edit-paste", QKeySequence::Paste, !m_actions.clipboard().text().isEmpty(),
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
    // popup() returns at once, so the menu has to outlive this handler and deletes itself when it
    // closes.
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
    // paintEvent() draws the drop caret from this; -1 stands for none, and both leaving and
    // dropping set it back.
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
    // Unlike a press, a drop counts the selection's end as inside: for 5–9, dropping at 5 or at 9
    // would move the text to where it already is, so only the caret is placed.
    const bool ontoSelection = hasSelection() && at >= selectionStart() && at <= selectionEnd();
    const bool moveWithin = event->source() == this && hasSelection() &&
                            event->dropAction() == Qt::MoveAction &&
                            !(event->modifiers() & Qt::ControlModifier);
    event->acceptProposedAction();
    if (moveWithin) {
        if (ontoSelection)
            m_actions.placeCaret(at, at);
        else
            m_session->moveSelection(at);
        return;
    }
    // Text from elsewhere goes in where it falls, the selection staying as it is, and is
    // selected there.
    const QString text = event->mimeData() ? event->mimeData()->text() : QString();
    if (text.isEmpty())
        return;
    m_actions.placeCaret(at, at);
    m_actions.pasteText(text);
    // The caret stays where the paste left it and the anchor goes back to the drop position, which
    // makes the new text the selection.
    m_actions.placeCaret(m_session->caret(), at);
}

// --- Input methods ----------------------------------------------------------------------------

void TextView::inputMethodEvent(QInputMethodEvent *event)
{
    InputMethodText::apply(*m_session, *event, m_composition);
    // Kept here for cursorRect() and paintEvent(). An empty string ends the composition, and the
    // caret is then drawn at its place in the text again.
    m_preedit = event->preeditString();
    m_preeditCursor = InputMethodText::preeditCursor(*event);
    // The caret (and the candidate window with it) stands in the pre-edit text and blinks there.
    restartBlink();
    viewport()->update();
    if (hasFocus())
        QGuiApplication::inputMethod()->update(Qt::ImCursorRectangle);
    event->accept();
}

QVariant TextView::inputMethodQuery(Qt::InputMethodQuery query) const
{
    switch (query) {
    case Qt::ImEnabled:
        return true;
    case Qt::ImHints:
        return int(inputMethodHints());
    case Qt::ImCursorRectangle:
        // Input methods expect the widget's coordinates, while cursorRect() is in the viewport's.
        return cursorRect().translated(viewport()->pos());
    case Qt::ImFont:
        return font();
    case Qt::ImMaximumTextLength:
        return QVariant();
    default: {
        // Whatever the session can't answer comes back invalid and is left to the base class.
        const QVariant answer = InputMethodText::query(*m_session, query);
        return answer.isValid() ? answer : QAbstractScrollArea::inputMethodQuery(query);
    }
    }
}
