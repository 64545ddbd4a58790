// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "documents/fileidentity.h"

#include <QString>

#include <cerrno>

#include <sys/stat.h>

// One look at what a name leads to: every symbolic link followed (also one whose target does not
// exist yet), and what the name at the end of them holds. The lstat that finds the last name no
// link tells what is there, so a save learns its target in one walk, and hands that on: to its
// questions (is it there, is it the document's own file, is that still as it was), to the
// recovery journal's notice and to the writer.
struct FileLookup {
    // The name as given.
    QString path;
    // The file a write to path ends up in; empty when the links loop.
    QString resolved;
    // What the lookup of `resolved` gave: 0 (`st` tells what is there) or the error number
    // (ENOENT: nothing is).
    int error = 0;
    struct stat st {};

    static FileLookup of(const QString &path);

    // Something is there: a file, a folder, a device...
    bool exists() const { return !resolved.isEmpty() && error == 0; }
    // Something may be there: the lookup found it, or failed in a way that tells nothing (an
    // I/O error, a folder it may not search), rather than finding nothing, or links that loop.
    bool mayExist() const { return !resolved.isEmpty() && error != ENOENT && error != ENOTDIR; }
    // Known when a regular file is there.
    FileIdentity identity() const;
};
