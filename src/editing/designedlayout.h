// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

// Places controls of a window designed in twips. A control keeps its designed place and size
// unless the fonts of this machine would clip its caption or text; then it grows right or down
// just enough, and the window's client area grows with it if it must.
namespace DesignedLayout {

void placeButton(QPushButton *button, double left, double top, double width, double height);
void placeTextBox(QLineEdit *box, double left, double top, double width, double height);
// A label sized to its caption.
void placeLabel(QLabel *label, double left, double top);
// Fixes the window's client area at the designed size, or larger where a control needs it.
void fixClientSize(QWidget *window, double width, double height);

// The least width at which a button shows its whole caption.
int captionWidth(const QPushButton *button);

} // namespace DesignedLayout
