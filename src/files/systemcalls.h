// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <vector>

#include <sys/stat.h>
#include <sys/types.h>

struct statvfs;

// Every system call of the program's own file work passes here: the reader, the saves and their
// backups and temporary files, the journal and the recovery scan. An interrupted call (EINTR) is
// made again, except close, which Linux has done even then. Tests put a Hook in front of the
// calls, to make any one of them fail, or to record what they do to the disk.
class SystemCalls {
public:
    enum class Kind : std::uint8_t {
        Open,
        Close,
        Read,
        Write,
        Sync,
        DataSync,
        Truncate,
        Seek,
        Stat,
        Access,
        Rename,
        Remove,
        Link,
        MakeFolder,
        ChangeMode,
        ChangeOwner,
        CopyAttributes,
        CopyPermissions,
        ReadLink,
        Lock,
        ListFolder,
        Map,
        FileSystem,
    };
    static const char *name(Kind kind);

    // One call as the hook sees it. `fd` is the file, or the folder a name is looked up in;
    // `fd2` the second folder (rename, link) or the file copied to; a path-only call has
    // AT_FDCWD there.
    struct Call {
        Kind kind;
        int fd = -1;
        int fd2 = -1;
        const char *name = nullptr;
        const char *name2 = nullptr;
        const void *data = nullptr;
        std::size_t size = 0;
        qint64 offset = -1; // -1: at the file's own offset
        int flags = 0;
        unsigned mode = 0;
    };
    class Hook {
    public:
        virtual ~Hook() = default;
        // Before the call is made: 0 lets it go on, an error number fails it with that error
        // without making it. A write may be made shorter by lowering call.size.
        virtual int before(Call &call) = 0;
        // After a call that was made (result as the call gives it, -1 on a failure).
        virtual void after(const Call &call, long result)
        {
            (void)call;
            (void)result;
        }
    };
    // For tests; null: the system's calls alone.
    static void setHook(Hook *hook);

    static int open(const char *path, int flags, mode_t mode = 0);
    static int openAt(int folder, const char *name, int flags, mode_t mode = 0);
    // A second descriptor of the same open file (counted as an open).
    static int duplicate(int fd);
    static int close(int fd);
    static ssize_t read(int fd, void *buffer, std::size_t size);
    static ssize_t readAt(int fd, void *buffer, std::size_t size, off_t offset);
    static ssize_t write(int fd, const void *data, std::size_t size);
    static ssize_t writeAt(int fd, const void *data, std::size_t size, off_t offset);
    static int sync(int fd);
    static int syncData(int fd);
    static int truncate(int fd, off_t size);
    static off_t seek(int fd, off_t offset, int whence);
    static int stat(const char *path, struct stat *st);
    static int statLink(const char *path, struct stat *st);
    static int statAt(int folder, const char *name, struct stat *st, int flags);
    static int statOpen(int fd, struct stat *st);
    static int accessAt(int folder, const char *name, int mode, int flags);
    static int renameAt(int fromFolder, const char *from, int toFolder, const char *to);
    static int removeAt(int folder, const char *name, int flags);
    static int linkAt(int fromFolder, const char *from, int toFolder, const char *to, int flags);
    static int makeFolder(const char *path, mode_t mode);
    static int changeMode(int fd, mode_t mode);
    static int changeOwner(int fd, uid_t owner, gid_t group);
    // The extended attributes but the ACL, as cp --preserve=xattr copies them (libattr).
    static int copyAttributes(int from, int to);
    // The permission bits and the ACL (libacl).
    static int copyPermissions(int from, int to);
    static ssize_t readLink(const char *path, char *buffer, std::size_t size);
    static int lock(int fd, int operation);
    // The names in a folder but "." and "..".
    static int listFolder(int folder, std::vector<QByteArray> *names);
    // A private read-only mapping of the first `size` bytes; MAP_FAILED on a failure.
    static void *map(int fd, std::size_t size);
    static int fileSystem(int fd, struct statvfs *fs);
};
