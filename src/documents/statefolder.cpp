#include "documents/statefolder.h"

#include "files/systemcalls.h"

#include <QDir>

#include <cerrno>

#include <sys/stat.h>

namespace StateFolder {

QString path()
{
    QString base = qEnvironmentVariable("XDG_STATE_HOME");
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
    if (slash > 0 && !makePrivatePath(path.left(slash)))
        return false;
    return SystemCalls::makeFolder(path.constData(), 0700) == 0 || errno == EEXIST;
}

} // namespace StateFolder
