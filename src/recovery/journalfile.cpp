// SPDX-License-Identifier: GPL-3.0-or-later
#include "recovery/journalfile.h"

#include "files/fileio.h"
#include "files/systemcalls.h"
#include "recovery/journalencoder.h"
#include "recovery/journalfolder.h"

#include <cerrno>
#include <exception>

#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr qsizetype WriteBlock = qsizetype(4) << 20;

} // namespace

JournalFile::JournalFile(std::shared_ptr<JournalFolder> folder, QString name)
    : m_folder(std::move(folder)), m_name(std::move(name))
{}

JournalFile::~JournalFile() = default;

QString JournalFile::freshName() const
{
    return m_name + QStringLiteral(".new");
}

void JournalFile::oweFresh(QByteArray journal, const QString &replaces, bool replacesDamaged)
{
    m_owed = std::move(journal);
    m_owedIsFresh = true;
    m_replaces = replaces;
    m_replacesDamaged = replacesDamaged;
}

void JournalFile::owe(const QByteArray &records)
{
    m_owed += records;
}

bool JournalFile::writeOwed()
{
    if (!m_owed.isEmpty()) {
        if (m_owedIsFresh ? !writeFresh(m_owed) : !append(m_owed))
            return false;
        m_owed.clear();
        if (m_owedIsFresh) {
            m_owedIsFresh = false;
            olderGoes(m_replaces, m_replacesDamaged);
            m_replaces.clear();
        }
    }
    return settleFolder();
}

void JournalFile::olderGoes(const QString &older, bool damaged)
{
    if (older.isEmpty() || older == m_name)
        return;
    m_older = older;
    m_olderDamaged = damaged;
}

bool JournalFile::settleFolder()
{
    if (m_folderUnsynced) {
        if (!m_folder->sync()) {
            m_lastError = errno;
            return false;
        }
        m_folderUnsynced = false;
    }
    if (m_older.isEmpty())
        return true;
    removeOlder(m_older, m_olderDamaged);
    m_older.clear();
    // Should this not reach the disk, a later start finds the older journal of the same text too.
    m_folderUnsynced = !m_folder->sync();
    return true;
}

void JournalFile::removeAll(const QString &older, bool olderDamaged)
{
    m_folder->remove(m_name);
    m_folder->remove(freshName());
    removeOlder(older, olderDamaged);
    // What a failed sync leaves is a journal of text that was saved or given up, which a later
    // start may still offer: nothing is lost by it.
    m_folderUnsynced = !m_folder->sync();
}

FileDescriptor JournalFile::createFresh()
{
    const QString fresh = freshName();
    m_folder->remove(fresh);
    FileDescriptor fd = m_folder->createFile(fresh);
    if (!fd.isOpen())
        m_lastError = errno;
    return fd;
}

bool JournalFile::writeFresh(const QByteArray &bytes)
{
    const QString fresh = freshName();
    FileDescriptor fd = createFresh();
    if (!fd.isOpen())
        return false;
    if (!write(fd.get(), bytes) || SystemCalls::syncData(fd.get()) != 0 ||
        !m_folder->rename(fresh, m_name)) {
        m_lastError = errno;
        fd.reset();
        m_folder->remove(fresh);
        return false;
    }
    m_folderUnsynced = true;
    use(std::move(fd), bytes.size());
    return true;
}

bool JournalFile::writeText(const QByteArray &start, const Text &text,
                            const std::atomic<bool> &stop)
{
    const QString fresh = freshName();
    FileDescriptor file = createFresh();
    if (!file.isOpen())
        return false;
    const int fd = file.get();
    const auto giveUp = [&] {
        m_lastError = errno;
        file.reset();
        m_folder->remove(fresh);
        return false;
    };
    QByteArray out = start + JournalEncoder::snapshotStart(text.size());
    qint64 written = 0;
    try {
        for (qsizetype at = 0; at < text.size();) {
            if (stop)
                return giveUp();
            out += JournalEncoder::snapshotChunk(text, at);
            if (out.size() >= WriteBlock) {
                if (!write(fd, out))
                    return giveUp();
                written += out.size();
                out.clear();
            }
        }
    } catch (const std::exception &) {
        // The text could not be read (its file's bytes went): the journal stays as it was.
        return giveUp();
    }
    // Nothing else was written meanwhile: this holds everything the journal beside it holds.
    out += JournalEncoder::snapshotEnd(text.size()) + JournalEncoder::sealed();
    if (!write(fd, out) || SystemCalls::syncData(fd) != 0 || stop ||
        !m_folder->rename(fresh, m_name))
        return giveUp();
    written += out.size();
    m_folderUnsynced = true;
    use(std::move(file), written);
    return true;
}

bool JournalFile::append(const QByteArray &bytes)
{
    if (!m_fd.isOpen() || !m_usable)
        return false;
    struct stat st {};
    if (SystemCalls::statOpen(m_fd.get(), &st) == 0 && st.st_nlink == 0) {
        // Someone removed the journal: whatever is appended now is lost with it.
        m_lastError = ENOENT;
        m_usable = false;
        return false;
    }
    if (!write(m_fd.get(), bytes) || SystemCalls::syncData(m_fd.get()) != 0) {
        m_lastError = errno;
        // Cut back to the last whole record, so that nothing torn sits before the next try.
        // Where even that fails, appends could land after torn bytes, which a reader stops at:
        // the journal is written afresh instead.
        if (SystemCalls::truncate(m_fd.get(), m_size) != 0 ||
            SystemCalls::seek(m_fd.get(), m_size, SEEK_SET) != m_size)
            m_usable = false;
        return false;
    }
    m_size += bytes.size();
    return true;
}

bool JournalFile::takeOver(const QString &journal, qint64 length)
{
    // The journal's name says whose it is: once renamed, no other start takes it for one of an
    // ended run.
    if (!m_folder->rename(journal, m_name)) {
        m_lastError = errno;
        return false;
    }
    FileDescriptor fd = m_folder->openFile(m_name);
    if (!fd.isOpen() || SystemCalls::truncate(fd.get(), length) != 0 ||
        SystemCalls::seek(fd.get(), length, SEEK_SET) != length) {
        m_lastError = errno;
        return false;
    }
    m_folderUnsynced = true;
    use(std::move(fd), length);
    return true;
}

void JournalFile::replacedBy(FileDescriptor fd, qint64 size)
{
    // The name is synced with the next batch where it cannot be now: the journal on disk is the
    // copy or the journal it replaces, each whole.
    m_folderUnsynced = true;
    settleFolder();
    use(std::move(fd), size);
    if (!m_owedIsFresh)
        m_owed.clear();
}

bool JournalFile::write(int fd, const QByteArray &bytes)
{
    if (const SystemError error = FileIO::writeAll(fd, bytes)) {
        errno = error.code();
        return false;
    }
    m_bytesWritten += quint64(bytes.size());
    return true;
}

void JournalFile::close()
{
    m_fd.reset();
    m_usable = false;
    m_owed.clear();
    m_owedIsFresh = false;
    m_replaces.clear();
    m_older.clear();
}

void JournalFile::lose()
{
    m_usable = false;
    m_owed.clear();
    m_owedIsFresh = false;
}

void JournalFile::use(FileDescriptor fd, qint64 size)
{
    m_fd = std::move(fd);
    m_size = size;
    m_usable = true;
}

void JournalFile::removeOlder(const QString &older, bool damaged)
{
    if (older.isEmpty() || older == m_name)
        return;
    if (damaged)
        m_folder->rename(older, older + QStringLiteral(".damaged"));
    else
        m_folder->remove(older);
}
