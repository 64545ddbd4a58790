// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "files/filedescriptor.h"
#include "files/systemerror.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <sys/types.h>

// A complete copy of a file's bytes, made before the file is overwritten in place, so that a
// failed overwrite can be undone. It is private to this user (mode 0600, and in a folder of its
// own 0700 where it lives in the state folder): a backup of someone else's file is never
// readable by more people than the file was.
//
// Beside it lies a short note (its name and ".info") naming the file the bytes are of (its path,
// device and inode) with their size and checksum, and whether the overwrite is complete; the save
// holds the backup locked. So a backup that outlives its save (a crash, a power cut in the middle
// of the overwrite) tells a later start which file may be left half-written, and what it held,
// while the backup itself stays a plain copy a person can open.
class SaveBackup {
public:
    enum class Place {
        // $XDG_STATE_HOME/tarvik-text-editor/backups (else ~/.local/state/...).
        StateFolder,
        // Beside the file, as .tvk-backup-XXXXXXXX.
        BesideFile,
    };

    SaveBackup() = default;
    ~SaveBackup();
    SaveBackup(const SaveBackup &) = delete;
    SaveBackup &operator=(const SaveBackup &) = delete;

    // The file backed up: its folder (open, and its name) and its own name in it.
    struct Original {
        int folderFd = -1;
        QString folderPath;
        QByteArray fileName;
    };

    // Copies every byte of source (read from offset 0) into a new backup at the place and syncs
    // it to disk, its name too; false with *why set when it could not be made whole (no room, no
    // folder), and *error when a call failed. In the state folder the backup's name begins with
    // the file's own, so that a person who finds it knows whose it is.
    bool make(Place place, int source, const Original &original, QString *why,
              SystemError *error = nullptr);

    // Where it is; empty before make succeeded.
    const QString &path() const { return m_path; }
    qint64 size() const { return m_size; }

    // Writes the backup's bytes back over target from offset 0, cuts target to that size and
    // syncs it; false when any step failed.
    bool restore(int target, QString *error) const;
    // The overwrite is complete and synced: the backup is marked so, and goes.
    void complete();
    // The user is told where the backup is: it stays, theirs now, and no later start asks about
    // it.
    void keepForUser();
    // The save is over and the file as it was: the backup goes. Without this or complete() the
    // destructor leaves it where it is, since then it is the only whole copy of the old bytes.
    void remove();

    // The state folder's backups folder, made private; -1 when it cannot be made or is not
    // this user's own.
    static int openStateFolder(QString *path, QString *error);

    // A backup left by a save that ended before its overwrite was complete, as its trailer
    // tells it.
    struct Leftover {
        QString backupPath;
        QString filePath; // the file that may be half-written
        quint64 device = 0;
        quint64 inode = 0;
        qint64 size = 0;
        quint64 checksum = 0;
    };
    // Backups in the state folder that no running save holds: those whose overwrite completed,
    // or whose file holds its old bytes (the overwrite never began, or was undone), are removed
    // at once; the others, whose file may be half-written, are given.
    static QList<Leftover> leftovers();
    // Writes a leftover's bytes back over its file, which must still be the same file, and
    // removes the backup once they are synced.
    static bool putBack(const Leftover &leftover, QString *error);
    // The leftover is given up: the file stays as it is, the backup goes.
    static void drop(const Leftover &leftover);
    // The file stays as it is, and the backup where it is, the user's now: no start asks again.
    static void keepLeftover(const Leftover &leftover);

private:
    FileDescriptor m_fd;
    FileDescriptor m_info;
    FileDescriptor m_folder;
    QByteArray m_name;
    QString m_path;
    qint64 m_size = 0;
};
