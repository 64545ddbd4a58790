// SPDX-License-Identifier: GPL-3.0-or-later
#include "recovery/journalfolder.h"

#include "documents/statefolder.h"
#include "files/fileio.h"
#include "files/systemcalls.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

// Opens a folder once, checks it through the descriptor that was opened, and keeps that descriptor
// for all later work on the names inside. The static open() is the way to an instance, so the
// other methods can count on a private folder of this user's. They report failure in what they
// return, mostly leaving the reason in errno, which has to be read before another call changes it.
// Created, renamed and removed names are durable only once sync() has succeeded.
QString systemError()
{
    return SystemError::describe(errno);
}

// A caller may leave the text out: open() has a null default for it.
void setError(QString *error, const QString &why)
{
    if (error)
        *error = why;
}

// Less than this free is full: a journal needs a little room beyond its records.
constexpr quint64 MinimumFree = quint64(1) << 20;

} // namespace

QString JournalFolder::defaultPath()
{
    return StateFolder::path();
}

std::shared_ptr<JournalFolder> JournalFolder::open(const QString &path, bool create, QString *error,
                                                   int *code)
{
    const QByteArray native = QFile::encodeName(QDir::cleanPath(path));
    // The null it returns becomes an empty shared_ptr, so a failing check fills both outputs and
    // leaves in one statement.
    const auto failed = [&](const QString &text, int number) {
        setError(error, text);
        if (code)
            *code = number;
        return nullptr;
    };
    if (create) {
        // For /a/b/c the slash is at 4 and /a/b is made first. A slash at 0, or none, leaves no
        // parent to make.
        const qsizetype slash = native.lastIndexOf('/');
        if (slash > 0 && !StateFolder::makePrivatePath(native.left(slash)))
            return failed(QStringLiteral("it cannot be created (%1)").arg(systemError()), errno);
        // Trying to create and accepting EEXIST leaves no gap between a check and the creation.
        // EEXIST also comes for a file or a link of that name, which the opening below refuses.
        // Only a folder just made adds a name to its parent that needs syncing.
        if (SystemCalls::makeFolder(native.constData(), 0700) == 0)
            StateFolder::syncParent(native);
        else if (errno != EEXIST)
            return failed(QStringLiteral("it cannot be created (%1)").arg(systemError()), errno);
    }
    FileDescriptor fd(
        SystemCalls::open(native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.isOpen()) {
        // With O_DIRECTORY and O_NOFOLLOW together, a link may be reported as either error, so
        // both share one message.
        if (errno == ELOOP || errno == ENOTDIR)
            return failed(QStringLiteral("it is a symbolic link, or not a folder"), 0);
        return failed(QStringLiteral("it cannot be opened (%1)").arg(systemError()), errno);
    }
    struct stat st {};
    if (SystemCalls::statOpen(fd.get(), &st) != 0)
        return failed(QStringLiteral("it cannot be opened (%1)").arg(systemError()), errno);
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return failed(QStringLiteral("it belongs to another user"), 0);
    // Mode 0755 & 077 gives 055, so the folder is changed to 0700; 0700 & 077 gives 0 and nothing
    // is done.
    if ((st.st_mode & 077) != 0 && SystemCalls::changeMode(fd.get(), 0700) != 0)
        return failed(QStringLiteral("it cannot be made private (%1)").arg(systemError()), 0);
    return std::shared_ptr<JournalFolder>(new JournalFolder(QDir::cleanPath(path), std::move(fd)));
}

QString JournalFolder::unavailableReason(const QString &path)
{
    const QByteArray native = QFile::encodeName(QDir::cleanPath(path));
    struct stat st {};
    // The link itself is looked at, so even a dangling one counts as present and goes to open(),
    // which refuses it.
    if (SystemCalls::statLink(native.constData(), &st) == 0) {
        QString error;
        const std::shared_ptr<JournalFolder> folder = open(path, false, &error);
        return folder ? folder->unwritableReason() : error;
    }
    if (errno != ENOENT)
        return QStringLiteral("it cannot be opened (%1)").arg(systemError());
    // Missing: the first change makes it, inside the nearest folder that exists.
    QByteArray above = native;
    // With only /a present, /a/b/c is judged by trying /a/b and then /a. The climb ends at the
    // root at the latest, where a failure is final.
    for (;;) {
        const qsizetype slash = above.lastIndexOf('/');
        above = slash > 0 ? above.left(slash) : QByteArray("/");
        if (SystemCalls::stat(above.constData(), &st) == 0)
            break;
        if (errno != ENOENT || above == "/")
            return QStringLiteral("it cannot be created (%1)").arg(systemError());
    }
    // The stat succeeded and set no errno, so the error is named by hand.
    if (!S_ISDIR(st.st_mode))
        return QStringLiteral("it cannot be created (%1)").arg(SystemError::describe(ENOTDIR));
    // Adding a name to a folder takes both write and search permission; AT_EACCESS asks for the
    // effective user, whom open() also compares with the owner.
    if (SystemCalls::accessAt(AT_FDCWD, above.constData(), W_OK | X_OK, AT_EACCESS) != 0)
        return errno == EROFS ? QStringLiteral("it is on a disk that cannot be written")
                              : QStringLiteral("it cannot be created (%1)").arg(systemError());
    struct statvfs fs {};
    // Widened before multiplying, so that a large disk cannot overflow. 200 blocks of 4096 bytes
    // are 819200, below 1048576, hence full; 256 blocks are just enough. When the space cannot be
    // asked for, that is no reason to refuse.
    if (::statvfs(above.constData(), &fs) == 0 && quint64(fs.f_bavail) * fs.f_frsize < MinimumFree)
        return QStringLiteral("the disk it is on is full");
    return QString();
}

JournalFolder::~JournalFolder() = default;

QStringList JournalFolder::entries() const
{
    QStringList names;
    std::vector<QByteArray> found;
    // A folder that cannot be listed looks the same to the caller as an empty one.
    if (SystemCalls::listFolder(fd(), &found) != 0)
        return names;
    for (const QByteArray &name : found)
        names << QFile::decodeName(name);
    // The system lists names in no set order; sorting makes the result repeatable.
    names.sort();
    return names;
}

// O_EXCL makes a name already taken fail with EEXIST, so a leftover must be removed first. The
// descriptor is for writing only, and mode 0600 is what readPrivateFile() later demands.
FileDescriptor JournalFolder::createFile(const QString &name) const
{
    return FileDescriptor(SystemCalls::openAt(fd(), QFile::encodeName(name).constData(),
                                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                              0600));
}

FileDescriptor JournalFolder::openFile(const QString &name) const
{
    return FileDescriptor(SystemCalls::openAt(fd(), QFile::encodeName(name).constData(),
                                              O_RDWR | O_NOFOLLOW | O_CLOEXEC));
}

// A name already gone counts as removed, so a removal can be repeated.
bool JournalFolder::remove(const QString &name) const
{
    return SystemCalls::removeAt(fd(), QFile::encodeName(name).constData(), 0) == 0 ||
           errno == ENOENT;
}

// An existing file at the new name is replaced in one step: whoever opens that name finds the old
// file or the new one, never a part.
bool JournalFolder::rename(const QString &from, const QString &to) const
{
    return SystemCalls::renameAt(fd(), QFile::encodeName(from).constData(), fd(),
                                 QFile::encodeName(to).constData()) == 0;
}

// A link counts by itself, even when its target is missing.
bool JournalFolder::exists(const QString &name) const
{
    struct stat st {};
    return SystemCalls::statAt(fd(), QFile::encodeName(name).constData(), &st,
                               AT_SYMLINK_NOFOLLOW) == 0;
}

bool JournalFolder::sync() const
{
    return SystemCalls::sync(fd()) == 0;
}

QString JournalFolder::unwritableReason() const
{
    // Asking for "." relative to the descriptor judges the folder that is held, even if its path
    // now leads elsewhere.
    if (SystemCalls::accessAt(fd(), ".", W_OK | X_OK, AT_EACCESS) != 0)
        return errno == EROFS ? QStringLiteral("it is on a disk that cannot be written")
                              : QStringLiteral("it cannot be written");
    struct statvfs fs {};
    if (SystemCalls::fileSystem(fd(), &fs) == 0 && quint64(fs.f_bavail) * fs.f_frsize < MinimumFree)
        return QStringLiteral("the disk it is on is full");
    return QString();
}

JournalFolder::ReadResult JournalFolder::readPrivateFile(const QString &name,
                                                         qint64 sizeLimit) const
{
    ReadResult result;
    // O_NONBLOCK: a FIFO planted here must not hang the start.
    FileDescriptor file(SystemCalls::openAt(fd(), QFile::encodeName(name).constData(),
                                            O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!file.isOpen()) {
        result.problem = errno == ENOENT  ? Problem::Missing
                         : errno == ELOOP ? Problem::SymbolicLink
                                          : Problem::Unreadable;
        return result;
    }
    struct stat st {};
    // Asked of the open file, not its name, so the file checked is the one read. The first check
    // that fails names the problem.
    if (SystemCalls::statOpen(file.get(), &st) != 0)
        result.problem = Problem::Unreadable;
    else if (!S_ISREG(st.st_mode))
        result.problem = Problem::NotRegular;
    else if (st.st_uid != ::geteuid())
        result.problem = Problem::WrongOwner;
    else if ((st.st_mode & 077) != 0)
        result.problem = Problem::WrongMode;
    else if (st.st_size > sizeLimit)
        result.problem = Problem::TooLarge;
    if (result.problem != Problem::None)
        return result;
    result.modifiedMs = qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
    // A journal may hold the whole document: reading it through the page cache's own pages saves
    // a copy of it and the faults of a fresh buffer. Small ones are simply read.
    constexpr off_t kMapFrom = off_t(1) << 20;
    // An empty file takes the copying way below, as a mapping of length 0 would fail.
    if (st.st_size >= kMapFrom) {
        const std::size_t size = std::size_t(st.st_size);
        void *mapped = SystemCalls::map(file.get(), size);
        // Kept now because closing the file may change errno. The mapping itself outlives the
        // descriptor.
        const int error = errno;
        file.reset();
        if (mapped == MAP_FAILED) {
            // No room to map it (an address-space limit): a copy would not fit either.
            result.problem = error == ENOMEM ? Problem::TooLarge : Problem::Unreadable;
            return result;
        }
        // The size is captured because munmap needs it when the last copy of the pointer goes.
        result.mapping = std::shared_ptr<const void>(
            mapped, [size](const void *at) { ::munmap(const_cast<void *>(at), size); });
        // No copy is made and no null byte is sure to follow, so readers must go by the size.
        result.bytes = QByteArray::fromRawData(static_cast<const char *>(mapped), qsizetype(size));
        return result;
    }
    // Left unfilled because the read overwrites it, and the truncation drops whatever the read did
    // not reach.
    QByteArray bytes(qsizetype(st.st_size), Qt::Uninitialized);
    const qint64 got = FileIO::readAt(file.get(), bytes.data(), bytes.size(), 0);
    if (got < 0) {
        result.problem = Problem::Unreadable;
        return result;
    }
    // A file that shrank while being read keeps what was there; one that grew is read as it was.
    bytes.truncate(qsizetype(got));
    result.bytes = std::move(bytes);
    return result;
}
