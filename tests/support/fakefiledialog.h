/*
 * Answers open and save dialogs from one shared queue, counting the two kinds apart and keeping
 * the filter last passed in.
 */
#pragma once

#include "platform/filedialog.h"

#include <QStringList>

// Gives queued file names ("" once the queue is empty, as a cancelled dialog does).
class FakeFileDialog : public FileDialog {
public:
    QString showOpen(const QString &filter, int filterIndex) override
    {
        ++openCount;
        return answer(filter, filterIndex);
    }
    QString showSave(const QString &filter, int filterIndex) override
    {
        ++saveCount;
        return answer(filter, filterIndex);
    }

    QStringList answers;
    QString lastFilter;
    int lastFilterIndex = 0;
    int openCount = 0;
    int saveCount = 0;

private:
    QString answer(const QString &filter, int filterIndex)
    {
        lastFilter = filter;
        lastFilterIndex = filterIndex;
        // takeFirst() needs a non-empty list. With one name queued, a second dialog of either kind
        // counts as cancelled.
        return answers.isEmpty() ? QString() : answers.takeFirst();
    }
};
