#pragma once

#include <QString>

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
};
enum Answer { Ok = 1, Cancel = 2, Yes = 6, No = 7 };
} // namespace MsgBox

// Modal message boxes. Every question the program asks goes through here, so that tests can
// answer and inspect each one.
class Prompter {
public:
    virtual ~Prompter() = default;
    // An empty title stands for the application's title.
    virtual int msgBox(const QString &text, int code = MsgBox::OkOnly,
                       const QString &title = QString()) = 0;
};
