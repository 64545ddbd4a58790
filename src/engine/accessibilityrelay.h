// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class QAccessibleEvent;

// Stands between the program's accessibility events and Qt's bridge to the accessibility bus,
// for three things the bridge of Qt 6.4 gets wrong:
// - a line edit that Tab (or a shortcut) focuses selects its text, and so announces its caret
//   and selection, before its focus is announced: a screen reader takes the caret's event as
//   the focus move and then says nothing. Those events wait until the focus has been announced.
// - a change of an editable text (the text view's or a line edit's) goes out with its offset
//   and length in characters, sent to the bus directly (AtSpiSignals): the bridge would give
//   the length of its UTF-16 text, and a line edit's own offsets are UTF-16 units.
// - a change of the text's attributes (the font, its effects) is sent to the bus, which the
//   bridge drops.
// Everything else goes to the bridge as it came.
namespace AccessibilityRelay {

// Later calls do nothing.
void install();
// For tests: takes what the relay hands on to the bridge; nullptr gives it back.
void setForwardObserver(void (*observer)(QAccessibleEvent *));

} // namespace AccessibilityRelay
