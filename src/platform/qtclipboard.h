// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/clipboard.h"

// Serves the Clipboard interface from Qt's application clipboard and holds no state, so all
// instances see the same contents.
class QtClipboard : public Clipboard {
public:
    void clear() override;
    void setText(const QString &text) override;
    QString text() const override;
    bool supportsSelection() const override;
    void setSelectionText(const QString &text) override;
    QString selectionText() const override;
};
