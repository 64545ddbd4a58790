// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/filecallhook.h"

#include <QFile>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Installs itself as the SystemCalls hook for its lifetime. before() finds the place a call
// touches, through the links in /proc, checks it against the watched and ignored folders, logs it
// and decides whether this call is the one to fail; after() passes the result to the recorder.
// Settings and log share one mutex, since calls come from any thread.
QString linkTarget(const QByteArray &path)
{
    char buffer[4096];
    const ssize_t n = ::readlink(path.constData(), buffer, sizeof buffer - 1);
    return n > 0 ? QFile::decodeName(QByteArray(buffer, int(n))) : QString();
}

bool under(const QString &place, const QStringList &folders)
{
    for (const QString &folder : folders) {
        // The added slash keeps siblings out: for the folder /a/b, /a/b/c is under it and /a/bc is
        // not.
        if (place == folder || place.startsWith(folder + QLatin1Char('/')))
            return true;
    }
    return false;
}

} // namespace

FileCallHook::FileCallHook()
{
    SystemCalls::setHook(this);
}

FileCallHook::~FileCallHook()
{
    SystemCalls::setHook(nullptr);
}

void FileCallHook::watch(const QStringList &folders)
{
    const std::lock_guard lock(m_mutex);
    m_folders = folders;
}

void FileCallHook::ignore(const QStringList &folders)
{
    const std::lock_guard lock(m_mutex);
    m_ignored = folders;
}

QString FileCallHook::Seen::describe() const
{
    return QStringLiteral("%1 %2").arg(QLatin1String(SystemCalls::name(kind)), place);
}

QList<FileCallHook::Seen> FileCallHook::seen() const
{
    const std::lock_guard lock(m_mutex);
    return m_seen;
}

// Numbering starts again from 0, as a call's number is the length of the log, and a planned
// failure is dropped. Folders and callbacks stay.
void FileCallHook::forget()
{
    const std::lock_guard lock(m_mutex);
    m_seen.clear();
    m_failAt = -1;
    m_faultMade = false;
}

void FileCallHook::failAt(int n, int error, bool shortWrite)
{
    const std::lock_guard lock(m_mutex);
    m_failAt = n;
    m_error = error;
    m_shortWrite = shortWrite;
    m_faultMade = false;
}

bool FileCallHook::faultMade() const
{
    const std::lock_guard lock(m_mutex);
    return m_faultMade;
}

void FileCallHook::setRecorder(Recorder recorder)
{
    const std::lock_guard lock(m_mutex);
    m_recorder = std::move(recorder);
}

void FileCallHook::setBefore(Before before)
{
    const std::lock_guard lock(m_mutex);
    m_before = std::move(before);
}

QString FileCallHook::placeOf(int fd)
{
    return linkTarget("/proc/self/fd/" + QByteArray::number(fd));
}

QString FileCallHook::placeOf(int folder, const char *name)
{
    if (!name)
        return placeOf(folder);
    const QString own = QFile::decodeName(name);
    if (own.startsWith(QLatin1Char('/')))
        return own;
    // AT_FDCWD is no open descriptor, so the working folder has a link of its own. The name is
    // appended as given: a/../b in /t gives /t/a/../b.
    const QString base = folder == AT_FDCWD ? linkTarget("/proc/self/cwd") : placeOf(folder);
    return own == QStringLiteral(".") ? base : base + QLatin1Char('/') + own;
}

bool FileCallHook::counts(const SystemCalls::Call &call, QString *place) const
{
    using Kind = SystemCalls::Kind;
    switch (call.kind) {
    case Kind::Open:
    case Kind::Stat:
    case Kind::Access:
    case Kind::Rename:
    case Kind::Remove:
    case Kind::Link:
    case Kind::MakeFolder:
    case Kind::ReadLink:
        *place = call.name ? placeOf(call.fd, call.name) : placeOf(call.fd);
        // A link is placed by its second name, a rename by its first.
        if (call.kind == Kind::Link && call.name2)
            *place = placeOf(call.fd2, call.name2);
        break;
    default:
        *place = placeOf(call.fd);
        break;
    }
    // A file unlinked is still the same file: its place is its name as it was.
    place->remove(QStringLiteral(" (deleted)"));
    // With nothing watched every call counts, and the ignored folders have no effect.
    if (m_folders.isEmpty())
        return true;
    return under(*place, m_folders) && !under(*place, m_ignored);
}

int FileCallHook::before(SystemCalls::Call &call)
{
    QString place;
    Before before;
    {
        const std::lock_guard lock(m_mutex);
        if (!counts(call, &place))
            return 0;
        // Copied so that it runs with the mutex released: a callback that calls seen() or failAt()
        // would otherwise deadlock.
        before = m_before;
    }
    if (before)
        before(call);
    const std::lock_guard lock(m_mutex);
    // Right after forget(), failAt(2, ...) picks the third counted call.
    const int index = int(m_seen.size());
    m_seen.append({call.kind, place});
    if (index != m_failAt)
        return 0;
    m_faultMade = true;
    if (m_shortWrite) {
        // Changes the caller's own Call: a write of 5 bytes becomes one of 2. A write of one byte
        // keeps its size.
        if (call.kind == SystemCalls::Kind::Write && call.size > 1)
            call.size /= 2;
        return 0;
    }
    return m_error;
}

void FileCallHook::after(const SystemCalls::Call &call, long result)
{
    Recorder recorder;
    {
        const std::lock_guard lock(m_mutex);
        QString place;
        // Without a recorder the lookups in /proc are spared.
        if (!m_recorder || !counts(call, &place))
            return;
        recorder = m_recorder;
    }
    recorder(call, result);
}
