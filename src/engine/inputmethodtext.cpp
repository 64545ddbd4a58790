// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/inputmethodtext.h"

#include "engine/editsession.h"
#include "engine/textviewaccessible.h"
#include "engine/textwindow.h"

#include <QInputMethodEvent>

#include <algorithm>

namespace InputMethodText {

namespace {
// What the queries carry at most either side of the caret.
constexpr qsizetype SurroundingLimit = 1024;
} // namespace

void apply(EditSession &session, const QInputMethodEvent &event, Composition &composition)
{
    const QString &commit = event.commitString();
    // A replacement length with an empty commit string is a deletion, and counts as writing.
    const bool writes = !commit.isEmpty() || event.replacementLength() > 0;
    // With a replacement length the event names its own range, so the selection is not taken out
    // first.
    if (session.hasSelection() && event.replacementLength() == 0 &&
        (!commit.isEmpty() || !event.preeditString().isEmpty())) {
        if (commit.isEmpty()) {
            // A step of its own, so that cancelling the composition can take it back; the
            // commit that follows is typed into the same step.
            session.breakMerge();
            session.replaceSelection(QString(), EditSession::Kind::Typing);
            // Recorded after the removal, so that a cancelled composition can tell whether the
            // text is still as the removal left it.
            composition = {true, session.text()};
        } else {
            session.replaceSelection(QString(), EditSession::Kind::Typing);
        }
    }
    if (!writes) {
        // Ended with nothing written: what the pre-edit took comes back, as if never taken.
        if (event.preeditString().isEmpty()) {
            // takeBack() undoes whatever step came last, so it runs only while the text is
            // unchanged since the removal.
            if (composition.tookSelection && session.text().isSameAs(composition.after))
                session.takeBack();
            // Cleared in either case, or a second empty event could take back another step.
            composition = {};
        }
        return;
    }
    composition = {};
    // Without a replacement length the selection is already gone here, so this is the bare caret
    // with a length of 0.
    qsizetype from = session.selectionStart();
    qsizetype length = session.selectionEnd() - from;
    if (event.replacementLength() > 0 || event.replacementStart() != 0) {
        // The start is relative to the caret: with the caret at 10, a start of -3 and a length of
        // 3 replace units 7 to 10.
        from = std::clamp<qsizetype>(session.caret() + event.replacementStart(), 0,
                                     session.text().size());
        length = event.replacementLength();
    }
    session.edit(from, length, commit, EditSession::Kind::Typing);
}

int preeditCursor(const QInputMethodEvent &event)
{
    const int size = int(event.preeditString().size());
    // Stays at the end of the pre-edit when the event has no Cursor attribute.
    int cursor = size;
    for (const QInputMethodEvent::Attribute &attribute : event.attributes()) {
        if (attribute.type == QInputMethodEvent::Cursor)
            cursor = std::clamp(attribute.start, 0, size);
    }
    return cursor;
}

QVariant query(const EditSession &session, Qt::InputMethodQuery query)
{
    const Text &text = session.text();
    const qsizetype caret = session.caret();
    // The answers below share this window, so their offsets fit the surrounding text; only
    // ImAbsolutePosition counts from the start of the document.
    const auto [from, to] = TextWindow::aroundInLine(text, caret, SurroundingLimit);
    switch (query) {
    case Qt::ImCursorPosition:
        return TextViewEvents::toOffset(caret - from);
    case Qt::ImAnchorPosition:
        // An anchor outside the window goes to its nearer edge: in a window from 100 to 150, an
        // anchor at 20 is reported as 0.
        return TextViewEvents::toOffset(std::clamp(session.anchor(), from, to) - from);
    case Qt::ImSurroundingText:
        return text.mid(from, to - from);
    case Qt::ImCurrentSelection: {
        const qsizetype start = std::clamp(session.selectionStart(), from, to);
        const qsizetype end = std::clamp(session.selectionEnd(), from, to);
        return text.mid(start, end - start);
    }
    case Qt::ImTextBeforeCursor:
        return text.mid(from, caret - from);
    case Qt::ImTextAfterCursor:
        return text.mid(caret, to - caret);
    case Qt::ImAbsolutePosition:
        return caret;
    default:
        return {};
    }
}

} // namespace InputMethodText
