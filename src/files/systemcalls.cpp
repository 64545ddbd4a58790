// SPDX-License-Identifier: GPL-3.0-or-later
#include "files/systemcalls.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>

#include <acl/libacl.h>
#include <attr/libattr.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

// Gives the system, libattr and libacl calls one common path. A wrapper describes its arguments in
// a Call and passes it to through(), with a lambda that makes the real call. With no hook set,
// through() just makes the call and repeats an interrupted one; with one, before() may fail or
// shorten it and after() sees the result. A failure is told by the return value and errno, so a
// caller must read errno before another call changes it. The hook pointer and the count of calls
// inside the hook are shared by all threads.
std::atomic<SystemCalls::Hook *> g_hook{nullptr};
// Calls inside the hook now: a hook taken away is waited for until none is.
std::atomic<int> g_inHook{0};

// Counts in its constructor and destructor, so that the count falls again on every way out of
// through(), an exception included.
struct InHook {
    InHook() { g_inHook.fetch_add(1); }
    ~InHook() { g_inHook.fetch_sub(1); }
    InHook(const InHook &) = delete;
    InHook &operator=(const InHook &) = delete;
};

// Makes the call through the hook, again while it is interrupted.
template <typename Make> long through(SystemCalls::Call &call, Make make)
{
    // The pointer is only tested here, never used, so a relaxed load is enough, and the shared
    // counter is left alone.
    if (!g_hook.load(std::memory_order_relaxed)) {
        for (;;) {
            const long result = make();
            if (result < 0 && errno == EINTR && call.kind != SystemCalls::Kind::Close)
                continue;
            return result;
        }
    }
    // Counted before the pointer is loaded: either setHook() sees the count and waits, or the load
    // below sees the new pointer. In the other order, a hook could be destroyed between the load
    // and the count.
    const InHook inside;
    // May be null by now, if the hook was taken away since the test above; the call is then made
    // without it.
    SystemCalls::Hook *const hook = g_hook.load();
    for (;;) {
        long result = 0;
        // Asked again on every round, so an injected EINTR is repeated like a real one. A size
        // lowered in an earlier round is still lowered in the next.
        const int injected = hook ? hook->before(call) : 0;
        if (injected != 0) {
            errno = injected;
            result = -1;
        } else {
            result = make();
        }
        // Close is left out because the number may already belong to a file another thread has
        // just opened, and a second close would close that one.
        if (result < 0 && errno == EINTR && call.kind != SystemCalls::Kind::Close)
            continue;
        if (hook && injected == 0) {
            // The hook's own work may change errno, which the caller reads to learn why the call
            // failed. Injected failures and interrupted rounds do not reach after().
            const int saved = errno;
            hook->after(call, result);
            errno = saved;
        }
        return result;
    }
}

// Fields that are not given keep the defaults of Call, so a wrapper sets only what its own call
// has besides.
SystemCalls::Call call(SystemCalls::Kind kind, int fd = -1, const char *name = nullptr)
{
    SystemCalls::Call c{kind};
    c.fd = fd;
    c.name = name;
    return c;
}

} // namespace

void SystemCalls::setHook(Hook *hook)
{
    // The new pointer is stored first, so that calls starting now no longer take the old one.
    // After the wait the old hook is in no call and may be destroyed. Made from inside before() or
    // after(), this would wait for its own count and never return.
    g_hook.store(hook);
    while (g_inHook.load() != 0)
        std::this_thread::yield();
}

// One name may stand for several calls: "open" also covers openat and the duplicate, "stat" also
// lstat, fstatat and fstat.
const char *SystemCalls::name(Kind kind)
{
    switch (kind) {
    case Kind::Open:
        return "open";
    case Kind::Close:
        return "close";
    case Kind::Read:
        return "read";
    case Kind::Write:
        return "write";
    case Kind::Sync:
        return "fsync";
    case Kind::DataSync:
        return "fdatasync";
    case Kind::Truncate:
        return "ftruncate";
    case Kind::Seek:
        return "lseek";
    case Kind::Stat:
        return "stat";
    case Kind::Access:
        return "faccessat";
    case Kind::Rename:
        return "renameat";
    case Kind::Remove:
        return "unlinkat";
    case Kind::Link:
        return "linkat";
    case Kind::MakeFolder:
        return "mkdir";
    case Kind::ChangeMode:
        return "fchmod";
    case Kind::ChangeOwner:
        return "fchown";
    case Kind::CopyAttributes:
        return "attr_copy_fd";
    case Kind::CopyPermissions:
        return "perm_copy_fd";
    case Kind::ReadLink:
        return "readlink";
    case Kind::Lock:
        return "flock";
    case Kind::ListFolder:
        return "readdir";
    case Kind::Map:
        return "mmap";
    case Kind::FileSystem:
        return "fstatvfs";
    }
    // Reached only by a value outside the enum. With no default above, a compiler can warn about a
    // kind left out.
    return "?";
}

int SystemCalls::open(const char *path, int flags, mode_t mode)
{
    Call c = call(Kind::Open, AT_FDCWD, path);
    c.flags = flags;
    c.mode = mode;
    // The mode counts only when the flags let the call create a file, and the process's umask is
    // taken from it.
    return int(through(c, [&] { return ::open(path, flags, mode); }));
}

int SystemCalls::openAt(int folder, const char *name, int flags, mode_t mode)
{
    Call c = call(Kind::Open, folder, name);
    c.flags = flags;
    c.mode = mode;
    return int(through(c, [&] { return ::openat(folder, name, flags, mode); }));
}

int SystemCalls::duplicate(int fd)
{
    Call c = call(Kind::Open, fd);
    c.flags = O_CLOEXEC;
    // Takes the lowest free number. The copy shares the file offset with `fd`, so a read or seek
    // on one moves the other.
    return int(through(c, [&] { return ::fcntl(fd, F_DUPFD_CLOEXEC, 0); }));
}

int SystemCalls::close(int fd)
{
    Call c = call(Kind::Close, fd);
    const long result = through(c, [&] { return ::close(fd); });
    // Interrupted, Linux has closed the descriptor all the same.
    return result < 0 && errno == EINTR ? 0 : int(result);
}

ssize_t SystemCalls::read(int fd, void *buffer, std::size_t size)
{
    Call c = call(Kind::Read, fd);
    c.size = size;
    // The size comes from the Call, not the parameter, so that a value lowered in before() takes
    // effect. The lambda holds `c` by reference and sees the change.
    return ssize_t(through(c, [&] { return ::read(fd, buffer, c.size); }));
}

ssize_t SystemCalls::readAt(int fd, void *buffer, std::size_t size, off_t offset)
{
    Call c = call(Kind::Read, fd);
    c.size = size;
    c.offset = offset;
    return ssize_t(through(c, [&] { return ::pread(fd, buffer, c.size, offset); }));
}

ssize_t SystemCalls::write(int fd, const void *data, std::size_t size)
{
    Call c = call(Kind::Write, fd);
    c.data = data;
    c.size = size;
    // With size 100 lowered to 30 by a hook, 30 bytes at most are written and the caller sees an
    // ordinary short write.
    return ssize_t(through(c, [&] { return ::write(fd, data, c.size); }));
}

ssize_t SystemCalls::writeAt(int fd, const void *data, std::size_t size, off_t offset)
{
    Call c = call(Kind::Write, fd);
    c.data = data;
    c.size = size;
    c.offset = offset;
    return ssize_t(through(c, [&] { return ::pwrite(fd, data, c.size, offset); }));
}

int SystemCalls::sync(int fd)
{
    Call c = call(Kind::Sync, fd);
    return int(through(c, [&] { return ::fsync(fd); }));
}

int SystemCalls::syncData(int fd)
{
    Call c = call(Kind::DataSync, fd);
    return int(through(c, [&] { return ::fdatasync(fd); }));
}

int SystemCalls::truncate(int fd, off_t size)
{
    Call c = call(Kind::Truncate, fd);
    // For the hook, `offset` carries the new length here, not a position.
    c.offset = size;
    return int(through(c, [&] { return ::ftruncate(fd, size); }));
}

off_t SystemCalls::seek(int fd, off_t offset, int whence)
{
    Call c = call(Kind::Seek, fd);
    c.offset = offset;
    // `flags` carries the whence, without which the offset has no meaning.
    c.flags = whence;
    return off_t(through(c, [&] { return ::lseek(fd, offset, whence); }));
}

int SystemCalls::stat(const char *path, struct stat *st)
{
    Call c = call(Kind::Stat, AT_FDCWD, path);
    return int(through(c, [&] { return ::stat(path, st); }));
}

int SystemCalls::statLink(const char *path, struct stat *st)
{
    Call c = call(Kind::Stat, AT_FDCWD, path);
    // Set for the hook alone, which can tell lstat from stat by it; both are of Kind::Stat.
    c.flags = AT_SYMLINK_NOFOLLOW;
    return int(through(c, [&] { return ::lstat(path, st); }));
}

int SystemCalls::statAt(int folder, const char *name, struct stat *st, int flags)
{
    Call c = call(Kind::Stat, folder, name);
    c.flags = flags;
    return int(through(c, [&] { return ::fstatat(folder, name, st, flags); }));
}

int SystemCalls::statOpen(int fd, struct stat *st)
{
    Call c = call(Kind::Stat, fd);
    return int(through(c, [&] { return ::fstat(fd, st); }));
}

int SystemCalls::accessAt(int folder, const char *name, int mode, int flags)
{
    Call c = call(Kind::Access, folder, name);
    c.mode = unsigned(mode);
    c.flags = flags;
    return int(through(c, [&] { return ::faccessat(folder, name, mode, flags); }));
}

int SystemCalls::renameAt(int fromFolder, const char *from, int toFolder, const char *to)
{
    Call c = call(Kind::Rename, fromFolder, from);
    c.fd2 = toFolder;
    c.name2 = to;
    // A file already named `to` is replaced in one step. Both folders must lie on the same file
    // system, or the call fails with EXDEV.
    return int(through(c, [&] { return ::renameat(fromFolder, from, toFolder, to); }));
}

int SystemCalls::removeAt(int folder, const char *name, int flags)
{
    Call c = call(Kind::Remove, folder, name);
    c.flags = flags;
    // An empty folder is removed only with AT_REMOVEDIR in the flags.
    return int(through(c, [&] { return ::unlinkat(folder, name, flags); }));
}

int SystemCalls::linkAt(int fromFolder, const char *from, int toFolder, const char *to, int flags)
{
    Call c = call(Kind::Link, fromFolder, from);
    c.fd2 = toFolder;
    c.name2 = to;
    c.flags = flags;
    // Unlike a rename, this fails with EEXIST when `to` is there already.
    return int(through(c, [&] { return ::linkat(fromFolder, from, toFolder, to, flags); }));
}

int SystemCalls::makeFolder(const char *path, mode_t mode)
{
    Call c = call(Kind::MakeFolder, AT_FDCWD, path);
    c.mode = mode;
    return int(through(c, [&] { return ::mkdir(path, mode); }));
}

int SystemCalls::changeMode(int fd, mode_t mode)
{
    Call c = call(Kind::ChangeMode, fd);
    c.mode = mode;
    return int(through(c, [&] { return ::fchmod(fd, mode); }));
}

int SystemCalls::changeOwner(int fd, uid_t owner, gid_t group)
{
    Call c = call(Kind::ChangeOwner, fd);
    // The owner and group have no field in Call, so a hook sees only the descriptor.
    return int(through(c, [&] { return ::fchown(fd, owner, group); }));
}

int SystemCalls::copyAttributes(int from, int to)
{
    Call c = call(Kind::CopyAttributes, from);
    c.fd2 = to;
    // The ACL is left to copyPermissions, and what /etc/xattr.conf says to skip is skipped.
    return int(through(c, [&] { return ::attr_copy_fd("", from, "", to, nullptr, nullptr); }));
}

int SystemCalls::copyPermissions(int from, int to)
{
    Call c = call(Kind::CopyPermissions, from);
    c.fd2 = to;
    return int(through(c, [&] { return ::perm_copy_fd("", from, "", to, nullptr); }));
}

ssize_t SystemCalls::readLink(const char *path, char *buffer, std::size_t size)
{
    Call c = call(Kind::ReadLink, AT_FDCWD, path);
    c.size = size;
    // The result is a length: readlink writes no closing zero, and a result equal to `size` may be
    // a path cut short.
    return ssize_t(through(c, [&] { return ::readlink(path, buffer, size); }));
}

int SystemCalls::lock(int fd, int operation)
{
    Call c = call(Kind::Lock, fd);
    c.flags = operation;
    // A wait for the lock that a signal interrupts is begun again, so a signal alone does not end
    // it. LOCK_NB in the operation avoids the wait.
    return int(through(c, [&] { return ::flock(fd, operation); }));
}

int SystemCalls::listFolder(int folder, std::vector<QByteArray> *names)
{
    Call c = call(Kind::ListFolder, folder);
    // The whole listing is one call to the hook; the open, reads and close inside it are not shown
    // to it singly.
    return int(through(c, [&]() -> long {
        // An interrupted listing is made again from the start, and names from the first round
        // would otherwise come twice.
        names->clear();
        // A descriptor of its own, which closedir closes; the folder's stays open.
        const int copy = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (copy < 0)
            return -1;
        DIR *dir = ::fdopendir(copy);
        if (!dir) {
            // The close may change errno, and the caller needs the reason fdopendir gave.
            const int error = errno;
            ::close(copy);
            errno = error;
            return -1;
        }
        // readdir gives null both at the end and on a failure, and only errno tells them apart. It
        // is cleared again before each further read, since storing a name may have changed it.
        errno = 0;
        // NOLINTNEXTLINE(concurrency-mt-unsafe): the stream is this call's own, shared by none
        while (const dirent *entry = ::readdir(dir)) {
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                names->emplace_back(entry->d_name);
            errno = 0;
        }
        const int error = errno;
        ::closedir(dir);
        errno = error;
        // On a failure the names read so far stay in the list.
        return error != 0 ? -1 : 0;
    }));
}

void *SystemCalls::map(int fd, std::size_t size)
{
    Call c = call(Kind::Map, fd);
    c.size = size;
    // through() carries a long, so the address goes out by this variable. When a hook fails the
    // call, the lambda never runs and the caller still gets MAP_FAILED.
    void *mapped = MAP_FAILED;
    through(c, [&]() -> long {
        mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        return mapped == MAP_FAILED ? -1 : 0;
    });
    return mapped;
}

int SystemCalls::fileSystem(int fd, struct statvfs *fs)
{
    Call c = call(Kind::FileSystem, fd);
    return int(through(c, [&] { return ::fstatvfs(fd, fs); }));
}
