// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/clipboard.h"

// Keeps the clipboard and the primary selection as two plain strings that a test can set and read
// directly. Clearing empties and counts the clipboard text alone.
class FakeClipboard : public Clipboard {
public:
    void clear() override
    {
        content.clear();
        ++clearCount;
    }
    void setText(const QString &text) override { content = text; }
    QString text() const override { return content; }
    bool supportsSelection() const override { return selectionSupported; }
    void setSelectionText(const QString &text) override
    {
        if (selectionSupported)
            selection = text;
    }
    // Text kept from before selectionSupported went off is hidden here, not erased.
    QString selectionText() const override { return selectionSupported ? selection : QString(); }

    QString content;
    int clearCount = 0;
    // Off, as on the platforms without a primary selection.
    bool selectionSupported = false;
    QString selection;
};
