// SPDX-License-Identifier: GPL-3.0-or-later
#include "documents/temporaryfiles.h"

#include "files/filedescriptor.h"
#include "files/systemcalls.h"

#include <QRandomGenerator>

#include <atomic>
#include <cerrno>
#include <ctime>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Makes, names and clears the temporary files of saves. create opens either a file without a name,
// which name later links into the folder, or one named from the start. Both ways try for an flock
// on the descriptor, and removeStale tries for the same lock to tell a save in progress from a
// leftover. The descriptor must therefore stay open as long as the file goes by its temporary
// name.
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

// The cast through unsigned char stops sign extension: where char is signed, byte 0xC3 would
// otherwise become 0xFFC3 instead of 0x00C3.
char16_t unitOf(char c)
{
    return char16_t(static_cast<unsigned char>(c));
}

template <typename Text> bool matches(const Text &name)
{
    // Checked before the loops, which index the name without a bounds test of their own.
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
    // LOCK_NB makes this fail at once instead of waiting while another open of the file holds the
    // lock.
    return SystemCalls::lock(fd, LOCK_EX | LOCK_NB) == 0;
}

} // namespace

QByteArray TemporaryFiles::newName()
{
    QByteArray name(kPrefix, kPrefixLength);
    // sizeof counts the closing NUL, so the bound is 37 - 1 = 36 and the index runs from 0 to 35.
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
        // O_EXCL is left out on purpose: together with O_TMPFILE it would forbid linking the file
        // in later.
        file.fd =
            SystemCalls::openAt(folderFd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC | O_NOCTTY, 0600);
        // Without /proc the unnamed file could never be given a name.
        if (file.fd >= 0 && ::access("/proc/self/fd", X_OK) == 0)
            return file;
        if (file.fd >= 0) {
            SystemCalls::close(file.fd);
            file.fd = -1;
        } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL && errno != ENOENT) {
            return file; // the folder takes no new file at all (permissions, a full disk)
        }
    }
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const QByteArray candidate = newName();
        file.fd = SystemCalls::openAt(folderFd, candidate.constData(),
                                      O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0600);
        if (file.fd >= 0) {
            // Taken at once: removeStale spares a fresh empty file meanwhile.
            lock(file.fd);
            file.name = candidate;
            return file;
        }
        // Only a name already taken is worth another try; any other error goes to the caller in
        // errno, with fd at -1.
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
    // linkat follows this /proc link to the open file itself, which has no path of its own. It
    // never replaces an existing file, so a taken name shows up as EEXIST.
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(file.fd);
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const QByteArray candidate = newName();
        if (SystemCalls::linkAt(AT_FDCWD, self.constData(), folderFd, candidate.constData(),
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
    std::vector<QByteArray> names;
    if (SystemCalls::listFolder(folderFd, &names) != 0)
        return 0;
    const uid_t me = ::geteuid();
    const time_t now = std::time(nullptr);
    int removed = 0;
    for (const QByteArray &name : names) {
        if (!isTemporaryName(QByteArrayView(name)))
            continue;
        // O_NOFOLLOW refuses a symbolic link, and O_NONBLOCK keeps a FIFO of a matching name from
        // stalling the open.
        const FileDescriptor fd(SystemCalls::openAt(
            folderFd, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        if (!fd.isOpen())
            continue;
        struct stat st {};
        // An empty file 20 seconds old is passed over, one 61 seconds old goes on to the lock
        // test, and one with content goes there whatever its age.
        const bool candidate = SystemCalls::statOpen(fd.get(), &st) == 0 && S_ISREG(st.st_mode) &&
                               st.st_uid == me && st.st_nlink == 1 &&
                               (st.st_size > 0 || now - st.st_mtim.tv_sec > kGraceSeconds);
        // A save in progress holds the lock.
        if (candidate && lock(fd.get())) {
            // Before the lock was taken, a save may have renamed its file and the name may have
            // gone to another. Removal works by name, so device and inode must match those of the
            // locked descriptor.
            struct stat named {};
            // Still the same file under that name.
            if (SystemCalls::statAt(folderFd, name.constData(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
                named.st_dev == st.st_dev && named.st_ino == st.st_ino &&
                SystemCalls::removeAt(folderFd, name.constData(), 0) == 0)
                ++removed;
        }
    }
    return removed;
}
