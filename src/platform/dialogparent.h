// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class QWidget;

// Where the program's dialogs and message boxes belong.
namespace DialogParent {

// The window a new dialog belongs to: the modal dialog up now, else the active window, else the
// program's main window. On Wayland no window is active until the compositor has given it the
// keyboard, which comes some time after it is shown: a dialog of no window then opens as a
// window of its own, which a compositor may put behind the others. Waits (briefly, letting no
// input through) for the window found to be on the screen, and to be given the keyboard, so
// that a dialog shown at start is stacked over a window the compositor has mapped and focused.
QWidget *forNewDialog();

// Brings the dialog in front and gives it the keyboard once the event loop runs, that is, once
// exec() has shown it.
void bringToFrontWhenShown(QWidget *dialog);

// How long forNewDialog() waits at most for the window to be mapped, and then for it to be
// given the keyboard (a compositor may never give it to a program that was not started by the
// user).
constexpr int MappedWaitMs = 2000;
constexpr int FocusWaitMs = 1000;

} // namespace DialogParent
