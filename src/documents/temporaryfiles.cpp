/*
 * Makes, names and clears away the files a save writes to. create opens an unnamed file, which
 * name later links into the folder, or falls back to a named one; an empty File::name tells the
 * two apart. Both routes take an flock on the file's descriptor, and removeStale tries for the
 * same lock to tell a leftover from a file in use. The lock goes when the descriptor is closed, so
 * it has to stay open until the file is renamed or removed.
 */
#include "documents/temporaryfiles.h"

#include <QRandomGenerator>

#include <atomic>
#include <cerrno>
#include <ctime>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char kPrefix[] = ".tvk-";
constexpr qsizetype kPrefixLength = 5;
constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
constexpr int kNameAttempts = 100;
constexpr time_t kGraceSeconds = 60;

std::atomic<bool> g_namedOnly{false};

bool isNameCharacter(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9');
}

char16_t unitOf(QChar c)
{
    return c.unicode();
}

char16_t unitOf(char c)
{
    // Through unsigned char, a byte such as 0xE9 becomes 0x00E9; a signed char would be extended
    // to 0xFFE9.
    return char16_t(static_cast<unsigned char>(c));
}

template <typename Text> bool matches(const Text &name)
{
    if (name.size() != TemporaryFiles::NameLength)
        return false;
    for (qsizetype i = 0; i < kPrefixLength; ++i) {
        if (unitOf(name[i]) != unitOf(kPrefix[i]))
            return false;
    }
    for (qsizetype i = kPrefixLength; i < name.size(); ++i) {
        if (!isNameCharacter(unitOf(name[i])))
            return false;
    }
    return true;
}

bool lock(int fd)
{
    // LOCK_NB makes a held lock fail at once instead of waiting; only a call interrupted by a
    // signal is repeated.
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            return true;
        if (errno != EINTR)
            return false;
    }
}

} // namespace

QByteArray TemporaryFiles::newName()
{
    QByteArray name(kPrefix, kPrefixLength);
    // sizeof counts the closing NUL: 37 - 1 = 36, and bounded(36) gives 0 to 35, so the NUL is
    // never picked.
    for (qsizetype i = kPrefixLength; i < NameLength; ++i)
        name.append(kLetters[QRandomGenerator::global()->bounded(int(sizeof kLetters - 1))]);
    return name;
}

bool TemporaryFiles::isTemporaryName(QStringView name)
{
    return matches(name);
}

bool TemporaryFiles::isTemporaryName(QByteArrayView name)
{
    return matches(name);
}

void TemporaryFiles::setNamedOnly(bool namedOnly)
{
    g_namedOnly = namedOnly;
}

TemporaryFiles::File TemporaryFiles::create(int folderFd)
{
    File file;
    if (!g_namedOnly) {
        // O_EXCL is left out on purpose: with O_TMPFILE it would forbid linking the file in later.
        file.fd = ::openat(folderFd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC | O_NOCTTY, 0600);
        // Without /proc the unnamed file could never be given a name.
        if (file.fd >= 0 && ::access("/proc/self/fd", X_OK) == 0)
            return file;
        // access runs only after openat succeeded, so the errno tested in the other branch is
        // still openat's. The four values listed there lead on to a named file.
        if (file.fd >= 0) {
            ::close(file.fd);
            file.fd = -1;
        } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL && errno != ENOENT) {
            return file; // the folder takes no new file at all (permissions, a full disk)
        }
    }
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const QByteArray candidate = newName();
        // O_EXCL makes a name already in use, even by a symbolic link, fail with EEXIST instead of
        // opening what is there.
        file.fd = ::openat(folderFd, candidate.constData(),
                           O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0600);
        if (file.fd >= 0) {
            // Taken at once: removeStale spares a fresh empty file meanwhile.
            lock(file.fd);
            file.name = candidate;
            return file;
        }
        if (errno != EEXIST)
            return file;
    }
    errno = EEXIST;
    return file;
}

bool TemporaryFiles::name(int folderFd, File &file)
{
    if (!file.name.isEmpty())
        return true;
    // Locked before it has a name, so it is never seen unlocked.
    lock(file.fd);
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(file.fd);
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const QByteArray candidate = newName();
        // AT_SYMLINK_FOLLOW links the open file itself and not the /proc entry that points to it.
        // linkat never replaces an existing name, so a clash only costs another attempt.
        if (::linkat(AT_FDCWD, self.constData(), folderFd, candidate.constData(),
                     AT_SYMLINK_FOLLOW) == 0) {
            file.name = candidate;
            return true;
        }
        if (errno != EEXIST)
            return false;
    }
    errno = EEXIST;
    return false;
}

int TemporaryFiles::removeStale(int folderFd)
{
    // Opened anew because closedir closes the descriptor it was given; folderFd stays open and
    // keeps its own read position.
    const int listFd = ::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listFd < 0)
        return 0;
    DIR *dir = ::fdopendir(listFd);
    if (!dir) {
        ::close(listFd);
        return 0;
    }
    const uid_t me = ::geteuid();
    const time_t now = std::time(nullptr);
    int removed = 0;
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArrayView name(entry->d_name);
        if (!isTemporaryName(name))
            continue;
        // O_NOFOLLOW turns symbolic links away, and O_NONBLOCK keeps a FIFO of such a name from
        // blocking the open.
        const int fd = ::openat(folderFd, entry->d_name,
                                O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat st {};
        // An empty file changed 30 seconds ago fails 30 > 60 and is spared; one with a single byte
        // goes on to the lock test whatever its age.
        const bool candidate = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == me &&
                               st.st_nlink == 1 &&
                               (st.st_size > 0 || now - st.st_mtim.tv_sec > kGraceSeconds);
        // A save in progress holds the lock.
        if (candidate && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            // Between the open and the lock a save may have renamed its file away, so device and
            // inode are compared before the name is unlinked.
            struct stat named {};
            // Still the same file under that name.
            if (::fstatat(folderFd, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
                named.st_dev == st.st_dev && named.st_ino == st.st_ino &&
                ::unlinkat(folderFd, entry->d_name, 0) == 0)
                ++removed;
        }
        ::close(fd);
    }
    ::closedir(dir);
    return removed;
}
