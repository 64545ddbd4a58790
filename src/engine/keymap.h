// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class QKeyEvent;

// What a key does in the text view. One table answers both questions a key raises: whether the
// view takes it ahead of the window's shortcuts (as every text box takes its editing keys, so
// that the Edit menu's Undo, Cut, Copy, Paste, Delete and Select All reach the text), and what
// it does when it arrives.
namespace KeyMap {

enum class Action {
    None,
    // Caret moves; Left and Right go the way the text runs on the screen.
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
    DocumentEnd,
    // Editing.
    Backspace,
    Delete,
    DeleteWordBack,
    DeleteWordForward,
    NewLine,
    Tab,
    ToggleOverwrite,
    Undo,
    Redo,
    Cut,
    Copy,
    Paste,
    SelectAll,
    // The key's text goes into the document.
    Type,
};

struct Binding {
    Action action = Action::None;
    // A caret move extends the selection.
    bool extend = false;
};

// What the key (a key press or a shortcut override) stands for.
Binding lookup(const QKeyEvent &event);
// Whether the view takes the key ahead of the window's shortcuts: every key of the table, and
// typed text unless Alt is held (Ctrl+Alt, AltGr on some keyboards, may be a shortcut).
bool claims(const QKeyEvent &event);
// Text that a key types into the document: printable, no control characters, neither Ctrl nor
// Alt alone held (a command, a menu's access key: nothing is typed where none answers).
bool isTypedText(const QKeyEvent &event);

} // namespace KeyMap
