// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/text.h"

#include <QVariant>

class EditSession;
class QInputMethodEvent;

// What an input method writes into an edit session and reads of it, with no widget.
namespace InputMethodText {

// A composition under way: the selection its pre-edit took away, which comes back when the
// composition ends with nothing written (cancelled with Escape, or its pre-edit erased).
struct Composition {
    bool tookSelection = false;
    // The text as taking the selection left it.
    Text after;
};

// Applies what the event commits (as typing, replacing a stretch around the caret where the
// input method asks), the selection giving way as soon as the input method starts writing; the
// pre-edit text itself stays out of the document.
void apply(EditSession &session, const QInputMethodEvent &event, Composition &composition);
// Where the event's pre-edit caret is, in its pre-edit text.
int preeditCursor(const QInputMethodEvent &event);
// The answers that come from the text: the caret's line as the surrounding text (a window of it
// around the caret in a long line), the caret and the anchor in it, the selection; an invalid
// variant for any other query.
QVariant query(const EditSession &session, Qt::InputMethodQuery query);

} // namespace InputMethodText
