// SPDX-License-Identifier: GPL-3.0-or-later
#include "benchservices.h"

int AutoPrompter::msgBox(const QString &text, int code, const QString &)
{
    ++count;
    lastText = text;
    const int buttons = code & 7;
    // Yes only to overwriting the benchmark's own output; unsaved typing is dropped, never
    // saved over an input.
    if (buttons == MsgBox::YesNo || buttons == MsgBox::YesNoCancel)
        return text.contains(QLatin1String("Overwrite")) ? MsgBox::Yes : MsgBox::No;
    return MsgBox::Ok;
}

QString ScriptedFileDialog::runOpen(const QString &, int, const Start &)
{
    return nextPath;
}

QString ScriptedFileDialog::runSave(const QString &, int, const Start &)
{
    return nextPath;
}

BenchServices::BenchServices() : m_services(m_platform.services())
{
    m_services.prompter = &prompter;
    m_services.fileDialog = &fileDialog;
}
