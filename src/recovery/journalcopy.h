// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/text.h"
#include "files/filedescriptor.h"

#include <QByteArray>

#include <memory>

class JournalFile;

// A copy of the text written beside the journal, a block at a time between batches, that takes
// the journal's place once complete: then the journal stops growing, and stops needing the
// document's file. Until then the journal goes on as it was, and whatever it gets meanwhile is
// kept to follow the copy's text, so that nothing the journal holds depends on the copy ever
// being finished. A copy given up (or destroyed unfinished) leaves nothing behind.
class JournalCopy {
public:
    // Begins a copy of `text` in the file beside `journal`, after `start` (the preamble and the
    // header); null when that cannot be written.
    static std::unique_ptr<JournalCopy> begin(JournalFile &journal, const QByteArray &start,
                                              Text text, bool needed);
    ~JournalCopy();
    JournalCopy(const JournalCopy &) = delete;
    JournalCopy &operator=(const JournalCopy &) = delete;

    // Taken because the file changed: until it is done, the journal cannot give the text back.
    bool isNeeded() const { return m_needed; }
    void setNeeded() { m_needed = true; }
    // Records that went to the journal after the copy's text: they follow the copy too.
    void follow(const QByteArray &records) { m_later += records; }

    enum class Progress { Going, Done, Failed };
    // Writes the next block; after the last, seals the copy and puts it in the journal's place.
    // Failed: the copy is of no use, and goes.
    Progress step();

private:
    JournalCopy(JournalFile &journal, Text text, FileDescriptor fd, bool needed);
    Progress finish();

    JournalFile &m_journal;
    const Text m_text;
    qsizetype m_at = 0;
    FileDescriptor m_fd;
    qint64 m_written = 0;
    QByteArray m_later;
    bool m_needed = false;
};
