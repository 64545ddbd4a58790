// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/text.h"
#include "recovery/edittracker.h"
#include "recovery/journalheader.h"
#include "recovery/journalrecords.h"
#include "recovery/processidentity.h"

#include <QByteArray>

#include <vector>

// The records one run writes into its journals, each whole and framed as bytes: what the format
// (journalrecords.h) says of every record, put together from the run, the document and its text.
class JournalEncoder {
public:
    explicit JournalEncoder(ProcessIdentity owner) : m_owner(owner) {}

    // A journal of a document of that origin begins now: what every header says from then on.
    void begin(const DocumentOrigin &origin);
    const DocumentOrigin &origin() const { return m_origin; }

    // The preamble and the header: how every journal file begins.
    QByteArray start() const;
    // This run takes the journal over.
    QByteArray owner() const;
    static QByteArray fileBase(qsizetype units);
    static QByteArray snapshotStart(qsizetype size);
    // The chunk of a snapshot of `text` that starts at `at`, which it moves past the chunk. A
    // chunk never ends inside a surrogate pair, so that each is valid UTF-16 on its own.
    static QByteArray snapshotChunk(const Text &text, qsizetype &at);
    static QByteArray snapshotEnd(qsizetype size);
    // One flush: the stretches of `text` that changed, each read from it.
    static QByteArray edits(const Text &text, const std::vector<EditTracker::Range> &ranges);
    static QByteArray saved(const JournalRecords::SavedFile &saved);
    static QByteArray sealed();

private:
    const ProcessIdentity m_owner;
    DocumentOrigin m_origin;
    qint64 m_createdMs = 0;
};
