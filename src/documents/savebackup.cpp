/*
 * Copies a file into a fresh private backup before it is overwritten, and copies it back on
 * request. make picks the folder, creates the file under a random name, syncs data and folder, and
 * only then stores the descriptors that restore and remove work with. The destructor merely closes
 * those descriptors, so the backup stays on disk unless remove is called. Failures come back as
 * false with a text built from errno.
 */
#include "documents/savebackup.h"

#include "documents/localfilename.h"
#include "documents/statefolder.h"

#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr qsizetype kCopyBlock = qsizetype(1) << 20;
constexpr int kNameAttempts = 100;
// Room for the random part in a name of at most 255 bytes.
constexpr qsizetype kKeptNameBytes = 200;

// The default argument reads errno at the moment of the call, so this has to come before any other
// call that may change it.
QString systemError(const char *step, int code = errno)
{
    return QStringLiteral("%1: %2").arg(QLatin1String(step),
                                        QString::fromLocal8Bit(std::strerror(code)));
}

bool fail(QString *error, const QString &why)
{
    if (error)
        *error = why;
    return false;
}

QByteArray randomPart()
{
    // The count passed to bounded leaves out the closing NUL of the array.
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    QByteArray part;
    for (int i = 0; i < 8; ++i)
        part.append(kLetters[QRandomGenerator::global()->bounded(int(sizeof kLetters - 1))]);
    return part;
}

bool writeAll(int fd, const char *data, qsizetype size, off_t offset)
{
    while (size > 0) {
        const ssize_t n = ::pwrite(fd, data, size_t(size), offset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A write of zero bytes sets no errno, so one is supplied for the caller's message.
            if (n == 0)
                errno = EIO;
            return false;
        }
        data += n;
        size -= n;
        offset += n;
    }
    return true;
}

// Copies all of from (offset 0 on) to to (offset 0 on); gives the bytes copied, or -1.
qint64 copyAll(int from, int to)
{
    const std::unique_ptr<char[]> buffer(new char[size_t(kCopyBlock)]);
    qint64 offset = 0;
    for (;;) {
        // pread and pwrite take explicit offsets, so neither descriptor's own position matters or
        // moves, and restore can read the backup from its start without seeking.
        const ssize_t n = ::pread(from, buffer.get(), size_t(kCopyBlock), off_t(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (n == 0)
            return offset;
        if (!writeAll(to, buffer.get(), qsizetype(n), off_t(offset)))
            return -1;
        offset += n;
    }
}

// A folder of this user's own, not a link, private.
int openPrivateFolder(const QByteArray &path)
{
    // O_NOFOLLOW makes a link in the last place of the path fail here. The checks below then work
    // on the opened descriptor, so they judge the very folder that is returned, whatever happens
    // to the path.
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || st.st_uid != ::geteuid() ||
        ((st.st_mode & 077) != 0 && ::fchmod(fd, 0700) != 0)) {
        ::close(fd);
        errno = EPERM;
        return -1;
    }
    return fd;
}

} // namespace

SaveBackup::~SaveBackup()
{
    if (m_fd >= 0)
        ::close(m_fd);
    if (m_folderFd >= 0)
        ::close(m_folderFd);
}

// Gives a descriptor the caller must close, or -1 with the reason in error. A backups folder that
// exists already is accepted, but must still pass the ownership check.
int SaveBackup::openStateFolder(QString *path, QString *error)
{
    const QByteArray state = LocalFileName::encode(StateFolder::path());
    const QByteArray backups = state + "/backups";
    if (!StateFolder::makePrivatePath(state) ||
        (::mkdir(backups.constData(), 0700) != 0 && errno != EEXIST)) {
        fail(error, systemError("create the backup folder"));
        return -1;
    }
    // The state folder itself must be ours too, or someone else could swap the backups folder.
    const int stateFd = openPrivateFolder(state);
    if (stateFd < 0) {
        fail(error, QStringLiteral("the state folder is not this user's own"));
        return -1;
    }
    ::close(stateFd);
    const int fd = openPrivateFolder(backups);
    if (fd < 0) {
        fail(error, QStringLiteral("the backup folder is not this user's own"));
        return -1;
    }
    if (path)
        *path = LocalFileName::decode(backups);
    return fd;
}

bool SaveBackup::make(Place place, int source, const Original &original, QString *error)
{
    QString folderPath = original.folderPath;
    int folder = -1;
    if (place == Place::StateFolder) {
        folder = openStateFolder(&folderPath, error);
        if (folder < 0)
            return false;
    } else {
        // A duplicate, so that closing it later leaves the caller's own folder descriptor open.
        folder = ::fcntl(original.folderFd, F_DUPFD_CLOEXEC, 0);
        if (folder < 0)
            return fail(error, systemError("dup"));
    }

    QByteArray name;
    int fd = -1;
    for (int attempt = 0; attempt < kNameAttempts && fd < 0; ++attempt) {
        // At most 200 + 1 + 8 = 209 bytes. The cut may fall inside a UTF-8 character, which is
        // harmless as names are handled as bytes.
        name = place == Place::StateFolder
                   ? original.fileName.left(kKeptNameBytes) + '~' + randomPart()
                   : ".tvk-backup-" + randomPart();
        // O_EXCL refuses a name already taken, so no existing file is overwritten; only that
        // failure, EEXIST, is worth another random name.
        fd = ::openat(folder, name.constData(),
                      O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW, 0600);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0) {
        // The message is built before close, which could change errno.
        const QString why = systemError("create the backup");
        ::close(folder);
        return fail(error, why);
    }
    // A default ACL of the folder may have given others a share of the new file.
    bool ok = ::fchmod(fd, 0600) == 0 || fail(error, systemError("chmod the backup"));

    struct stat before {};
    struct stat after {};
    qint64 copied = -1;
    // From here each step runs only while ok holds, so the first failure is the one reported.
    if (ok && ::fstat(source, &before) != 0)
        ok = fail(error, systemError("stat"));
    if (ok && (copied = copyAll(source, fd)) < 0)
        ok = fail(error, systemError("copy into the backup"));
    // The data must be on disk before success is reported, as the caller may then overwrite the
    // only other copy.
    if (ok && ::fdatasync(fd) != 0)
        ok = fail(error, systemError("sync the backup"));
    // A file that changed while it was copied has no whole copy.
    if (ok && (::fstat(source, &after) != 0 || after.st_size != before.st_size ||
               after.st_mtim.tv_sec != before.st_mtim.tv_sec ||
               after.st_mtim.tv_nsec != before.st_mtim.tv_nsec || copied != after.st_size))
        ok = fail(error, QStringLiteral("the file changed while it was being backed up"));
    // The backup's name must outlast a crash during the overwrite.
    if (ok && ::fsync(folder) != 0)
        ok = fail(error, systemError("sync the backup folder"));
    // A failed backup leaves no partial file behind, and the members stay as they were.
    if (!ok) {
        ::unlinkat(folder, name.constData(), 0);
        ::close(fd);
        ::close(folder);
        return false;
    }
    // From here the object owns both descriptors.
    m_fd = fd;
    m_folderFd = folder;
    m_name = name;
    m_size = copied;
    m_path = folderPath + QLatin1Char('/') + LocalFileName::decode(name);
    return true;
}

// Writes the backup over target from offset 0. The backup itself is kept, even after success,
// until remove is called.
bool SaveBackup::restore(int target, QString *error) const
{
    if (m_fd < 0)
        return fail(error, QStringLiteral("no backup"));
    const qint64 copied = copyAll(m_fd, target);
    // A short copy sets no errno, hence EIO in that case.
    if (copied != m_size)
        return fail(error, systemError("restore", copied < 0 ? errno : EIO));
    // Cuts off what a longer target still holds: with a backup of 6 bytes and a target of 10, the
    // last 4 go.
    if (::ftruncate(target, off_t(m_size)) != 0)
        return fail(error, systemError("restore: truncate"));
    if (::fdatasync(target) != 0)
        return fail(error, systemError("restore: sync"));
    return true;
}

// Deletes by folder descriptor and name, so it works even if the folder was renamed. Does nothing
// without a backup, and the reset to -1 makes a second call harmless and keeps the destructor from
// closing twice.
void SaveBackup::remove()
{
    if (m_folderFd < 0)
        return;
    ::unlinkat(m_folderFd, m_name.constData(), 0);
    ::close(m_fd);
    ::close(m_folderFd);
    m_fd = -1;
    m_folderFd = -1;
}
