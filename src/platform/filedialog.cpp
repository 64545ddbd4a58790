// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/filedialog.h"

#include <QDir>
#include <QFileInfo>

namespace {

// A name holding bytes that are not UTF-8 carries them as unpaired surrogates, which no dialog
// can show or give back.
bool dialogCanName(const QString &path)
{
    return QStringView(path).isValidUtf16();
}

} // namespace

FileDialog::FileDialog() : m_startFolder(QDir::currentPath()) {}

QString FileDialog::showOpen(const QString &filter, int filterIndex)
{
    return remember(runOpen(filter, filterIndex, start()));
}

QString FileDialog::showSave(const QString &filter, int filterIndex)
{
    return remember(runSave(filter, filterIndex, start()));
}

QString FileDialog::remember(const QString &chosen)
{
    if (!chosen.isEmpty())
        m_fileName = chosen;
    return chosen;
}

FileDialog::Start FileDialog::start() const
{
    Start start;
    QString folder = m_startFolder;
    if (!m_fileName.isEmpty()) {
        const QFileInfo file(m_fileName);
        folder = file.absolutePath();
        start.name = file.fileName();
    }
    if (!dialogCanName(start.name))
        start.name.clear();
    // The nearest folder that is there and can be named: the file's own may have been removed
    // or renamed since.
    // No current directory at all (removed before the program started): the home folder.
    QString at = QDir::cleanPath(folder.isEmpty() ? QDir::homePath() : folder);
    while (!(dialogCanName(at) && QFileInfo(at).isDir())) {
        const QString parent = QFileInfo(at).path();
        if (parent == at || parent.isEmpty())
            break;
        at = parent;
        start.name.clear();
    }
    start.folder = at;
    return start;
}
