// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/keymap.h"

#include <QKeyEvent>
#include <QKeySequence>

namespace KeyMap {

namespace {

// Names a standard key rather than a key combination: QKeyEvent::matches() resolves it, so the
// real keys follow the platform. Where a row has a flag, it is true for the selecting variant of a
// move.
struct StandardBinding {
    QKeySequence::StandardKey key;
    Binding binding;
};

// In the order they are tried: a key that two standard keys share goes to the first (Shift+Del
// is Cut before it is any deletion).
const StandardBinding StandardBindings[] = {
    {QKeySequence::Undo, {Action::Undo}},
    {QKeySequence::Redo, {Action::Redo}},
    {QKeySequence::Cut, {Action::Cut}},
    {QKeySequence::Copy, {Action::Copy}},
    {QKeySequence::Paste, {Action::Paste}},
    {QKeySequence::SelectAll, {Action::SelectAll}},
    {QKeySequence::DeleteStartOfWord, {Action::DeleteWordBack}},
    {QKeySequence::DeleteEndOfWord, {Action::DeleteWordForward}},
    {QKeySequence::MoveToNextChar, {Action::Right, false}},
    {QKeySequence::MoveToPreviousChar, {Action::Left, false}},
    {QKeySequence::SelectNextChar, {Action::Right, true}},
    {QKeySequence::SelectPreviousChar, {Action::Left, true}},
    {QKeySequence::MoveToNextWord, {Action::WordRight, false}},
    {QKeySequence::MoveToPreviousWord, {Action::WordLeft, false}},
    {QKeySequence::SelectNextWord, {Action::WordRight, true}},
    {QKeySequence::SelectPreviousWord, {Action::WordLeft, true}},
    {QKeySequence::MoveToNextLine, {Action::Down, false}},
    {QKeySequence::MoveToPreviousLine, {Action::Up, false}},
    {QKeySequence::SelectNextLine, {Action::Down, true}},
    {QKeySequence::SelectPreviousLine, {Action::Up, true}},
    {QKeySequence::MoveToNextPage, {Action::PageDown, false}},
    {QKeySequence::MoveToPreviousPage, {Action::PageUp, false}},
    {QKeySequence::SelectNextPage, {Action::PageDown, true}},
    {QKeySequence::SelectPreviousPage, {Action::PageUp, true}},
    {QKeySequence::MoveToStartOfLine, {Action::LineStart, false}},
    {QKeySequence::MoveToEndOfLine, {Action::LineEnd, false}},
    {QKeySequence::SelectStartOfLine, {Action::LineStart, true}},
    {QKeySequence::SelectEndOfLine, {Action::LineEnd, true}},
    {QKeySequence::MoveToStartOfBlock, {Action::LineStart, false}},
    {QKeySequence::MoveToEndOfBlock, {Action::LineEnd, false}},
    {QKeySequence::SelectStartOfBlock, {Action::LineStart, true}},
    {QKeySequence::SelectEndOfBlock, {Action::LineEnd, true}},
    {QKeySequence::MoveToStartOfDocument, {Action::DocumentStart, false}},
    {QKeySequence::MoveToEndOfDocument, {Action::DocumentEnd, false}},
    {QKeySequence::SelectStartOfDocument, {Action::DocumentStart, true}},
    {QKeySequence::SelectEndOfDocument, {Action::DocumentEnd, true}},
};

// Key and modifiers must both match exactly, so the plain Tab row does not catch Ctrl+Tab.
struct KeyBinding {
    int key;
    Qt::KeyboardModifiers modifiers;
    Binding binding;
};

// Keys no standard key covers on every platform.
const KeyBinding KeyBindings[] = {
    // Every way of breaking a line is a line break: Shift+Enter too, never U+2028.
    {Qt::Key_Return, Qt::NoModifier, {Action::NewLine}},
    {Qt::Key_Return, Qt::ShiftModifier, {Action::NewLine}},
    {Qt::Key_Enter, Qt::NoModifier, {Action::NewLine}},
    {Qt::Key_Enter, Qt::ShiftModifier, {Action::NewLine}},
    // The classic undo key of text boxes, which Qt binds to undo only on Windows.
    {Qt::Key_Backspace, Qt::AltModifier, {Action::Undo}},
    {Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier, {Action::Redo}},
    {Qt::Key_Backspace, Qt::NoModifier, {Action::Backspace}},
    {Qt::Key_Backspace, Qt::ShiftModifier, {Action::Backspace}},
    {Qt::Key_Delete, Qt::NoModifier, {Action::Delete}},
    {Qt::Key_Insert, Qt::NoModifier, {Action::ToggleOverwrite}},
    {Qt::Key_Tab, Qt::NoModifier, {Action::Tab}},
};

// Qt marks keys of the numeric pad with a modifier of their own; left in, Enter on the pad would
// fail the exact comparison with Qt::NoModifier.
Qt::KeyboardModifiers modifiersOf(const QKeyEvent &event)
{
    return event.modifiers() & ~Qt::KeypadModifier;
}

} // namespace

bool isTypedText(const QKeyEvent &event)
{
    const QString text = event.text();
    if (text.isEmpty())
        return false;
    for (const QChar c : text) {
        if (c.category() == QChar::Other_Control || c == QChar(0x7f))
            return false;
    }
    // Ctrl+letter is a command, and Alt+letter a menu's access key, which types nothing where
    // no menu answers it; Ctrl+Alt is AltGr on some keyboards, and types.
    const Qt::KeyboardModifiers modifiers = modifiersOf(event);
    const bool ctrl = modifiers & Qt::ControlModifier;
    const bool alt = modifiers & Qt::AltModifier;
    return ctrl == alt;
}

Binding lookup(const QKeyEvent &event)
{
    const Qt::KeyboardModifiers modifiers = modifiersOf(event);
    // Tried before the standard keys, so these rows win whatever the platform binds: Ctrl+Shift+Z
    // is Redo everywhere. Shift+Delete has no row here and falls through to the standard keys.
    for (const KeyBinding &binding : KeyBindings) {
        if (event.key() == binding.key && modifiers == binding.modifiers)
            return binding.binding;
    }
    for (const StandardBinding &binding : StandardBindings) {
        if (event.matches(binding.key))
            return binding.binding;
    }
    // Comes last, so a key bound in either table is never inserted as text. The result carries
    // only the action; the text itself stays in the event.
    if (isTypedText(event))
        return {Action::Type};
    return {};
}

bool claims(const QKeyEvent &event)
{
    const Binding binding = lookup(event);
    // AltGr's characters, which a window's Ctrl+Alt shortcut may still take.
    if (binding.action == Action::Type)
        return !(modifiersOf(event) & Qt::AltModifier);
    return binding.action != Action::None;
}

} // namespace KeyMap
