// SPDX-License-Identifier: GPL-3.0-or-later
#include "documents/readmelocator.h"

#include <QDir>
#include <QFileInfo>

// Resolves the path of Readme.txt in two steps: folders lists the candidates in order of
// preference, and find takes the first hit, so that order alone decides which copy wins.
const QString ReadMeLocator::FileName = QStringLiteral("Readme.txt");

QStringList ReadMeLocator::folders(const QString &programFolder)
{
    QStringList result{QDir::cleanPath(programFolder)};
#ifdef TARVIK_DATA_DIR
    result << QDir::cleanPath(QStringLiteral(TARVIK_DATA_DIR));
#endif
    // <prefix>/bin/program finds <prefix>/share/tarvik-text-editor wherever <prefix> now is.
    result << QDir::cleanPath(programFolder + QStringLiteral("/../share/tarvik-text-editor"));
    // The first of equal paths stays, so the order holds: /usr/bin/../share/tarvik-text-editor
    // cleans to /usr/share/tarvik-text-editor and goes if the built-in folder is the same.
    result.removeDuplicates();
    return result;
}

QString ReadMeLocator::find(const QStringList &folders)
{
    for (const QString &folder : folders) {
        const QFileInfo candidate(QDir(folder).filePath(FileName));
        // A folder of that name is passed over.
        if (candidate.isFile())
            return candidate.absoluteFilePath();
    }
    return QString();
}
