#pragma once

#include "engine/edithistory.h"
#include "engine/text.h"
#include "engine/textaccess.h"
#include "engine/textlayoutcache.h"

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QPoint>
#include <QTextOption>

class Clipboard;
class QAccessibleEvent;
class QMenu;

// The document's view and editor: draws a Text value, wrapped at the widget's width, and edits
// it by keyboard, mouse, clipboard, drag and drop and input methods. Only what is on screen is
// laid out; the vertical position is held as the document position of the top row, so the view
// never jumps however rough the scroll bar's estimate of the whole height is.
//
// The caret moves by grapheme cluster and never stops inside one; Left and Right move in logical
// (storage) order, also through right-to-left text.
class TextView : public QAbstractScrollArea, public TextAccess {
    Q_OBJECT
public:
    explicit TextView(QWidget *parent = nullptr);
    ~TextView() override;

    // Where copy, paste and the primary selection go; the system's until set.
    void setClipboard(Clipboard &clipboard);

    const Text &text() const { return m_text; }
    // A fresh document: no undo history, not modified, caret and view at the start.
    void loadText(const Text &text);
    // Replaces the whole text with `text` as one undo step, where `removed` units at `position`
    // of the old text became `added` units of the new one; the caret goes to the start.
    void replaceText(const Text &text, qsizetype position, qsizetype removed, qsizetype added);
    // Replaces a range as one undo step, the caret after the inserted text.
    void replaceRange(qsizetype position, qsizetype length, QStringView inserted);

    qsizetype cursorPosition() const { return m_caret; }
    qsizetype anchorPosition() const { return m_anchor; }
    qsizetype selectionStart() const { return std::min(m_caret, m_anchor); }
    qsizetype selectionEnd() const { return std::max(m_caret, m_anchor); }
    bool hasSelection() const { return m_caret != m_anchor; }
    QString selectedText() const;
    // Selects from anchor to caret (clamped) and scrolls the caret into view.
    void setSelection(qsizetype anchor, qsizetype caret);

    // What dropping the view's own selection at a position does: moves it there as one undo
    // step, selected. A position inside the selection changes nothing.
    void moveSelection(qsizetype to);

    QTextOption::WrapMode wordWrapMode() const { return QTextOption::WrapAtWordBoundaryOrAnywhere; }
    bool overwriteMode() const { return m_overwrite; }
    void setOverwriteMode(bool on) { m_overwrite = on; }

    bool isModified() const;
    void setModified(bool modified);
    // Forgets every undo and redo step; the modified flag stays as it is.
    void clearHistory();
    bool canUndo() const { return m_history.canUndo(); }
    bool canRedo() const { return m_history.canRedo(); }

    // The position of the top row, and where the caret is drawn, in viewport coordinates.
    qsizetype topPosition() const { return m_topPosition; }
    QRect cursorRect() const;

    QMenu *createContextMenu(QWidget *parent);

    // TextAccess
    QWidget *accessWidget() const override;
    Text accessText() const override { return m_text; }
    qsizetype accessCursor() const override { return m_caret; }
    qsizetype accessAnchor() const override { return m_anchor; }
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
    void undo();
    void redo();
    void cut();
    void copy();
    void paste();
    void selectAll();
    void deleteSelection();

Q_SIGNALS:
    void contentsChanged(qsizetype position, qsizetype removed, qsizetype added);
    void modificationChanged(bool modified);
    void cursorPositionChanged();
    void selectionChanged();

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
    enum class Move {
        Left,
        Right,
        WordLeft,
        WordRight,
        Up,
        Down,
        PageUp,
        PageDown,
        LineStart,
        LineEnd,
        DocumentStart,
        DocumentEnd
    };

    // Edits: every change of the text goes through apply.
    // The caret goes after the inserted text; undo puts it back at restoreCaret with nothing
    // selected, or where the caret and the anchor were when it is negative.
    void apply(qsizetype position, qsizetype removed, const QString &text, EditHistory::Kind kind,
               qsizetype restoreCaret = -1);
    void setDocument(const Text &text, qsizetype position, qsizetype removed, qsizetype added);
    void insertTyped(const QString &typed);
    void replaceSelection(const QString &text, EditHistory::Kind kind);
    // Every paste path (keys, context menu, middle click, drop) comes here.
    void pasteText(const QString &text);
    void deleteRange(qsizetype from, qsizetype to, EditHistory::Kind kind);
    void deleteBackward(bool word);
    void deleteForward(bool word);
    void applyStep(const EditHistory::Step &step, bool forward, bool wasModified);
    void emitModification(bool wasModified);

    // Caret and selection.
    void moveCaret(Move move, bool extend);
    qsizetype target(Move move, qsizetype from);
    qsizetype nextCluster(qsizetype position) const;
    qsizetype previousCluster(qsizetype position) const;
    qsizetype wordBoundary(qsizetype position, bool forward) const;
    qsizetype verticalTarget(qsizetype position, int rows);
    void setCaret(qsizetype caret, qsizetype anchor, bool keepX = false);
    void caretChanged(qsizetype oldCaret, qsizetype oldAnchor);
    void updatePrimarySelection();
    void restartBlink();

    // Scrolling.
    qreal availableHeight() const;
    qreal topMargin() const { return 4; }
    LayoutRow topRow() const;
    void scrollByPixels(qreal dy);
    void ensureVisible(qsizetype position);
    void clampTop();
    std::pair<qsizetype, qreal> endAnchor() const;
    bool atEnd() const;
    void updateScrollBar();
    void scrollBarMoved(int value);
    void scrollBarAction(int action);
    int barValue() const;
    void updateWidth();

    // Geometry.
    // The rows on screen from the top, with the y of each row's top in viewport coordinates.
    template <typename F> void forEachVisibleRow(F &&visit) const;
    qsizetype positionAt(const QPointF &point, bool onCharacter = false) const;
    QRectF caretRectAt(qsizetype position) const;
    void autoScroll();

    void postAccessibilityEdit(qsizetype position, qsizetype removed, qsizetype added,
                               const Text &before);

    Clipboard *m_clipboard;
    Text m_text;
    EditHistory m_history;
    TextLayoutCache m_layout;
    qsizetype m_caret = 0;
    qsizetype m_anchor = 0;
    qreal m_desiredX = -1;
    bool m_overwrite = false;

    qsizetype m_topPosition = 0;
    qreal m_topOffset = 0;
    mutable bool m_endKnown = false;
    mutable std::pair<qsizetype, qreal> m_end;
    bool m_updatingBar = false;
    int m_barValue = 0;
    double m_barScale = 1;

    bool m_caretShown = true;
    QBasicTimer m_blink;
    QBasicTimer m_autoScroll;
    QBasicTimer m_primary;
    QPointF m_lastMouse;

    bool m_selecting = false;
    bool m_mayDrag = false;
    QPoint m_pressPoint;
    qsizetype m_dropCaret = -1;
    QBasicTimer m_tripleClick;
    quint64 m_revision = 0;
    QPoint m_doubleClickPoint;

    QString m_preedit;
    int m_preeditCursor = 0;
};
