#pragma once

#include "platform/clipboard.h"

class FakeClipboard : public Clipboard {
public:
    void clear() override
    {
        content.clear();
        ++clearCount;
    }
    void setText(const QString &text) override { content = text; }
    QString text() const override { return content; }

    QString content;
    int clearCount = 0;
};
