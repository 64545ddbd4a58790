// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/prompter.h"

#include <QList>

// Answers message boxes and lists of choices from queues, and records every one shown. A list
// without a queued answer counts as cancelled.
class FakePrompter : public Prompter {
public:
    struct Call {
        QString text;
        int code = 0;
        QString title;
    };

    int msgBox(const QString &text, int code, const QString &title) override;
    QList<int> chooseEach(const ChoiceList &question) override;

    QList<Call> calls;
    QList<int> answers;
    QList<ChoiceList> lists;
    QList<QList<int>> listAnswers;
};
