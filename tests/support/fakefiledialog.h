// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/filedialog.h"

#include <QStringList>

// Gives queued file names ("" once the queue is empty, as a cancelled dialog does), and records
// where each dialog started.
class FakeFileDialog : public FileDialog {
public:
    QStringList answers;
    QString lastFilter;
    int lastFilterIndex = 0;
    Start lastStart;
    int openCount = 0;
    int saveCount = 0;

protected:
    QString runOpen(const QString &filter, int filterIndex, const Start &start) override
    {
        ++openCount;
        return answer(filter, filterIndex, start);
    }
    QString runSave(const QString &filter, int filterIndex, const Start &start) override
    {
        ++saveCount;
        return answer(filter, filterIndex, start);
    }

private:
    QString answer(const QString &filter, int filterIndex, const Start &start)
    {
        lastFilter = filter;
        lastFilterIndex = filterIndex;
        lastStart = start;
        return answers.isEmpty() ? QString() : answers.takeFirst();
    }
};
