#pragma once

#include "platform/prompter.h"

#include <QList>

// Answers message boxes from a queue and records every box shown.
class FakePrompter : public Prompter {
public:
    struct Call {
        QString text;
        int code = 0;
        QString title;
    };

    int msgBox(const QString &text, int code, const QString &title) override;

    QList<Call> calls;
    QList<int> answers;
};
