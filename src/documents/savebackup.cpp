// SPDX-License-Identifier: GPL-3.0-or-later
#include "documents/savebackup.h"

#include "documents/fileidentity.h"
#include "documents/localfilename.h"
#include "documents/statefolder.h"
#include "files/fileio.h"
#include "files/systemcalls.h"

#include <QRandomGenerator>
#include <QtEndian>

#include <cerrno>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr qsizetype kCopyBlock = qsizetype(1) << 20;
constexpr int kNameAttempts = 100;
// Room for the random part in a name of at most 255 bytes.
constexpr qsizetype kKeptNameBytes = 200;

constexpr char kInfoStart[8] = {'T', 'V', 'K', 'B', 'K', 'U', 'P', '1'};
constexpr char kOverwriting = 0;
constexpr char kComplete = 1;
// The note's fixed part: start, state, size, checksum, device, inode, path length; the path
// follows.
constexpr qsizetype kInfoFixed = 8 + 1 + 8 * 4 + 4;
constexpr qsizetype kStateAt = 8;
constexpr qsizetype kMaxInfo = kInfoFixed + 65536;
const QByteArray kInfoSuffix = QByteArrayLiteral(".info");

bool fail(QString *error, const QString &why)
{
    if (error)
        *error = why;
    return false;
}

bool failWith(QString *why, SystemError *error, const SystemError &failed)
{
    if (error)
        *error = failed;
    return fail(why, failed.message());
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

template <typename T> void appendLittle(QByteArray &out, T value)
{
    char bytes[sizeof(T)];
    qToLittleEndian(value, bytes);
    out.append(bytes, sizeof(T));
}

// Copies the first `size` bytes of `from` over `to` (both from offset 0), or all of `from` when
// size is -1, summing them; the count, or -1.
qint64 copyBytes(int from, int to, qint64 size, FileChecksum *sum, SystemError *error)
{
    const std::unique_ptr<char[]> buffer(new char[size_t(kCopyBlock)]);
    qint64 offset = 0;
    while (size < 0 || offset < size) {
        const qint64 want = size < 0 ? kCopyBlock : std::min<qint64>(kCopyBlock, size - offset);
        const qint64 n = FileIO::readAt(from, buffer.get(), want, offset, error);
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        if (sum)
            sum->add(QByteArrayView(buffer.get(), n));
        if (const SystemError written =
                FileIO::writeAllAt(to, QByteArrayView(buffer.get(), n), offset)) {
            if (error)
                *error = written;
            return -1;
        }
        offset += n;
    }
    return offset;
}

// A folder of this user's own, not a link, private.
int openPrivateFolder(const QByteArray &path)
{
    FileDescriptor fd(
        SystemCalls::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.isOpen())
        return -1;
    struct stat st {};
    if (SystemCalls::statOpen(fd.get(), &st) != 0 || st.st_uid != ::geteuid() ||
        ((st.st_mode & 077) != 0 && SystemCalls::changeMode(fd.get(), 0700) != 0)) {
        errno = EPERM;
        return -1;
    }
    return fd.release();
}

struct Info {
    char state = kOverwriting;
    qint64 size = 0;
    quint64 checksum = 0;
    quint64 device = 0;
    quint64 inode = 0;
    QByteArray path;
};

QByteArray infoBytes(const Info &t)
{
    QByteArray out(kInfoStart, sizeof kInfoStart);
    out.append(t.state);
    appendLittle<quint64>(out, quint64(t.size));
    appendLittle<quint64>(out, t.checksum);
    appendLittle<quint64>(out, t.device);
    appendLittle<quint64>(out, t.inode);
    appendLittle<quint32>(out, quint32(t.path.size()));
    out.append(t.path);
    return out;
}

// The note of an open backup; false when it is not whole.
bool readInfo(int fd, Info *t)
{
    QByteArray bytes(kMaxInfo, Qt::Uninitialized);
    const qint64 got = FileIO::readAt(fd, bytes.data(), bytes.size(), 0);
    if (got < kInfoFixed || std::memcmp(bytes.constData(), kInfoStart, sizeof kInfoStart) != 0)
        return false;
    const char *p = bytes.constData() + 8;
    t->state = *p++;
    t->size = qint64(qFromLittleEndian<quint64>(p));
    t->checksum = qFromLittleEndian<quint64>(p + 8);
    t->device = qFromLittleEndian<quint64>(p + 16);
    t->inode = qFromLittleEndian<quint64>(p + 24);
    const qint64 pathLength = qFromLittleEndian<quint32>(p + 32);
    if (kInfoFixed + pathLength != got || pathLength == 0)
        return false;
    t->path = bytes.mid(kInfoFixed, qsizetype(pathLength));
    return true;
}

} // namespace

SaveBackup::~SaveBackup() = default;

int SaveBackup::openStateFolder(QString *path, QString *error)
{
    const QByteArray state = LocalFileName::encode(StateFolder::path());
    const QByteArray backups = state + "/backups";
    if (!StateFolder::makePrivatePath(state)) {
        fail(error, SystemError::last("create the backup folder").message());
        return -1;
    }
    if (SystemCalls::makeFolder(backups.constData(), 0700) == 0) {
        StateFolder::syncParent(backups);
    } else if (errno != EEXIST) {
        fail(error, SystemError::last("create the backup folder").message());
        return -1;
    }
    // The state folder itself must be ours too, or someone else could swap the backups folder.
    const FileDescriptor stateFd(openPrivateFolder(state));
    if (!stateFd.isOpen()) {
        fail(error, QStringLiteral("the state folder is not this user's own"));
        return -1;
    }
    const int fd = openPrivateFolder(backups);
    if (fd < 0) {
        fail(error, QStringLiteral("the backup folder is not this user's own"));
        return -1;
    }
    if (path)
        *path = LocalFileName::decode(backups);
    return fd;
}

bool SaveBackup::make(Place place, int source, const Original &original, QString *why,
                      SystemError *error)
{
    QString folderPath = original.folderPath;
    FileDescriptor folder;
    if (place == Place::StateFolder) {
        folder.reset(openStateFolder(&folderPath, why));
        if (!folder.isOpen())
            return false;
    } else {
        folder.reset(SystemCalls::duplicate(original.folderFd));
        if (!folder.isOpen())
            return failWith(why, error, SystemError::last("dup"));
    }

    QByteArray name;
    FileDescriptor fd;
    for (int attempt = 0; attempt < kNameAttempts && !fd.isOpen(); ++attempt) {
        name = place == Place::StateFolder
                   ? original.fileName.left(kKeptNameBytes) + '~' + randomPart()
                   : ".tvk-backup-" + randomPart();
        fd.reset(SystemCalls::openAt(folder.get(), name.constData(),
                                     O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW,
                                     0600));
        if (!fd.isOpen() && errno != EEXIST)
            break;
    }
    if (!fd.isOpen())
        return failWith(why, error, SystemError::last("create the backup"));
    // Held until the save is over: a later start leaves a backup alone while a save holds it.
    SystemCalls::lock(fd.get(), LOCK_EX | LOCK_NB);
    const auto giveUp = [&](const SystemError &failed) {
        SystemCalls::removeAt(folder.get(), name.constData(), 0);
        return failWith(why, error, failed);
    };
    // A default ACL of the folder may have given others a share of the new file.
    if (SystemCalls::changeMode(fd.get(), 0600) != 0)
        return giveUp(SystemError::last("chmod the backup"));

    struct stat before {};
    struct stat after {};
    if (SystemCalls::statOpen(source, &before) != 0)
        return giveUp(SystemError::last("stat"));
    FileChecksum sum;
    SystemError copyError;
    const qint64 copied = copyBytes(source, fd.get(), -1, &sum, &copyError);
    if (copied < 0)
        return giveUp(copyError);
    if (SystemCalls::syncData(fd.get()) != 0)
        return giveUp(SystemError::last("sync the backup"));
    Info info;
    info.size = copied;
    info.checksum = sum.result();
    info.device = quint64(before.st_dev);
    info.inode = quint64(before.st_ino);
    info.path = LocalFileName::encode(original.folderPath) +
                (original.folderPath.endsWith(QLatin1Char('/')) ? "" : "/") + original.fileName;
    const QByteArray infoName = name + kInfoSuffix;
    FileDescriptor note(
        SystemCalls::openAt(folder.get(), infoName.constData(),
                            O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW, 0600));
    if (!note.isOpen())
        return giveUp(SystemError::last("create the backup"));
    const auto giveUpBoth = [&](const SystemError &failed) {
        SystemCalls::removeAt(folder.get(), infoName.constData(), 0);
        return giveUp(failed);
    };
    if (const SystemError written = FileIO::writeAllAt(note.get(), infoBytes(info), 0))
        return giveUpBoth(written);
    if (SystemCalls::syncData(note.get()) != 0)
        return giveUpBoth(SystemError::last("sync the backup"));
    // A file that changed while it was copied has no whole copy.
    if (SystemCalls::statOpen(source, &after) != 0)
        return giveUpBoth(SystemError::last("stat"));
    if (after.st_size != before.st_size || after.st_mtim.tv_sec != before.st_mtim.tv_sec ||
        after.st_mtim.tv_nsec != before.st_mtim.tv_nsec || copied != after.st_size) {
        SystemCalls::removeAt(folder.get(), infoName.constData(), 0);
        SystemCalls::removeAt(folder.get(), name.constData(), 0);
        return fail(why, QStringLiteral("the file changed while it was being backed up"));
    }
    // The backup's name must outlast a crash during the overwrite.
    if (SystemCalls::sync(folder.get()) != 0)
        return giveUpBoth(SystemError::last("sync the backup folder"));
    m_fd = std::move(fd);
    m_info = std::move(note);
    m_folder = std::move(folder);
    m_name = name;
    m_size = copied;
    m_path = folderPath + QLatin1Char('/') + LocalFileName::decode(name);
    return true;
}

bool SaveBackup::restore(int target, QString *error) const
{
    if (!m_fd.isOpen())
        return fail(error, QStringLiteral("no backup"));
    SystemError failed;
    const qint64 copied = copyBytes(m_fd.get(), target, m_size, nullptr, &failed);
    if (copied != m_size)
        return fail(error, (failed ? failed : SystemError("restore", EIO)).message());
    if (SystemCalls::truncate(target, off_t(m_size)) != 0)
        return fail(error, SystemError::last("restore: truncate").message());
    if (SystemCalls::syncData(target) != 0)
        return fail(error, SystemError::last("restore: sync").message());
    return true;
}

void SaveBackup::complete()
{
    if (!m_folder.isOpen())
        return;
    // Marked first: should the removal not reach the disk, a later start knows the file whole.
    // Unmarked, it goes all the same: only a crash before its removal is on disk would leave a
    // later start to compare the file with it.
    if (!FileIO::writeAllAt(m_info.get(), QByteArrayView(&kComplete, 1), kStateAt))
        SystemCalls::syncData(m_info.get());
    remove();
}

void SaveBackup::keepForUser()
{
    if (!m_folder.isOpen())
        return;
    SystemCalls::removeAt(m_folder.get(), (m_name + kInfoSuffix).constData(), 0);
    m_fd.reset();
    m_info.reset();
    m_folder.reset();
}

void SaveBackup::remove()
{
    if (!m_folder.isOpen())
        return;
    // The backup first; its note goes only once it has, so that a later start finds what is left
    // (a note without its backup, or a backup with its note) and removes it.
    if (SystemCalls::removeAt(m_folder.get(), m_name.constData(), 0) == 0 || errno == ENOENT)
        SystemCalls::removeAt(m_folder.get(), (m_name + kInfoSuffix).constData(), 0);
    m_fd.reset();
    m_info.reset();
    m_folder.reset();
}

QList<SaveBackup::Leftover> SaveBackup::leftovers()
{
    QList<Leftover> found;
    // Looked for without making anything: a start where no save was ever made creates nothing.
    const QString folderPath = StateFolder::path() + QStringLiteral("/backups");
    struct stat folderState {};
    if (SystemCalls::stat(LocalFileName::encode(folderPath).constData(), &folderState) != 0)
        return found;
    const FileDescriptor folder(openPrivateFolder(LocalFileName::encode(folderPath)));
    if (!folder.isOpen())
        return found;
    std::vector<QByteArray> names;
    if (SystemCalls::listFolder(folder.get(), &names) != 0)
        return found;
    const uid_t me = ::geteuid();
    for (const QByteArray &infoName : names) {
        if (!infoName.endsWith(kInfoSuffix))
            continue;
        const QByteArray name = infoName.chopped(kInfoSuffix.size());
        const auto removeBoth = [&] {
            SystemCalls::removeAt(folder.get(), name.constData(), 0);
            SystemCalls::removeAt(folder.get(), infoName.constData(), 0);
        };
        const FileDescriptor backup(SystemCalls::openAt(
            folder.get(), name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        if (!backup.isOpen()) {
            if (errno == ENOENT)
                removeBoth(); // a note whose backup went
            continue;
        }
        const FileDescriptor note(SystemCalls::openAt(
            folder.get(), infoName.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat st {};
        Info info;
        // A running save holds its backup locked.
        if (!note.isOpen() || SystemCalls::lock(backup.get(), LOCK_EX | LOCK_NB) != 0 ||
            SystemCalls::statOpen(backup.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
            st.st_uid != me || !readInfo(note.get(), &info))
            continue;
        if (info.state == kComplete) {
            removeBoth();
            continue;
        }
        // A backup cut short was never used: its save did not go on to the overwrite.
        if (st.st_size != info.size) {
            removeBoth();
            continue;
        }
        const FileDescriptor file(SystemCalls::open(
            info.path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat now {};
        if (!file.isOpen()) {
            // Gone: nothing is half-written there. Out of reach now (a disk that is not there):
            // looked at again at another start.
            if (errno == ENOENT || errno == ENOTDIR)
                removeBoth();
            continue;
        }
        // Another file under the name: nothing is half-written there either.
        if (SystemCalls::statOpen(file.get(), &now) != 0)
            continue;
        if (quint64(now.st_dev) != info.device || quint64(now.st_ino) != info.inode) {
            removeBoth();
            continue;
        }
        quint64 checksum = 0;
        qint64 size = 0;
        if (!FileChecksum::ofDescriptor(file.get(), &checksum, &size))
            continue;
        if (size == info.size && checksum == info.checksum) {
            removeBoth(); // as it was before the save
            continue;
        }
        found.append({folderPath + QLatin1Char('/') + LocalFileName::decode(name),
                      LocalFileName::decode(info.path), info.device, info.inode, info.size,
                      info.checksum});
    }
    return found;
}

bool SaveBackup::putBack(const Leftover &leftover, QString *error)
{
    const QByteArray backupName = LocalFileName::encode(leftover.backupPath);
    const FileDescriptor backup(
        SystemCalls::open(backupName.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    const FileDescriptor file(
        SystemCalls::open(LocalFileName::encode(leftover.filePath).constData(),
                          O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat now {};
    if (!backup.isOpen() || !file.isOpen() || SystemCalls::statOpen(file.get(), &now) != 0)
        return fail(error, SystemError::last("open").message());
    if (quint64(now.st_dev) != leftover.device || quint64(now.st_ino) != leftover.inode)
        return fail(error, QStringLiteral("another file has taken its name"));
    SystemError failed;
    if (copyBytes(backup.get(), file.get(), leftover.size, nullptr, &failed) != leftover.size)
        return fail(error, (failed ? failed : SystemError("put back", EIO)).message());
    if (SystemCalls::truncate(file.get(), off_t(leftover.size)) != 0 ||
        SystemCalls::syncData(file.get()) != 0)
        return fail(error, SystemError::last("put back").message());
    drop(leftover);
    return true;
}

void SaveBackup::keepLeftover(const Leftover &leftover)
{
    const QByteArray name = LocalFileName::encode(leftover.backupPath);
    SystemCalls::removeAt(AT_FDCWD, (name + kInfoSuffix).constData(), 0);
}

void SaveBackup::drop(const Leftover &leftover)
{
    const QByteArray name = LocalFileName::encode(leftover.backupPath);
    SystemCalls::removeAt(AT_FDCWD, name.constData(), 0);
    SystemCalls::removeAt(AT_FDCWD, (name + kInfoSuffix).constData(), 0);
}
