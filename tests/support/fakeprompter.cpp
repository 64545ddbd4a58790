// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/fakeprompter.h"

// Records each question first, then answers it from the front of its queue.
int FakePrompter::msgBox(const QString &text, int code, const QString &title)
{
    calls.append({text, code, title});
    if (!answers.isEmpty())
        return answers.takeFirst();
    // The low three bits choose the set of buttons and the rest of code is ignored; without a
    // queued answer, the refusing button is given where the set has one.
    switch (code & 0x7) {
    case MsgBox::YesNo:
        return MsgBox::No;
    case MsgBox::YesNoCancel:
    case MsgBox::OkCancel:
        return MsgBox::Cancel;
    default:
        return MsgBox::Ok;
    }
}

QList<int> FakePrompter::chooseEach(const ChoiceList &question)
{
    lists.append(question);
    return listAnswers.isEmpty() ? QList<int>() : listAnswers.takeFirst();
}
