// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/prompter.h"

// Asks the program's questions in modal Qt dialogs, blocking the caller until each is closed.
class QtPrompter : public Prompter {
public:
    int msgBox(const QString &text, int code, const QString &title) override;
    QList<int> chooseEach(const ChoiceList &question) override;
};
