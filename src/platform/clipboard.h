#pragma once

#include <QString>

// The system clipboard, plain text only.
class Clipboard {
public:
    virtual ~Clipboard() = default;
    virtual void clear() = 0;
    virtual void setText(const QString &text) = 0;
    // Empty when the clipboard holds no text.
    virtual QString text() const = 0;
};
