#include "benchservices.h"

int AutoPrompter::msgBox(const QString &text, int code, const QString &)
{
    ++count;
    lastText = text;
    const int buttons = code & 7;
    if (buttons == MsgBox::YesNo || buttons == MsgBox::YesNoCancel)
        return MsgBox::Yes;
    return MsgBox::Ok;
}

QString ScriptedFileDialog::showOpen(const QString &, int)
{
    return nextPath;
}

QString ScriptedFileDialog::showSave(const QString &, int)
{
    return nextPath;
}

BenchServices::BenchServices() : m_services(m_platform.services())
{
    m_services.prompter = &prompter;
    m_services.fileDialog = &fileDialog;
}
