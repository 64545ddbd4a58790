// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/editactions.h"

#include "engine/editsession.h"
#include "engine/scrollmodel.h"
#include "platform/clipboard.h"

using Unit = TextNavigation::Unit;

// Turns key bindings into edits and caret moves on a session. run() sends typing, deleting and the
// clipboard commands to methods that work out a range and hand it to the session, and leaves the
// remaining actions to moveCaret(). Caret moves end in placeCaret(), which sets the selection and
// then stores where the caret is drawn. Two hints, m_caretX and m_desiredX, carry state from one
// move to the next, with -1 meaning unset. forgetPlace() clears them, except while m_placing is
// set. The session, navigation, scroll model and clipboard are not owned and must outlive this
// object.
EditActions::EditActions(EditSession &session, const TextNavigation &navigation,
                         ScrollModel &scroll, Clipboard &clipboard)
    : m_session(session), m_navigation(navigation), m_scroll(scroll), m_clipboard(&clipboard)
{}

void EditActions::run(KeyMap::Binding binding, const QString &typed)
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
        m_overwrite = !m_overwrite;
        break;
    case Action::Undo:
        m_session.undo();
        break;
    case Action::Redo:
        m_session.redo();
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
    // Actions without a case above are taken as caret moves; moveCaret() leaves the caret alone
    // for those it does not know either.
    default:
        moveCaret(binding.action, binding.extend);
        break;
    }
}

// A selection is replaced even in overwrite mode, so the cluster after it survives. At a line
// break or the end of the text `replaced` stays 0 and the text is inserted: in "ab\n" with the
// caret at 2, typing c gives "abc\n".
void EditActions::insertTyped(const QString &typed)
{
    const qsizetype caret = m_session.caret();
    if (m_session.hasSelection() || !m_overwrite) {
        m_session.replaceSelection(typed, EditSession::Kind::Typing);
        return;
    }
    // Overwriting takes the cluster under the caret and stops at the end of the line.
    const Text &text = m_session.text();
    qsizetype replaced = 0;
    if (caret < text.size() && text.at(caret) != u'\n')
        replaced = m_navigation.step(caret, Unit::Cluster, true) - caret;
    m_session.edit(caret, replaced, typed, EditSession::Kind::Typing);
}

// Undoing a deletion brings the text back with nothing selected and the caret where it was, so
// that the next key does not delete it again.
void EditActions::deleteBackward(bool word)
{
    // The caret is read before the edit and passed on as the place undo restores. Without it, undo
    // would bring back the selection too.
    const qsizetype caret = m_session.caret();
    qsizetype from = m_session.selectionStart();
    qsizetype to = m_session.selectionEnd();
    if (from == to) {
        from =
            word ? m_navigation.step(caret, Unit::Word, false) : m_navigation.backspaceStart(caret);
        to = caret;
    }
    // The Backspace kind lets the history join neighbouring deletions: removing 4..5 and then 3..4
    // is one step, since the second range ends where the first began. An empty range makes edit()
    // return without a step.
    m_session.edit(from, to - from, QString(), EditSession::Kind::Backspace, caret);
}

// Works as deleteBackward() does, but the range grows forward from the caret. Repeated deletions
// merge because each starts at the same position.
void EditActions::deleteForward(bool word)
{
    const qsizetype caret = m_session.caret();
    const qsizetype from = m_session.selectionStart();
    qsizetype to = m_session.selectionEnd();
    if (from == to)
        to = m_navigation.step(caret, word ? Unit::Word : Unit::Cluster, true);
    m_session.edit(from, to - from, QString(), EditSession::Kind::Delete, caret);
}

void EditActions::cut()
{
    if (!m_session.hasSelection())
        return;
    // The copy comes first, since replacing the selection leaves nothing to copy.
    copy();
    m_session.replaceSelection(QString(), EditSession::Kind::Command);
}

// With no selection the clipboard keeps what it held.
void EditActions::copy()
{
    if (m_session.hasSelection())
        m_clipboard->setText(m_session.selectedText());
}

void EditActions::paste()
{
    pasteText(m_clipboard->text());
}

void EditActions::pasteText(const QString &text)
{
    // Without this return, pasting nothing over a selection would delete it.
    if (text.isEmpty())
        return;
    m_session.replaceSelection(text, EditSession::Kind::Command);
    m_session.breakMerge();
}

void EditActions::selectAll()
{
    // The caret goes to the end and the anchor to 0. Unlike moveCaret(), nothing here calls
    // ensureVisible().
    placeCaret(m_session.text().size(), 0);
}

// m_placing makes forgetPlace() a no-op while the session reports the move, so a vertical move
// keeps its target x. The handler runs last, when m_caretX is final and m_placing is off again. It
// runs even if the position did not change, since the same position may now be drawn at its other
// place.
void EditActions::placeCaret(qsizetype caret, qsizetype anchor, qreal x)
{
    const qreal desiredX = m_desiredX;
    m_placing = true;
    m_session.setSelection(anchor, caret);
    m_placing = false;
    // x belongs to the position asked for; if the session clamped the caret elsewhere, the hint is
    // dropped.
    m_caretX = m_session.caret() == caret ? x : -1;
    m_desiredX = desiredX;
    if (m_placed)
        m_placed();
}

TextNavigation::Place EditActions::caretPlace() const
{
    return {m_session.caret(), m_caretX};
}

void EditActions::forgetPlace()
{
    if (m_placing)
        return;
    m_caretX = -1;
    m_desiredX = -1;
}

void EditActions::moveCaret(KeyMap::Action action, bool extend)
{
    using Action = KeyMap::Action;
    const qsizetype caret = m_session.caret();
    const qsizetype anchor = m_session.anchor();
    const bool vertical = action == Action::Up || action == Action::Down ||
                          action == Action::PageUp || action == Action::PageDown;
    // The first vertical move records the caret's x and later ones reuse it. Starting at x 80 and
    // passing a short line where the caret is drawn at 30, the next Down still aims at 80. Any
    // other action clears it.
    if (!vertical)
        m_desiredX = -1;
    else if (m_desiredX < 0)
        m_desiredX = m_navigation.caretX(caretPlace());

    // x stays -1, the position's own place, unless moveVisually() supplies another.
    TextNavigation::Place to{caret, -1};
    const bool sideways = action == Action::Left || action == Action::Right;
    if (sideways && !extend && m_session.hasSelection()) {
        // The selection collapses to its end on that side of the screen.
        const bool leftIsStart = !m_navigation.isRightToLeft(caret);
        // With 3..7 selected in left-to-right text, Left goes to 3 and Right to 7; in
        // right-to-left text they swap.
        to.position = (action == Action::Left) == leftIsStart ? m_session.selectionStart()
                                                              : m_session.selectionEnd();
    } else {
        switch (action) {
        case Action::Left:
        case Action::Right:
        case Action::WordLeft:
        case Action::WordRight:
            to = m_navigation.moveVisually(caretPlace(),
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
            // Caret and view move by the same signed count: with 20 rows to a page, PageUp gives
            // -20 to both.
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
            to.position = m_session.text().size();
            break;
        // Not a caret move: caret, anchor and scroll position stay, though m_desiredX has already
        // been cleared.
        default:
            return;
        }
    }
    // Extending keeps the old anchor; otherwise the anchor joins the caret and the selection is
    // empty.
    placeCaret(to.position, extend ? anchor : to.position, to.x);
    // Asks the session for the caret, because placeCaret() may have had it clamped.
    m_scroll.ensureVisible(m_session.caret());
}
