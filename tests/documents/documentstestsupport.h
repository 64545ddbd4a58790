// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "support/testnamespace.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <cerrno>
#include <csignal>
#include <memory>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

inline bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

inline QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

inline mode_t fileMode(const QString &path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// Lowers the file size limit of this process while it lives: writes beyond it fail with EFBIG,
// for root too. SIGXFSZ is ignored meanwhile, or it would end the test.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &m_saved);
        m_handler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lowered = m_saved;
        lowered.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &lowered);
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_handler);
    }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

private:
    rlimit m_saved{};
    void (*m_handler)(int) = SIG_DFL;
};

// Run as root, takes the effective user id of "nobody" while it lives, so that permission
// checks apply; does nothing for an ordinary user.
class UnprivilegedUser {
public:
    UnprivilegedUser()
    {
        if (::geteuid() == 0)
            m_dropped = ::seteuid(65534) == 0;
    }
    ~UnprivilegedUser()
    {
        if (m_dropped)
            (void)!::seteuid(0);
    }
    UnprivilegedUser(const UnprivilegedUser &) = delete;
    UnprivilegedUser &operator=(const UnprivilegedUser &) = delete;

private:
    bool m_dropped = false;
};

// Makes the state folder unusable while it lives ($XDG_STATE_HOME names a file, under which no
// folder can be made), so that a save has no backup there.
class NoStateFolder {
public:
    explicit NoStateFolder(const QString &file) : m_saved(qgetenv("XDG_STATE_HOME"))
    {
        writeFile(file, "not a folder");
        qputenv("XDG_STATE_HOME", QFile::encodeName(file));
    }
    ~NoStateFolder() { qputenv("XDG_STATE_HOME", m_saved); }
    NoStateFolder(const NoStateFolder &) = delete;
    NoStateFolder &operator=(const NoStateFolder &) = delete;

private:
    QByteArray m_saved;
};

// A folder on a file system that is full: a small tmpfs mounted on the folder (which must exist
// and be empty) while the object lives, where fill() takes all the room left, so that writes fail
// as on a real full disk. Mounted only in the test's own namespace (see TestNamespace), where
// the mount goes with the test; elsewhere isReal() is false and the row skips.
class FullDisk {
public:
    FullDisk(const QString &folder, qint64 bytes) : m_folder(QFile::encodeName(folder))
    {
        const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0777";
        m_mounted =
            TestNamespace::isPrivate() && ::mount("tmpfs", m_folder.constData(), "tmpfs",
                                                  MS_NOSUID | MS_NODEV, options.constData()) == 0;
    }
    ~FullDisk()
    {
        if (m_mounted)
            ::umount2(m_folder.constData(), MNT_DETACH);
    }
    FullDisk(const FullDisk &) = delete;
    FullDisk &operator=(const FullDisk &) = delete;

    bool isReal() const { return m_mounted; }

    // True once no byte more can be written.
    bool fill()
    {
        if (!m_mounted)
            return false;
        const QByteArray name = m_folder + "/.filler";
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0)
            return false;
        const QByteArray chunk(64 * 1024, 'f');
        // Large writes first, then single bytes for the last part of a page.
        for (const qsizetype size : {chunk.size(), qsizetype(1)}) {
            while (::write(fd, chunk.constData(), size_t(size)) > 0) {
            }
        }
        const bool full = errno == ENOSPC;
        ::close(fd);
        return full;
    }

private:
    QByteArray m_folder;
    bool m_mounted = false;
};
