// SPDX-License-Identifier: GPL-3.0-or-later
#include "documents/statefolder.h"

#include "files/filedescriptor.h"
#include "files/systemcalls.h"

#include <QDir>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>

namespace StateFolder {

// Works out where the program keeps its state and makes missing folders from the top down.
// makePrivatePath calls itself on the parent before making a folder, then syncs that parent
// through syncParent, which reports no failure.
void syncParent(const QByteArray &path)
{
    const qsizetype slash = path.lastIndexOf('/');
    const FileDescriptor parent(SystemCalls::open(slash <= 0 ? "/" : path.left(slash).constData(),
                                                  O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (parent.isOpen())
        SystemCalls::sync(parent.get());
}

QString path()
{
    QString base = qEnvironmentVariable("XDG_STATE_HOME");
    // The XDG rules say that a relative path here is to be ignored.
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + QStringLiteral("/.local/state");
    return QDir::cleanPath(base) + QStringLiteral("/tarvik-text-editor");
}

bool makePrivatePath(const QByteArray &path)
{
    struct stat st {};
    if (SystemCalls::stat(path.constData(), &st) == 0)
        return S_ISDIR(st.st_mode);
    const qsizetype slash = path.lastIndexOf('/');
    // For /a/b/c with only /a present, /a/b is made first, then c.
    if (slash > 0 && !makePrivatePath(path.left(slash)))
        return false;
    if (SystemCalls::makeFolder(path.constData(), 0700) != 0)
        return errno == EEXIST;
    syncParent(path);
    return true;
}

} // namespace StateFolder
