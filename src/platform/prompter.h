// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// Button-and-icon codes of a message box and the answers it gives, as the program uses them.
namespace MsgBox {
enum Code {
    OkOnly = 0,
    OkCancel = 1,
    YesNoCancel = 3,
    YesNo = 4,
    Critical = 16,
    Question = 32,
    Exclamation = 48,
    Information = 64,
    DefaultButton2 = 256,
    DefaultButton3 = 512,
    // The question comes up on its own rather than in answer to a command (at start): the user
    // may be typing elsewhere. It takes no answer from keys typed before it was in front (see
    // StrayKeyGuard); its default answer must be the one that loses nothing.
    Unasked = 0x1000000,
};
enum Answer { Ok = 1, Cancel = 2, Yes = 6, No = 7 };
} // namespace MsgBox

// One question about several things at once: each thing is a row of a list and takes one of a
// few answers, chosen row by row.
struct ChoiceList {
    QString text;
    QStringList columns;     // a heading for each column of the rows
    QList<QStringList> rows; // what the rows show
    QStringList answers;     // what each row may be answered
    QList<int> initial;      // each row's answer at first: an index into `answers`
    // An answer that only one row holds at a time: the row that held it before is given
    // `displaced` instead. -1: none.
    int single = -1;
    int displaced = -1;
    // A button that gives every row `allAnswer` at once and closes the question; none when the
    // caption is empty.
    QString allCaption;
    int allAnswer = -1;
    // As MsgBox::Unasked.
    bool unasked = false;
};

// Modal message boxes. Every question the program asks goes through here, so that tests can
// answer and inspect each one.
class Prompter {
public:
    virtual ~Prompter() = default;
    // An empty title stands for the application's title.
    virtual int msgBox(const QString &text, int code = MsgBox::OkOnly,
                       const QString &title = QString()) = 0;
    // Each row's answer, in order; empty when the question was cancelled. Where it is not
    // offered, every question counts as cancelled.
    virtual QList<int> chooseEach(const ChoiceList &question)
    {
        Q_UNUSED(question);
        return {};
    }
};
