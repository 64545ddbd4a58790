// SPDX-License-Identifier: GPL-3.0-or-later
#include "documents/filechangewatch.h"

#include "documents/filelookup.h"
#include "documents/localfilename.h"
#include "files/filedescriptor.h"
#include "files/fileio.h"
#include "files/systemcalls.h"

#include <QFile>

#include <cerrno>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Compares the watched file with a baseline identity in steps. begin() decides what a stat can
// tell and otherwise hands out a Comparison; its run() reads the bytes from copies, using no
// member of the watch; settle() turns the answer into a state and moves the baseline along.
// check() chains these on the calling thread. The watcher's signals decide no state: they set
// m_touched, which makes a quick check look closer, or renew the watch. markReported() and
// isReported() work on what the last check left behind.
FileChangeWatch::FileChangeWatch(QObject *parent) : QObject(parent)
{
    connect(&m_watcher, &QFileSystemWatcher::fileChanged, this, [this] { m_touched = true; });
    // A name renamed over or deleted drops out of the file watch; the folder's tells when the
    // name is back.
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, [this] { follow(); });
}

void FileChangeWatch::watch(const QString &path, const FileIdentity &identity)
{
    // Adding a watch on a folder costs the kernel a walk over all its entries: one that stays is
    // kept.
    if (path != m_path) {
        dropFileWatch();
        // Going from /a/x to /a/y keeps the watch on /a, and follow() then adds only the file.
        if (!m_watcher.directories().isEmpty() &&
            m_watcher.directories().constFirst() != folderOf(path))
            m_watcher.removePaths(m_watcher.directories());
    }
    m_path = path;
    m_baseline = identity;
    m_suspended = false;
    m_touched = false;
    m_lastState = State::Unchanged;
    m_lastSeen = FileIdentity();
    m_reported = false;
    follow();
}

void FileChangeWatch::stop()
{
    dropFileWatch();
    if (!m_watcher.directories().isEmpty())
        m_watcher.removePaths(m_watcher.directories());
    m_path.clear();
    m_baseline = FileIdentity();
    m_suspended = false;
    m_touched = false;
    m_lastState = State::Unchanged;
    m_lastSeen = FileIdentity();
    m_reported = false;
}

// The folder stays watched, but its signals come to nothing, as follow() returns early while
// suspended.
void FileChangeWatch::suspend()
{
    m_suspended = true;
    dropFileWatch();
}

// The baseline is still the one from before suspend(). Bytes the program wrote meanwhile are
// accepted only through watch() with their identity.
void FileChangeWatch::resume()
{
    m_suspended = false;
    follow();
}

QString FileChangeWatch::folderOf(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return QString();
    // The folder of "/x" is the root; cutting at the slash would give an empty name, which
    // follow() takes as no folder.
    return slash == 0 ? QStringLiteral("/") : path.left(slash);
}

void FileChangeWatch::dropFileWatch()
{
    if (!m_watcher.files().isEmpty())
        m_watcher.removePaths(m_watcher.files());
}

// Adds only the watches that are missing, so it can be called at any time: on a new path, on a
// folder signal and at the start of a check.
void FileChangeWatch::follow()
{
    // Qt's file classes cannot reach a name that is not UTF-8; the checks by identity still do.
    if (m_path.isEmpty() || m_suspended || LocalFileName::holdsRawBytes(m_path))
        return;
    const QString folder = folderOf(m_path);
    if (!folder.isEmpty() && m_watcher.directories().isEmpty())
        m_watcher.addPath(folder);
    // The watcher drops a file that was removed or renamed over, so an empty list means the name
    // has to be added again once it exists.
    if (m_watcher.files().isEmpty() && QFile::exists(m_path))
        m_watcher.addPath(m_path);
}

namespace {
// Read without a lock on whichever thread runs a comparison, so it must not be set while one is
// running.
std::function<void()> g_beforeComparing;
}

void FileChangeWatch::setBeforeComparing(std::function<void()> hook)
{
    g_beforeComparing = std::move(hook);
}

std::optional<bool> FileChangeWatch::Comparison::run(const std::stop_token &stop,
                                                     std::atomic<qint64> *done) const
{
    if (g_beforeComparing)
        g_beforeComparing();
    // O_NONBLOCK keeps the open from waiting for a writer if a FIFO has taken the name.
    const FileDescriptor fd(SystemCalls::open(LocalFileName::encode(path).constData(),
                                              O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd.isOpen())
        return std::nullopt; // unreadable: only the identity can tell
    // The name may lead elsewhere since begin() looked. settle() adopts `now` as the baseline, so
    // the bytes read must belong to that very state.
    if (!FileIdentity::ofDescriptor(fd.get()).sameState(now))
        return std::nullopt;
    const std::unique_ptr<char[]> buffer(new char[size_t(FileChecksum::BlockBytes)]);
    FileChecksum sum;
    for (qint64 offset = 0; !stop.stop_requested();) {
        const qint64 n = FileIO::readAt(fd.get(), buffer.get(), FileChecksum::BlockBytes, offset);
        if (n < 0)
            return std::nullopt;
        // The size is what was actually read, so a file that grew or shrank during the reading
        // does not pass for the same.
        if (n == 0)
            return sum.size() == baseline.size && sum.result() == baseline.checksum;
        sum.add(QByteArrayView(buffer.get(), qsizetype(n)));
        offset += n;
        if (done)
            *done = offset;
    }
    return std::nullopt;
}

FileChangeWatch::State FileChangeWatch::check(Depth depth)
{
    const std::variant<State, Comparison> begun = begin(depth);
    if (const State *state = std::get_if<State>(&begun))
        return *state;
    const Comparison &comparison = std::get<Comparison>(begun);
    return settle(comparison, comparison.run());
}

std::variant<FileChangeWatch::State, FileChangeWatch::Comparison>
FileChangeWatch::begin(Depth depth)
{
    if (m_path.isEmpty() || !m_baseline.known)
        return State::Unchanged;
    struct stat st {};
    if (SystemCalls::stat(LocalFileName::encode(m_path).constData(), &st) != 0)
        return beginFrom(depth, FileIdentity(), errno);
    return beginFrom(depth, FileIdentity::ofStat(st), 0);
}

std::variant<FileChangeWatch::State, FileChangeWatch::Comparison>
FileChangeWatch::begin(Depth depth, const FileLookup &now)
{
    if (m_path.isEmpty() || !m_baseline.known)
        return State::Unchanged;
    // Links that loop leave the lookup's error at 0, which beginFrom() would take for something
    // other than a file and call changed. ELOOP makes it count as out of reach.
    return beginFrom(depth, now.identity(), now.resolved.isEmpty() ? ELOOP : now.error);
}

std::variant<FileChangeWatch::State, FileChangeWatch::Comparison>
FileChangeWatch::beginFrom(Depth depth, const FileIdentity &now, int error)
{
    follow();
    m_lastSeen = now;
    if (!now.known) {
        if (error == 0)
            return m_lastState = State::Changed; // something other than a file now
        if (error == ENOENT || error == ENOTDIR)
            return m_lastState = State::Deleted;
        return m_lastState = State::Unchanged; // out of reach: nothing can be told
    }
    const bool sameState = now.sameState(m_baseline);
    // A quick check stops here unless activity was seen; a full one goes on to the bytes even when
    // the identity agrees.
    if (sameState && depth == Depth::Quick && !m_touched)
        return m_lastState = State::Unchanged;
    // Another size proves other bytes, so nothing needs to be read.
    if (now.size != m_baseline.size)
        return m_lastState = State::Changed;
    const Comparison comparison{m_path, m_baseline, now};
    // Without a checksum there is nothing to compare the bytes with, and the identity decides: the
    // same size under a new time counts as changed.
    if (!m_baseline.checksumKnown)
        return settle(comparison, std::nullopt);
    return comparison;
}

FileChangeWatch::State FileChangeWatch::settle(const Comparison &comparison,
                                               std::optional<bool> same)
{
    // Watched anew meanwhile: this comparison is of a file no longer watched.
    if (comparison.path != m_path || !comparison.baseline.sameState(m_baseline))
        return m_lastState;
    const FileIdentity &now = comparison.now;
    // With no answer from the bytes the identity decides. A file that could not be read but has
    // its old size, time and inode is unchanged; with a new time it is changed.
    if (!same.value_or(now.sameState(m_baseline)))
        return m_lastState = State::Changed;
    // The same bytes: what they were read or saved as still holds, under the file's new time
    // or inode.
    const quint64 checksum = m_baseline.checksum;
    // `now` comes from a stat and carries no checksum, so the old one is carried over. This and
    // the test for another inode must come before m_baseline is overwritten.
    const bool checksumKnown = m_baseline.checksumKnown;
    const bool otherFile = !now.sameFile(m_baseline);
    m_baseline = now;
    m_baseline.checksum = checksum;
    m_baseline.checksumKnown = checksumKnown;
    m_touched = false;
    if (otherFile && !m_suspended) {
        // The file watch still follows the inode that was renamed over.
        dropFileWatch();
        follow();
    }
    return m_lastState = State::Unchanged;
}

// Records the result of the latest check, so it belongs right after the check whose result the
// user was told, before another one replaces it.
void FileChangeWatch::markReported()
{
    m_reported = true;
    m_reportedState = m_lastState;
    m_reportedSeen = m_lastSeen;
}

bool FileChangeWatch::isReported() const
{
    if (!m_reported || m_lastState != m_reportedState)
        return false;
    // A deleted file has no known identity, and sameState() is false for unknown ones, so for a
    // deletion the state alone has to match.
    return m_lastState == State::Deleted || m_lastSeen.sameState(m_reportedSeen);
}
