// SPDX-License-Identifier: GPL-3.0-or-later
#include "documents/filelookup.h"

#include "documents/localfilename.h"
#include "files/systemcalls.h"

#include <QDir>

#include <cerrno>
#include <climits>
#include <cstring>

#include <unistd.h>

namespace {

constexpr int MaxLinks = 40; // as the kernel's own limit on nested links
// The longest target a link is read for: far beyond PATH_MAX, which a link may exceed.
constexpr qsizetype MaxLinkTarget = qsizetype(1) << 20;

} // namespace

FileLookup FileLookup::of(const QString &path)
{
    FileLookup lookup;
    lookup.path = path;
    QString current = path;
    if (!QDir::isAbsolutePath(current)) {
        char cwd[PATH_MAX];
        if (!::getcwd(cwd, sizeof cwd))
            return lookup;
        current = LocalFileName::decode(QByteArrayView(cwd, qsizetype(std::strlen(cwd)))) +
                  QLatin1Char('/') + current;
    }
    current = QDir::cleanPath(current);
    for (int i = 0; i < MaxLinks; ++i) {
        const QByteArray native = LocalFileName::encode(current);
        struct stat st {};
        if (SystemCalls::statLink(native.constData(), &st) != 0) {
            lookup.resolved = current;
            lookup.error = errno;
            return lookup;
        }
        if (!S_ISLNK(st.st_mode)) {
            lookup.resolved = current;
            lookup.st = st;
            return lookup;
        }
        // A target that fills the buffer may have been cut short: read again with more room.
        QByteArray target;
        ssize_t n = 0;
        for (qsizetype room = PATH_MAX;; room *= 2) {
            target.resize(room);
            n = SystemCalls::readLink(native.constData(), target.data(), size_t(target.size()));
            if (n < room || room >= MaxLinkTarget)
                break;
        }
        if (n <= 0 || n >= target.size())
            return lookup;
        QString next = LocalFileName::decode(QByteArrayView(target.constData(), qsizetype(n)));
        if (!QDir::isAbsolutePath(next))
            next = current.left(current.lastIndexOf(QLatin1Char('/')) + 1) + next;
        current = QDir::cleanPath(next);
    }
    return lookup;
}

FileIdentity FileLookup::identity() const
{
    return exists() ? FileIdentity::ofStat(st) : FileIdentity();
}
