// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "documents/savebackup.h"

#include <QList>

// How a save reaches the disk, decided in this one place.
//
// Replace: the bytes go to a new file beside the target, which takes the target's owner, group,
// mode and extended attributes (ACL, labels, user attributes) and, complete and synced, is
// renamed over it. A crash at any moment leaves the old file or the new one, never a mix; this
// is the way whenever it keeps everything the file was.
//
// InPlace: the bytes are written into the target itself, which keeps its inode and so
// everything attached to it. Chosen where a new file could not be the same file: other hard
// links must see the new text, a folder that takes no new file or (sticky) does not let this
// user replace the name, a new file that cannot carry the old owner, group or attributes, a
// disk without room for a second copy. A complete, synced backup of the old bytes is made
// first (see backupPlaces) and removed only after the new bytes are synced; a failed overwrite
// is undone from it. Without a backup the file is not overwritten: the save is refused, the old
// file stays as it was and the text stays in the window, because a failure midway (no room
// for a longer text, an I/O error, a crash) would otherwise destroy the only copy of the old
// bytes, while refusing loses nothing that Save As elsewhere cannot save.
//
// Refuse: nothing is written.
class SaveStrategy {
public:
    enum class Way { Replace, InPlace, Refuse };

    // What is known of the target before anything is written.
    struct Target {
        bool exists = false;
        quint64 links = 1;
        // The folder lets this user put a new file in the target's place: false in a sticky
        // folder when neither the file nor the folder is the user's (and the user is not root).
        bool replaceable = true;
    };

    // What stopped a replace once it was tried.
    enum class Obstacle {
        NoNewFile,       // the folder takes no new file: not writable, or full
        MetadataNotKept, // the new file cannot have the old one's owner, group, mode or attributes
        NoRoom,          // the disk or the quota filled up while the new file was written
        RenameRefused,   // the folder does not let the new file take the name
        Failed,          // anything else: a write error, a file size limit, the text gave up
    };

    static Way choose(const Target &target);
    static Way afterReplaceFailed(const Target &target, Obstacle obstacle);
    // Where the backup for InPlace is tried, in order. The state folder first: it is private by
    // construction and keeps the user's folders free of this program's files; beside the file
    // next, where the state folder is missing, unusable or full.
    static QList<SaveBackup::Place> backupPlaces();
};
