// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/editsession.h"

#include "engine/linebreaks.h"

#include <algorithm>
#include <new>

// Holds a document's text, caret, anchor and history, and announces their changes by signals.
// Edits pass through commit(), which records a history step before setText() swaps the text value;
// undo and redo reach setText() through applyStep(). Loading and restoring replace the text
// without recording a step, and extend() appends outside the history. Where both are due, changed
// is emitted before caretMoved, and modificationChanged follows them. Methods that may alter the
// modified state read it first and let reportModification() compare.
EditSession::EditSession(QObject *parent) : QObject(parent) {}

QString EditSession::selectedText() const
{
    return m_text.mid(selectionStart(), selectionEnd() - selectionStart());
}

// Carries a position across an edit. With 4 units at 10 replaced by 1, position 8 stays, 20
// becomes 17, and 12, inside the removed stretch, falls back to 10. A position exactly at the edit
// stays before the inserted text.
qsizetype EditSession::follow(qsizetype at, qsizetype position, qsizetype removed, qsizetype added)
{
    if (at <= position)
        return at;
    return at >= position + removed ? at + added - removed : position;
}

void EditSession::load(const Text &text)
{
    // Read before clear(), which makes the history count as clean.
    const bool wasModified = isModified();
    m_history.clear();
    // The change keeps the old text, so it must be built before setText() overwrites m_text.
    TextChange change{0, m_text.size(), text.size(), m_text, true};
    setText(text, change, 0, 0);
    reportModification(wasModified);
}

// Swaps in another document and returns the present one, with its history and selection, in the
// form restore() takes.
EditSession::Document EditSession::exchange(const Text &text)
{
    Document kept{m_text, std::move(m_history), m_caret, m_anchor};
    // The moved-from history keeps its budget; load() empties it.
    try {
        load(text);
    } catch (const std::bad_alloc &) {
        // What shows the text could not take the new one in (memory ran out laying it out):
        // the document there was comes back whole.
        restore(std::move(kept));
        throw;
    }
    return kept;
}

// The history is put back before setText(), so listeners to the change already see the restored
// undo state. Caret and anchor are clamped to the restored text.
void EditSession::restore(Document document)
{
    const bool wasModified = isModified();
    m_history = std::move(document.history);
    TextChange change{0, m_text.size(), document.text.size(), m_text, true};
    setText(document.text, change, document.caret, document.anchor);
    reportModification(wasModified);
}

// `longer` must begin with the current text, as only the sizes are compared and the change is
// reported as an insertion at the end: growing from 100 to 150 units gives position 100, removed
// 0, added 50. Caret and history are untouched.
void EditSession::extend(const Text &longer)
{
    if (longer.size() <= m_text.size())
        return;
    const TextChange change{m_text.size(), 0, longer.size() - m_text.size(), m_text};
    m_text = longer;
    Q_EMIT grown(change);
}

// The caller supplies the range that differs, and undo and redo report that same range. When
// nothing differs, the caret goes to the start and no step is recorded, so redo steps survive.
void EditSession::replaceAll(const Text &text, qsizetype position, qsizetype removed,
                             qsizetype added)
{
    if (removed == 0 && added == 0) {
        setSelection(0, 0);
        return;
    }
    commit(text, TextChange{position, removed, added, m_text}, Kind::Whole, 0, 0);
}

void EditSession::edit(qsizetype position, qsizetype removed, const QString &text, Kind kind,
                       qsizetype restoreCaret)
{
    // Position is clamped first because the limit for `removed` depends on it: in 10 units,
    // removing 5 at 8 becomes removing 2.
    position = std::clamp<qsizetype>(position, 0, m_text.size());
    removed = std::clamp<qsizetype>(removed, 0, m_text.size() - position);
    // Line ends are converted before anything is measured, since the caret and the added length
    // must count the units actually stored.
    const QString inserted = LineBreaks::toLineFeeds(text);
    if (removed == 0 && inserted.isEmpty())
        return;
    const qsizetype caret = position + inserted.size();
    commit(m_text.replaced(position, removed, inserted),
           TextChange{position, removed, inserted.size(), m_text}, kind, caret, caret,
           restoreCaret);
}

// No caret to restore is passed, so undo brings back the selection that was replaced.
void EditSession::replaceSelection(const QString &text, Kind kind)
{
    const qsizetype start = selectionStart();
    edit(start, selectionEnd() - start, text, kind);
}

// `to` is a position in the text before the move; a target inside the selection or at its edge
// changes nothing. Moving "bc" in "abcdef" to 5 inserts at 3 once "bc" is out, giving "adebcf".
// The combined range is 4 units at 1 replaced by 4, and the moved text ends up selected, from 3 to
// 5.
void EditSession::moveSelection(qsizetype to)
{
    const qsizetype start = selectionStart();
    const qsizetype length = selectionEnd() - start;
    to = std::clamp<qsizetype>(to, 0, m_text.size());
    if (length == 0 || (to >= start && to <= start + length))
        return;
    // Taking the text out and putting it back in is one step, whose range covers both places.
    const QString moved = selectedText();
    const qsizetype insertAt = to > start ? to - length : to;
    EditHistory::Step out;
    out.position = start;
    out.removed = length;
    EditHistory::Step in;
    in.position = insertAt;
    in.added = moved.size();
    EditHistory::combineRanges(out, in);
    commit(m_text.replaced(start, length, {}).replaced(insertAt, 0, moved),
           TextChange{out.position, out.removed, out.added, m_text}, Kind::Command,
           insertAt + moved.size(), insertAt);
    m_history.breakMerge();
}

// Recording comes before setText(), so a listener to the change finds undo and the modified state
// up to date. The step stores one caret for afterwards and no anchor, so redo leaves nothing
// selected. A negative restoreCaret means undo returns to the present caret and anchor.
void EditSession::commit(const Text &after, const TextChange &change, Kind kind, qsizetype caret,
                         qsizetype anchor, qsizetype restoreCaret)
{
    const bool wasModified = isModified();
    EditHistory::Step step;
    step.before = m_text;
    step.after = after;
    step.position = change.position;
    step.removed = change.removed;
    step.added = change.added;
    step.caretBefore = restoreCaret >= 0 ? restoreCaret : m_caret;
    step.anchorBefore = restoreCaret >= 0 ? restoreCaret : m_anchor;
    step.caretAfter = caret;
    step.kind = kind;
    m_history.record(std::move(step));
    setText(after, change, caret, anchor);
    reportModification(wasModified);
}

// Text, caret and anchor are all in place before the first signal, so a listener never sees a
// caret beyond the end. Unlike moveCaret(), this does not break merging; otherwise each typed
// character would become its own undo step.
void EditSession::setText(const Text &text, const TextChange &change, qsizetype caret,
                          qsizetype anchor)
{
    const qsizetype oldCaret = m_caret;
    const qsizetype oldAnchor = m_anchor;
    m_text = text;
    m_caret = std::clamp<qsizetype>(caret, 0, m_text.size());
    m_anchor = std::clamp<qsizetype>(anchor, 0, m_text.size());
    Q_EMIT changed(change);
    if (oldCaret != m_caret || oldAnchor != m_anchor)
        Q_EMIT caretMoved(oldCaret, oldAnchor);
}

void EditSession::setSelection(qsizetype anchor, qsizetype caret)
{
    moveCaret(caret, anchor);
}

void EditSession::moveCaret(qsizetype caret, qsizetype anchor)
{
    const qsizetype oldCaret = m_caret;
    const qsizetype oldAnchor = m_anchor;
    m_caret = std::clamp<qsizetype>(caret, 0, m_text.size());
    m_anchor = std::clamp<qsizetype>(anchor, 0, m_text.size());
    if (oldCaret == m_caret && oldAnchor == m_anchor)
        return;
    // Only a real move ends the typed run. Going left and back right before typing on therefore
    // starts a new step, even at the same place.
    m_history.breakMerge();
    Q_EMIT caretMoved(oldCaret, oldAnchor);
}

// Undo swaps the two lengths: a step that replaced 3 units by 1 is reported as 1 removed and 3
// added. The history has already moved over the step, so the caller must supply the earlier
// modified state.
void EditSession::applyStep(const EditHistory::Step &step, bool forward, bool wasModified)
{
    if (forward)
        setText(step.after, TextChange{step.position, step.removed, step.added, m_text},
                step.caretAfter, step.caretAfter);
    else
        setText(step.before, TextChange{step.position, step.added, step.removed, m_text},
                step.caretBefore, step.anchorBefore);
    reportModification(wasModified);
}

void EditSession::undo()
{
    const bool wasModified = isModified();
    if (const EditHistory::Step *step = m_history.undo())
        applyStep(*step, false, wasModified);
}

// Undoes the last step so that it cannot be redone. Without the check, a call with nothing to undo
// would still discard the steps waiting for redo.
void EditSession::takeBack()
{
    if (!canUndo())
        return;
    undo();
    m_history.dropRedo();
}

void EditSession::redo()
{
    const bool wasModified = isModified();
    if (const EditHistory::Step *step = m_history.redo())
        applyStep(*step, true, wasModified);
}

// Clean is tied to the current place in the history: undoing from it makes the document modified,
// and redoing back makes it unmodified again.
void EditSession::setModified(bool modified)
{
    const bool wasModified = isModified();
    if (modified)
        m_history.markDirty();
    else
        m_history.markClean();
    reportModification(wasModified);
}

// Clearing alone would make an unsaved document count as saved, so the modified state is carried
// over. It ends as it began, and no signal is needed.
void EditSession::clearHistory()
{
    const bool modified = isModified();
    m_history.clear();
    if (modified)
        m_history.markDirty();
}

void EditSession::reportModification(bool wasModified)
{
    if (isModified() != wasModified)
        Q_EMIT modificationChanged(isModified());
}
