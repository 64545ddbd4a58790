// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/filedialog.h"
#include "platform/platformservices.h"
#include "platform/prompter.h"
#include "platform/services.h"

#include <QString>
#include <QStringList>

// Answers every message box at once: Yes to overwriting a file (so that Save As writes), No to
// any other question, OK otherwise. Remembers the last text so that a failure can be reported.
class AutoPrompter : public Prompter {
public:
    int msgBox(const QString &text, int code, const QString &title) override;

    int count = 0;
    QString lastText;
};

// The Open and Save As dialogs, answering with the path the benchmark is about to use.
class ScriptedFileDialog : public FileDialog {
public:
    QString nextPath;

protected:
    QString runOpen(const QString &filter, int filterIndex, const Start &start) override;
    QString runSave(const QString &filter, int filterIndex, const Start &start) override;
};

// The real platform layer, except for the two services a benchmark must drive itself.
class BenchServices {
public:
    BenchServices();

    const Services &services() const { return m_services; }

    AutoPrompter prompter;
    ScriptedFileDialog fileDialog;

private:
    PlatformServices m_platform;
    Services m_services;
};
