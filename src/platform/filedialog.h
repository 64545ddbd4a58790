// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringView>

#include <functional>
#include <utility>

// The common Open and Save As dialogs: one dialog for the whole run, which remembers its file
// name from one use to the next. Every dialog starts in the folder of that name, with the name
// given; before any file has been named, in the folder the program was started in.
class FileDialog {
public:
    FileDialog();
    virtual ~FileDialog() = default;
    // Files of these names are left out of the dialogs' lists (files of the program's own that
    // are no document); folders are always listed.
    void setHiddenNames(std::function<bool(QStringView name)> hidden)
    {
        m_hidden = std::move(hidden);
    }
    bool isHiddenName(QStringView name) const { return m_hidden && m_hidden(name); }
    // filter is "description|pattern|description|pattern..." and filterIndex chooses the pair
    // shown first, counting from 1. Gives the chosen full path, which becomes the dialog's file
    // name, or an empty text when cancelled, which leaves the file name as it was.
    QString showOpen(const QString &filter, int filterIndex);
    QString showSave(const QString &filter, int filterIndex);

    // The full path last chosen, or the file since named otherwise (opened from the command
    // line, the file history or a drop, or saved); empty before any.
    const QString &fileName() const { return m_fileName; }
    void setFileName(const QString &path) { m_fileName = path; }
    // Where a dialog starts before any file is named: the current directory when the dialog
    // was made, unless set.
    const QString &startFolder() const { return m_startFolder; }
    void setStartFolder(const QString &folder) { m_startFolder = folder; }

    // Where the next dialog starts: a folder that exists, and the name to offer in it (empty
    // for none). A folder gone meanwhile gives its nearest parent that is there, with no name;
    // so does one the dialog cannot name (bytes that are not UTF-8).
    struct Start {
        QString folder;
        QString name;
    };
    Start start() const;

protected:
    virtual QString runOpen(const QString &filter, int filterIndex, const Start &start) = 0;
    virtual QString runSave(const QString &filter, int filterIndex, const Start &start) = 0;

private:
    QString remember(const QString &chosen);

    std::function<bool(QStringView)> m_hidden;
    QString m_fileName;
    QString m_startFolder;
};
