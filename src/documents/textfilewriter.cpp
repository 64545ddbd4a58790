#include "documents/textfilewriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kMaxLinks = 40; // as the kernel's own limit on nested links

bool fail(QString *error, const QString &why)
{
    if (error)
        *error = why;
    return false;
}

QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace

QString TextFileWriter::resolveTarget(const QString &path)
{
    QString current = QFileInfo(path).absoluteFilePath();
    for (int i = 0; i < kMaxLinks; ++i) {
        const QFileInfo info(current);
        if (!info.isSymLink())
            return current;
        const QString target = info.symLinkTarget();
        if (target.isEmpty())
            return QString();
        current = QDir::cleanPath(target);
    }
    return QString();
}

bool TextFileWriter::write(const QString &path, const QByteArray &bytes, QString *error)
{
    if (path.isEmpty())
        return fail(error, QStringLiteral("no file name"));
    const QString target = resolveTarget(path);
    if (target.isEmpty())
        return fail(error, QStringLiteral("too many levels of symbolic links"));
    const QByteArray native = QFile::encodeName(target);

    struct stat st {};
    const bool exists = ::stat(native.constData(), &st) == 0;
    if (!exists && errno != ENOENT)
        return fail(error, systemError());
    if (exists) {
        if (!S_ISREG(st.st_mode))
            return fail(error, QStringLiteral("not a regular file"));
        // The rename would replace a read-only file as long as its folder is writable; respect
        // the file's own protection instead. root passes access(), so look at the bits too.
        if (::access(native.constData(), W_OK) != 0 || (st.st_mode & 0222) == 0)
            return fail(error, QStringLiteral("the file is read-only"));
    }

    QSaveFile file(target);
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly))
        return fail(error, file.errorString());
    if (exists) {
        // Only root may give the file away; others keep what the system allows. chown clears
        // set-id bits, so the mode comes after it.
        if (::fchown(file.handle(), st.st_uid, st.st_gid) != 0)
            (void)!::fchown(file.handle(), uid_t(-1), st.st_gid);
        ::fchmod(file.handle(), st.st_mode & 07777);
    } else {
        // A new file gets the usual rights (less the umask), not the private ones of a
        // temporary file.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        ::fchmod(file.handle(), 0666 & ~mask);
    }
    if (file.write(bytes) != bytes.size()) {
        const QString why = file.errorString();
        file.cancelWriting();
        return fail(error, why);
    }
    if (!file.commit())
        return fail(error, file.errorString());
    return true;
}
