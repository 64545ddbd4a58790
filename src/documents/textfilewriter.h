// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "documents/fileidentity.h"
#include "files/systemerror.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <functional>

struct FileLookup;

// Writes a whole document file without ever leaving a damaged one behind, and without losing
// what the file carries. How the bytes reach the disk is SaveStrategy's choice:
//
// - Usually they go to a temporary file beside the target, which takes the target's owner,
//   group, mode and extended attributes (POSIX ACL, security label, user attributes) and
//   replaces the target only once every byte has been written and synced to disk.
// - Where a new file cannot be the same file (hard links, a folder that takes no new file or
//   does not let this user replace the name, an owner, group or attribute the new file cannot
//   have, no room for a second copy), the target is overwritten in place, after a complete
//   backup copy of its old bytes has been synced; a failed overwrite is undone from it, and
//   without a backup the target is not overwritten at all.
//
// Any failed save (a full disk, a file size limit, a lost connection) leaves the old file as it
// was and no temporary file behind. Temporary files left by a save that was killed midway are
// removed at the next save into their folder (TemporaryFiles).
//
// - A symbolic link stays a link: the file it points to is the one written.
// - A new file gets the usual rights (0666 less the umask).
// - A file without write permission is not replaced; that is an error, as is any target that
//   is not a regular file.
// - The temporary name is short, so any name the folder can hold can be saved over.
class TextFileWriter {
public:
    // Hands each run of bytes to the file in order; returns false once a write has failed.
    using Sink = std::function<bool(QByteArrayView)>;
    // Produces the file's bytes into the sink; returns false when it gave up (the sink failed).
    // It may be called a second time, from the start, when the first way of saving found no
    // room or could not keep the file's owner or attributes; each call gives the same bytes.
    using Producer = std::function<bool(const Sink &)>;

    struct Options {
        // The producer reads (part of) its bytes from the very file being saved over. The file is
        // then never overwritten in place before a complete backup copy of it exists; once it
        // does, and before the first byte of the file is overwritten, backupReady(backupPath) is
        // called and must make the producer read from the backup from then on. When it returns
        // false, or no backup can be made, the save fails and the file stays as it was.
        bool producerReadsTarget = false;
        std::function<bool(const QString &backupPath)> backupReady;
        // Called once the new bytes are complete and synced, before they take the old file's
        // place (by the rename, or by marking the backup of an overwrite done), with the identity
        // the file will have, checksum included.
        std::function<void(const FileIdentity &written)> beforeCommit;
    };

    // What became of a save beyond success or failure.
    struct Outcome {
        // The target was overwritten in place rather than replaced.
        bool inPlace = false;
        // Set when an overwrite in place failed and its undoing failed too: the file's old bytes
        // are kept in this backup, which stays until the user removes it.
        QString keptBackup;

        // Why a save failed.
        enum class Why {
            None,
            System,           // a call failed: `error`
            NoName,           // no file name, or links that loop
            NotRegular,       // a folder, a device...
            ReadOnly,         // the file's own protection says no
            ChangedMeanwhile, // another file took the name while it was saved
            NoBackup,         // no room for a backup of the old bytes anywhere (`error`: why)
            TextUnreadable,   // the text could not be produced (its file's bytes went, or given up)
        };
        Why why = Why::None;
        SystemError error;
        // What the file on disk is after a failed save.
        enum class File {
            Unchanged,    // as it was: the save left it alone, or put it back
            NotConfirmed, // it holds the new text, but the disk did not confirm that it is kept
            Damaged,      // neither: its old bytes are in keptBackup
        };
        File file = File::Unchanged;
        // A file of that name was there before the save.
        bool existed = false;
    };

    // `written`, when given, receives the identity of the file as written, checksum included.
    static bool write(const QString &path, const QByteArray &bytes, QString *error = nullptr,
                      FileIdentity *written = nullptr);
    static bool write(const QString &path, const Producer &produce, QString *error = nullptr,
                      FileIdentity *written = nullptr);
    static bool write(const QString &path, const Producer &produce, QString *error,
                      FileIdentity *written, const Options &options, Outcome *outcome = nullptr);
    // As write(path), to the target a lookup found, looking at nothing again: the file opened
    // to be replaced or overwritten must be the one found, else the save is refused
    // (ChangedMeanwhile).
    static bool write(const FileLookup &target, const Producer &produce, QString *error,
                      FileIdentity *written, const Options &options, Outcome *outcome = nullptr);

    // A write beyond the file size limit must fail with an error, not end the program; called
    // once at start-up.
    static void ignoreFileSizeSignal();
};
