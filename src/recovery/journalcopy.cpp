// SPDX-License-Identifier: GPL-3.0-or-later
#include "recovery/journalcopy.h"

#include "files/systemcalls.h"
#include "recovery/journalencoder.h"
#include "recovery/journalfile.h"
#include "recovery/journalfolder.h"

#include <exception>

namespace {

constexpr qsizetype WriteBlock = qsizetype(4) << 20;
constexpr qint64 SyncBlock = qint64(64) << 20;

} // namespace

std::unique_ptr<JournalCopy> JournalCopy::begin(JournalFile &journal, const QByteArray &start,
                                                Text text, bool needed)
{
    JournalFolder &folder = journal.folder();
    const QString fresh = journal.freshName();
    folder.remove(fresh);
    FileDescriptor fd = folder.createFile(fresh);
    if (!fd.isOpen())
        return nullptr;
    const qsizetype size = text.size();
    std::unique_ptr<JournalCopy> copy(
        new JournalCopy(journal, std::move(text), std::move(fd), needed));
    const QByteArray first = start + JournalEncoder::snapshotStart(size);
    if (!journal.write(copy->m_fd.get(), first))
        return nullptr;
    copy->m_written = first.size();
    return copy;
}

JournalCopy::JournalCopy(JournalFile &journal, Text text, FileDescriptor fd, bool needed)
    : m_journal(journal), m_text(std::move(text)), m_fd(std::move(fd)), m_needed(needed)
{}

JournalCopy::~JournalCopy()
{
    if (m_fd.isOpen()) {
        m_fd.reset();
        m_journal.folder().remove(m_journal.freshName());
    }
}

JournalCopy::Progress JournalCopy::step()
{
    QByteArray out;
    try {
        while (m_at < m_text.size() && out.size() < WriteBlock)
            out += JournalEncoder::snapshotChunk(m_text, m_at);
    } catch (const std::exception &) {
        // The text could not be read (its file's bytes went): the journal goes on without it.
        return Progress::Failed;
    }
    if (!out.isEmpty() && !m_journal.write(m_fd.get(), out))
        return Progress::Failed;
    // Synced as it goes, so that its end does not hold the batches up for long; a failure here
    // shows again in the last sync, which decides.
    if (m_written / SyncBlock != (m_written + out.size()) / SyncBlock)
        SystemCalls::syncData(m_fd.get());
    m_written += out.size();
    return m_at >= m_text.size() ? finish() : Progress::Going;
}

JournalCopy::Progress JournalCopy::finish()
{
    // Everything the journal got after the copy's text, and then the seal: from here on the copy
    // holds all that the journal holds, and replaces it.
    const QByteArray out =
        JournalEncoder::snapshotEnd(m_text.size()) + m_later + JournalEncoder::sealed();
    if (!m_journal.write(m_fd.get(), out) || SystemCalls::syncData(m_fd.get()) != 0 ||
        !m_journal.folder().rename(m_journal.freshName(), m_journal.name()))
        return Progress::Failed;
    m_journal.replacedBy(std::move(m_fd), m_written + qint64(out.size()));
    return Progress::Done;
}
