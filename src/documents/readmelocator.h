// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

// Where Help > ReadMe looks for "Readme.txt": beside the program first (a build tree, or a copy
// unpacked anywhere), then in the installed data folder, also when the whole installation was
// moved to another root.
class ReadMeLocator {
public:
    static const QString FileName;

    // The folders to look in, in order, for a program in programFolder.
    static QStringList folders(const QString &programFolder);
    // The first "Readme.txt" that exists as a file in folders; empty when there is none.
    static QString find(const QStringList &folders);
};
