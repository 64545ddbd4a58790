// SPDX-License-Identifier: GPL-3.0-or-later
#include "documents/helddocument.h"

#include "documents/filelookup.h"
#include "engine/text.h"
#include "engine/textsource.h"
#include "tasks/windowthread.h"

#include <QDir>

#include <algorithm>
#include <vector>

// Ties a document to the file its text was read from or saved to. Path, identity and format are
// set together, and the change watch is pointed at them later, when the caption names the file or
// a state is asked for. Damage to a text's sources comes in another way: their handlers post to
// the window thread, where the notice calls back only if this record still lives. The handlers
// hold the record weakly, so a notice that arrives after the document is gone does nothing.
struct HeldDocument::SourceWatch {
    std::function<void(const QString &)> damaged;
    // Sources already reported, so that each is told once.
    std::vector<const TextSource *> told;
};

HeldDocument::HeldDocument(std::function<void(const QString &path)> damaged)
    : m_watch(std::make_unique<FileChangeWatch>()), m_sourceWatch(std::make_shared<SourceWatch>())
{
    m_sourceWatch->damaged = std::move(damaged);
}

HeldDocument::~HeldDocument() = default;

// Leaves the watch as it was. After a save under the same path, follow() has to hand it the new
// identity, because watchFile() compares paths alone.
void HeldDocument::hold(const QString &path, const FileIdentity &identity, const TextFormat &format)
{
    m_file = path;
    m_identity = identity;
    m_format = format;
}

void HeldDocument::release(const TextFormat &format)
{
    m_file.clear();
    m_identity = FileIdentity();
    m_format = format;
}

void HeldDocument::holdRecovered(const QString &name, const FileIdentity &file,
                                 const TextFormat &format)
{
    // A journal of the first format knows the file's size and time, not which file it was.
    if (file.known && (file.device != 0 || file.inode != 0) && QDir::isAbsolutePath(name))
        hold(name, file, format);
    else
        release(format);
}

void HeldDocument::follow(const QString &name)
{
    if (name == m_file && m_identity.known)
        m_watch->watch(m_file, m_identity);
    else
        m_watch->stop();
}

bool HeldDocument::isFile(const QString &path, const FileIdentity &now) const
{
    if (m_file.isEmpty())
        return false;
    // Another name may still lead to the held file, such as a link to it.
    return path == m_file || now.sameFile(m_identity);
}

void HeldDocument::watchFile()
{
    if (m_watch->path() != m_file)
        m_watch->watch(m_file, m_identity);
}

FileChangeWatch::State HeldDocument::state(FileChangeWatch::Depth depth)
{
    if (m_file.isEmpty() || !m_identity.known)
        return FileChangeWatch::State::Unchanged;
    watchFile();
    return m_watch->check(depth);
}

std::variant<FileChangeWatch::State, FileChangeWatch::Comparison>
HeldDocument::beginState(FileChangeWatch::Depth depth, const FileLookup *now)
{
    if (m_file.isEmpty() || !m_identity.known)
        return FileChangeWatch::State::Unchanged;
    watchFile();
    // A lookup of some other path says nothing about the held file, so the watch then does without
    // it.
    if (now && now->path == m_file)
        return m_watch->begin(depth, *now);
    return m_watch->begin(depth);
}

void HeldDocument::watchSources(const Text &text, const QString &path)
{
    // Cleared without a lock while posted notices read it on the window thread, so call this on
    // that thread.
    m_sourceWatch->told.clear();
    const std::weak_ptr<SourceWatch> watch = m_sourceWatch;
    for (const auto &source : text.sources()) {
        // Compared by address and never dereferenced, as the source may be gone when the notice
        // runs.
        const TextSource *which = source.get();
        source->setDamageHandler([watch, which, path] {
            // Any thread: the notice waits for the event loop.
            WindowThread::post([watch, which, path] {
                const std::shared_ptr<SourceWatch> alive = watch.lock();
                if (!alive)
                    return;
                if (std::find(alive->told.begin(), alive->told.end(), which) != alive->told.end())
                    return;
                alive->told.push_back(which);
                alive->damaged(path);
            });
        });
    }
}
