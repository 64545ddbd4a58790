// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/edithistory.h"
#include "engine/text.h"

#include <QObject>
#include <QString>

// One change of the text: `removed` units at `position` of `before` became `added` units.
struct TextChange {
    qsizetype position = 0;
    qsizetype removed = 0;
    qsizetype added = 0;
    Text before;
    // A fresh document replaced whatever was there.
    bool reload = false;
};

// One document being edited, with no widget: its text, the undo history, the caret and the
// anchor of the selection. Every change of the text goes through this class, which records it
// for undo, moves the caret and the anchor with it and tells its listeners, first what changed
// in the text and then where the caret went.
//
// Text that comes in from outside (pasted, dropped, typed by an input method, inserted by a
// screen reader or a command) gets line feeds for its CRs and CRLFs here, so that no CR ever
// reaches the document.
class EditSession : public QObject {
    Q_OBJECT
public:
    using Kind = EditHistory::Kind;

    explicit EditSession(QObject *parent = nullptr);

    const Text &text() const { return m_text; }
    qsizetype caret() const { return m_caret; }
    qsizetype anchor() const { return m_anchor; }
    qsizetype selectionStart() const { return std::min(m_caret, m_anchor); }
    qsizetype selectionEnd() const { return std::max(m_caret, m_anchor); }
    bool hasSelection() const { return m_caret != m_anchor; }
    QString selectedText() const;

    // A fresh document: no undo history, not modified, the caret at the start.
    void load(const Text &text);

    // A document whole: its text, undo history (with whether it is modified) and caret.
    struct Document {
        Text text;
        EditHistory history;
        qsizetype caret = 0;
        qsizetype anchor = 0;
    };
    // Loads `text` as load() does, handing back the document there was; where memory runs out
    // on the way (the view laying the new text out), that document is put back and
    // std::bad_alloc thrown.
    Document exchange(const Text &text);
    // Puts back a document as it was; the one there was goes.
    void restore(Document document);
    // The text grew at its end: `longer` begins with the text there is. Nothing else changes:
    // no undo step, the caret and the anchor stay, and it is reported by grown() alone.
    void extend(const Text &longer);
    // The whole text replaced by `text` as one undo step, where `removed` units at `position` of
    // the old text became `added` units of the new one; the caret goes to the start. Nothing
    // removed and nothing added is no change at all.
    void replaceAll(const Text &text, qsizetype position, qsizetype removed, qsizetype added);
    // Replaces a range (clamped) by `text` as one undo step of the given kind, the caret after
    // what was inserted. Undo puts the caret back at `restoreCaret` with nothing selected, or, when
    // that is negative, brings back the caret and the selection as they were.
    void edit(qsizetype position, qsizetype removed, const QString &text, Kind kind,
              qsizetype restoreCaret = -1);
    void replaceSelection(const QString &text, Kind kind);
    // Takes the selection out and puts it in at `to` (a position of the text as it is) as one
    // step, selected there. A position inside the selection changes nothing.
    void moveSelection(qsizetype to);

    // Selects from anchor to caret, both clamped; a change of either starts a new typed run.
    void setSelection(qsizetype anchor, qsizetype caret);

    void undo();
    void redo();
    // Undoes the last step and forgets it, as if it had never been made.
    void takeBack();
    bool canUndo() const { return m_history.canUndo(); }
    bool canRedo() const { return m_history.canRedo(); }
    // The next edit starts a new undo step even where it continues the last one.
    void breakMerge() { m_history.breakMerge(); }

    bool isModified() const { return !m_history.isClean(); }
    void setModified(bool modified);
    // Forgets every undo and redo step; the modified flag stays as it is.
    void clearHistory();
    // What the undo history keeps in memory, in bytes; and having it forget its oldest steps
    // (and those that could be redone) until it keeps at most `bytes`, to make room for an edit.
    qint64 historyMemory() const { return m_history.memoryUse(); }
    void shrinkHistory(qint64 bytes) { m_history.keepAtMost(bytes); }
    // The most the undo history keeps beyond the document before it forgets its oldest steps.
    void setHistoryBudget(qint64 bytes) { m_history.setBudget(bytes); }

    // Where a position of the text before a change lies after it: positions in the replaced
    // range go to its start, those after it move by the change in length.
    static qsizetype follow(qsizetype at, qsizetype position, qsizetype removed, qsizetype added);

Q_SIGNALS:
    // After every change of the text, before caretMoved.
    void changed(const TextChange &change);
    // The caret or the anchor moved (also as part of an edit).
    void caretMoved(qsizetype oldCaret, qsizetype oldAnchor);
    void modificationChanged(bool modified);
    // After extend(): `added` units came after the `position` units there were.
    void grown(const TextChange &change);

private:
    // Records the step from the text as it is to `after` and makes `after` the text.
    void commit(const Text &after, const TextChange &change, Kind kind, qsizetype caret,
                qsizetype anchor, qsizetype restoreCaret = -1);
    void setText(const Text &text, const TextChange &change, qsizetype caret, qsizetype anchor);
    void applyStep(const EditHistory::Step &step, bool forward, bool wasModified);
    void moveCaret(qsizetype caret, qsizetype anchor);
    void reportModification(bool wasModified);

    Text m_text;
    EditHistory m_history;
    qsizetype m_caret = 0;
    qsizetype m_anchor = 0;
};
