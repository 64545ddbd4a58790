// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "files/systemerror.h"

#include <QString>

// What a file carries besides its bytes and its name: owner, group, permission bits, POSIX ACL
// and the other extended attributes (security label, user.* attributes). A save that replaces a
// file by a new one gives the new file all of it first; where it cannot, the save writes into the
// old file instead (see SaveStrategy).
class FileMetadata {
public:
    // Gives the file open at `to` the owner, group, mode, ACL and extended attributes of the file
    // open at `from`, as cp --preserve=all does (libattr, libacl). False, with what could not be
    // kept in *why, when any of it could not be given: another user's file for a process that
    // may not give files away, a group the process is not a member of, a label it may not set.
    // *error is set when a call failed for another reason than that (an I/O error).
    static bool copy(int from, int to, QString *why, SystemError *error);
};
