// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QStringView>

// The temporary files a save writes before it replaces its target: named ".tvk-" and eight
// letters or digits, short enough to fit beside any name a folder can hold.
//
// A save keeps an exclusive lock (flock) on its temporary file from the moment the file has a
// name until it is renamed or removed. A file of that name that nobody holds locked is left
// over from a save that was killed midway (or by a program too old to lock it), and the next
// save into the folder removes it: see removeStale.
class TemporaryFiles {
public:
    static constexpr qsizetype NameLength = 13;

    // A fresh random name.
    static QByteArray newName();
    static bool isTemporaryName(QStringView name);
    static bool isTemporaryName(QByteArrayView name);

    // A new temporary file in the folder (an open descriptor of it), locked, mode 0600, under a
    // fresh name written to *name; where the file system allows, a file without any name until
    // name() links it in, so that a save killed midway leaves nothing behind. -1 with errno set
    // when no file can be made there.
    struct File {
        int fd = -1;
        // Empty while the file has no name yet.
        QByteArray name;
    };
    static File create(int folderFd);
    // Gives a file made without a name the fresh name it goes by until it is renamed; false
    // with errno set when that failed.
    static bool name(int folderFd, File &file);

    // Removes the temporary files left over in the folder: regular files of this program's name
    // pattern, owned by this user, with one link, that nobody holds locked. A file that is still
    // empty and was made in the last minute is spared: a save may have made it and not yet taken
    // its lock. Errors are ignored; gives the number removed.
    static int removeStale(int folderFd);

    // For tests: make every temporary file a named one from the start, as on file systems that
    // cannot make a file without a name.
    static void setNamedOnly(bool namedOnly);
};
