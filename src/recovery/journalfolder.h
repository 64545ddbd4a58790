// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "files/filedescriptor.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>

// The private folder the journals live in. Every operation goes through the folder's own file
// descriptor, so that nothing swapped in under its name after it was checked is ever followed.
class JournalFolder {
public:
    // $XDG_STATE_HOME/tarvik-text-editor, or ~/.local/state/tarvik-text-editor when that is unset
    // or not absolute.
    static QString defaultPath();
    // Opens the folder, creating it (and its parents, 0700) when `create` is set and it is
    // missing. Refuses a symbolic link, anything but a folder, and a folder of another user; a
    // folder of our own that others may enter is made private.
    // *code: the system's error number where a call failed (which may pass), 0 where the folder
    // is refused for what it is.
    static std::shared_ptr<JournalFolder> open(const QString &path, bool create,
                                               QString *error = nullptr, int *code = nullptr);
    // Why no journal could be kept at `path`, in the program's own words, found without
    // creating anything (a missing folder is judged by the nearest folder above it that exists);
    // empty when journals can be kept there.
    static QString unavailableReason(const QString &path);
    ~JournalFolder();
    JournalFolder(const JournalFolder &) = delete;
    JournalFolder &operator=(const JournalFolder &) = delete;

    const QString &path() const { return m_path; }
    int fd() const { return m_fd.get(); }
    QString filePath(const QString &name) const { return m_path + QLatin1Char('/') + name; }

    QStringList entries() const;
    // A new file readable and writable by its owner only; never follows or replaces anything.
    // Not open, with errno set, when it cannot be made.
    FileDescriptor createFile(const QString &name) const;
    // An existing file of the folder, for reading and writing; never follows a link.
    FileDescriptor openFile(const QString &name) const;
    bool remove(const QString &name) const;
    bool rename(const QString &from, const QString &to) const;
    bool exists(const QString &name) const;
    // Makes the folder's own changes (created, renamed, removed names) durable.
    bool sync() const;
    // Why journals cannot be written here now, in the program's own words (a folder on a disk
    // that is read-only or full, or one this user may not write); empty when they can.
    QString unwritableReason() const;

    enum class Problem {
        None,
        Missing,
        SymbolicLink,
        NotRegular,
        WrongOwner,
        WrongMode,  // others may read or write it
        TooLarge,   // larger than the limit, or than can be mapped now
        Unreadable, // the system could not read it now (an I/O error): it may be read later
    };
    struct ReadResult {
        Problem problem = Problem::None;
        // A large file is mapped rather than copied: then `bytes` points into the mapping,
        // which lives as long as a copy of this result does.
        QByteArray bytes;
        std::shared_ptr<const void> mapping;
        qint64 modifiedMs = 0;
    };
    // Reads a file only when it is a regular file of ours, private, and no larger than the limit.
    ReadResult readPrivateFile(const QString &name, qint64 sizeLimit) const;

private:
    JournalFolder(QString path, FileDescriptor fd) : m_path(std::move(path)), m_fd(std::move(fd)) {}
    QString m_path;
    FileDescriptor m_fd;
};
