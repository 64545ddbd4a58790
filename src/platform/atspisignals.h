// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

class QAccessibleInterface;

// Events sent to assistive technologies over the accessibility bus (AT-SPI) beside Qt's bridge,
// on the bridge's own connection, for what the bridge of Qt 6.4 does not send as readers count:
// a change of the text with its length in characters (the bridge gives UTF-16 units), and a
// change of the text's attributes (which the bridge drops).
namespace AtSpiSignals {

// Whether Qt's bridge is connected to the accessibility bus, so that what is sent reaches
// the readers listening there.
bool connected();
// "object:text-changed:insert" or ":delete", at an offset and of a length in characters.
void textChanged(QAccessibleInterface *object, bool inserted, int offset, int length,
                 const QString &text);
// "object:text-attributes-changed".
void textAttributesChanged(QAccessibleInterface *object);

} // namespace AtSpiSignals
