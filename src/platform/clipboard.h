// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// The system clipboard, plain text only, and the X11 primary selection where the platform has
// one: the text last selected, which a middle click pastes.
class Clipboard {
public:
    virtual ~Clipboard() = default;
    virtual void clear() = 0;
    virtual void setText(const QString &text) = 0;
    // Empty when the clipboard holds no text (nothing, HTML or an image only, or an owner that
    // has quit).
    virtual QString text() const = 0;

    virtual bool supportsSelection() const = 0;
    virtual void setSelectionText(const QString &text) = 0;
    // Empty when there is no primary selection, or it holds no text.
    virtual QString selectionText() const = 0;
};
