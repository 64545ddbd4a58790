#pragma once

#include <QByteArray>
#include <QString>

#include <sys/types.h>

// A complete copy of a file's bytes, made before the file is overwritten in place, so that a
// failed overwrite can be undone. It is private to this user (mode 0600, and in a folder of its
// own 0700 where it lives in the state folder): a backup of someone else's file is never
// readable by more people than the file was.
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
    // it to disk; false with *error set when it could not be made whole (no room, no folder).
    // In the state folder the backup's name begins with the file's own, so that a person who
    // finds it knows whose it is.
    bool make(Place place, int source, const Original &original, QString *error);

    // Where it is; empty before make succeeded.
    const QString &path() const { return m_path; }
    qint64 size() const { return m_size; }

    // Writes the backup's bytes back over target from offset 0, cuts target to that size and
    // syncs it; false when any step failed.
    bool restore(int target, QString *error) const;
    // The save is over: the backup goes. Without this the destructor leaves it where it is,
    // since then it is the only whole copy of the file's old bytes.
    void remove();

    // The state folder's backups folder, made private; -1 when it cannot be made or is not
    // this user's own.
    static int openStateFolder(QString *path, QString *error);

private:
    int m_fd = -1;
    int m_folderFd = -1;
    QByteArray m_name;
    QString m_path;
    qint64 m_size = 0;
};
