// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/editactions.h"
#include "engine/editsession.h"
#include "engine/inputmethodtext.h"
#include "engine/mouseselection.h"
#include "engine/scrollmodel.h"
#include "engine/text.h"
#include "engine/textaccess.h"
#include "engine/textlayoutcache.h"
#include "engine/textnavigation.h"
#include "engine/textpainter.h"
#include "engine/viewgeometry.h"

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QPoint>
#include <QRegion>
#include <QTextOption>

class Clipboard;
class QAccessibleEvent;
class QMenu;

// The document's view: draws the text of an edit session, wrapped at the widget's width, and
// turns keys, the mouse, drag and drop and input methods into edits and caret moves. Only what
// is on screen is laid out. The text, the undo history and the caret belong to the session
// (EditSession), where the caret goes to the navigation (TextNavigation), where the view stands
// to the scroll model (ScrollModel), what a key stands for to the key map (KeyMap) and what it
// does to the edit actions (EditActions), what a press and drag select to MouseSelection, where
// things are drawn to ViewGeometry and how to TextPainter; this class holds the widget's own
// state (timers, the pre-edit text, a drag) and forwards its events.
class TextView : public QAbstractScrollArea, public TextAccess {
    Q_OBJECT
public:
    // Shows `session`, with copy, paste and the primary selection through `clipboard`; both
    // must outlive the view.
    TextView(EditSession &session, Clipboard &clipboard, QWidget *parent = nullptr);
    ~TextView() override;

    EditSession &session() const { return *m_session; }

    // For the tests and the text area: the session's text, caret and edits.
    const Text &text() const { return m_session->text(); }
    void loadText(const Text &text) { m_session->load(text); }
    void replaceRange(qsizetype position, qsizetype length, QStringView inserted);
    qsizetype cursorPosition() const { return m_session->caret(); }
    qsizetype anchorPosition() const { return m_session->anchor(); }
    qsizetype selectionStart() const { return m_session->selectionStart(); }
    qsizetype selectionEnd() const { return m_session->selectionEnd(); }
    bool hasSelection() const { return m_session->hasSelection(); }
    QString selectedText() const { return m_session->selectedText(); }
    // Selects from anchor to caret (clamped) and scrolls the caret into view.
    void setSelection(qsizetype anchor, qsizetype caret);
    // What dropping the view's own selection at a position does.
    void moveSelection(qsizetype to) { m_session->moveSelection(to); }
    bool isModified() const { return m_session->isModified(); }
    void setModified(bool modified) { m_session->setModified(modified); }
    void clearHistory() { m_session->clearHistory(); }
    bool canUndo() const { return m_session->canUndo(); }
    bool canRedo() const { return m_session->canRedo(); }
    // The scroll bar's estimate of the whole text while the session's text is the beginning of
    // a longer one still being read (ScrollModel::setLengthHint).
    void setLengthHint(qsizetype units);

    QTextOption::WrapMode wordWrapMode() const { return QTextOption::WrapAtWordBoundaryOrAnywhere; }
    bool overwriteMode() const { return m_actions.overwrite(); }
    void setOverwriteMode(bool on);

    // The position of the top row, and where the caret is drawn, in viewport coordinates: in
    // overwrite mode the box of the character it covers.
    qsizetype topPosition() const { return m_scroll.top(); }
    QRect cursorRect() const;
    // Where the caret is split at the edge of a run of the other direction, its other part:
    // where text of the other direction typed there goes. Empty where it is not split.
    QRect otherCursorRect() const;

    QMenu *createContextMenu(QWidget *parent);

    // TextAccess
    QWidget *accessWidget() const override;
    Text accessText() const override { return text(); }
    qsizetype accessCursor() const override { return cursorPosition(); }
    qsizetype accessAnchor() const override { return anchorPosition(); }
    void accessSetSelection(qsizetype anchor, qsizetype cursor) override;
    QRect accessCharacterRect(qsizetype position) const override;
    qsizetype accessPositionAt(const QPoint &point) const override;
    std::pair<qsizetype, qsizetype> accessVisualLine(qsizetype position) const override;
    void accessScrollTo(qsizetype position) override;
    void accessReplace(qsizetype position, qsizetype length, const QString &text) override;
    bool accessReadOnly() const override { return false; }

    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

    // Takes the accessibility events the views post, instead of Qt's accessibility layer, which
    // drops them unless an assistive technology listens; for tests. nullptr gives them back.
    using AccessibilityObserver = void (*)(QAccessibleEvent *);
    static void setAccessibilityObserver(AccessibilityObserver observer);

public Q_SLOTS:
    void undo() { m_session->undo(); }
    void redo() { m_session->redo(); }
    void cut() { m_actions.cut(); }
    void copy() { m_actions.copy(); }
    void paste() { m_actions.paste(); }
    void selectAll() { m_actions.selectAll(); }
    void deleteSelection();

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    void timerEvent(QTimerEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool focusNextPrevChild(bool next) override;

private:
    void setUp();
    // The session's changes.
    void textChanged(const TextChange &change);
    void textGrew(const TextChange &change);
    void caretMoved(qsizetype oldCaret, qsizetype oldAnchor);

    // Scrolling.
    void scrollRows(int rows);
    void ensureCaretVisible();
    void viewMoved();
    void updateScrollBar();
    void scrollBarMoved(int value);
    void scrollBarAction(int action);
    void updateWidth();
    void autoScroll();
    void restartBlink(bool drawCaret = true);
    void updateCaret();
    // Draws what changed: the region given, or everything when the view scrolled since the last
    // paint; and sets the scroll bar.
    void showChanges(const QRegion &damage);
    QRect rowsRect(qreal top, qreal bottom) const;
    // The rows on screen holding a position of the range, across the whole width.
    QRegion rowsRegion(qsizetype from, qsizetype to) const;
    void updatePrimarySelection();

    qsizetype positionAt(const QPointF &point, bool onCharacter = false) const
    {
        return m_geometry.positionAt(point, onCharacter);
    }

    EditSession *m_session;
    TextLayoutCache m_layout;
    TextNavigation m_navigation{m_layout};
    ScrollModel m_scroll{m_layout};
    EditActions m_actions;
    MouseSelection m_mouse{m_actions, *m_session, m_navigation};
    ViewGeometry m_geometry;
    TextPainter m_painter;

    bool m_updatingBar = false;
    // While a key runs: its changes leave the scroll bar to the key's end.
    bool m_keyRunning = false;
    int m_barValue = 0;

    bool m_caretShown = true;
    QBasicTimer m_blink;
    QBasicTimer m_autoScroll;
    QBasicTimer m_primary;
    QPointF m_lastMouse;

    bool m_mayDrag = false;
    QPoint m_pressPoint;
    qsizetype m_dropCaret = -1;
    QBasicTimer m_tripleClick;
    quint64 m_revision = 0;
    QPoint m_doubleClickPoint;

    // What the last paint drew, which a change is drawn against: the top row, the caret's
    // boxes and the selection.
    qsizetype m_paintedTop = -1;
    QRect m_paintedCaret;
    std::pair<qsizetype, qsizetype> m_paintedSelection{0, 0};

    QString m_preedit;
    int m_preeditCursor = 0;
    InputMethodText::Composition m_composition;
};
