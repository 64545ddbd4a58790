// SPDX-License-Identifier: GPL-3.0-or-later
#include "recovery/journalencoder.h"

#include <QDateTime>

#include <algorithm>

using namespace JournalRecords;

namespace {

// Builds the journal's records as bytes and leaves writing them to the caller. Each payload is
// framed with its type by appendRecord(). begin() comes before start(), which puts the origin and
// creation time stored there into the header. A snapshot is a start record, chunks that advance
// the caller's position through the text, and an end record.
QByteArray record(Type type, QByteArrayView payload)
{
    QByteArray out;
    appendRecord(out, type, payload);
    return out;
}

QByteArray sizeRecord(Type type, qsizetype size)
{
    PayloadWriter w;
    w.number(std::uint64_t(size));
    return record(type, w.result());
}

} // namespace

void JournalEncoder::begin(const DocumentOrigin &origin)
{
    m_origin = origin;
    // Taken once here, so that every later start() repeats the same creation time.
    m_createdMs = QDateTime::currentMSecsSinceEpoch();
}

QByteArray JournalEncoder::start() const
{
    JournalHeader header;
    header.ownerPid = m_owner.pid;
    header.ownerStartTime = m_owner.startTime;
    header.createdMs = m_createdMs;
    header.origin = m_origin;
    QByteArray out = preamble();
    appendRecord(out, Type::Header, headerPayload(header));
    return out;
}

QByteArray JournalEncoder::owner() const
{
    return record(Type::Owner, ownerPayload(m_owner.pid, m_owner.startTime));
}

QByteArray JournalEncoder::fileBase(qsizetype units)
{
    return record(Type::FileBase, fileBasePayload(units));
}

QByteArray JournalEncoder::snapshotStart(qsizetype size)
{
    return sizeRecord(Type::SnapshotStart, size);
}

QByteArray JournalEncoder::snapshotChunk(const Text &text, qsizetype &at)
{
    qsizetype length = std::min(ChunkUnits, text.size() - at);
    // Leaves a high surrogate at the cut to the next chunk. The length > 1 test keeps a chunk from
    // shrinking to nothing, which would stall a caller looping on `at`.
    if (at + length < text.size() && length > 1 && QChar::isHighSurrogate(text.at(at + length - 1)))
        --length;
    PayloadWriter chunk;
    chunk.text(text.mid(at, length));
    QByteArray out = record(Type::SnapshotChunk, chunk.result());
    at += length;
    return out;
}

QByteArray JournalEncoder::snapshotEnd(qsizetype size)
{
    return sizeRecord(Type::SnapshotEnd, size);
}

QByteArray JournalEncoder::edits(const Text &text, const std::vector<EditTracker::Range> &ranges)
{
    PayloadWriter payload;
    payload.number(std::uint64_t(text.size()));
    payload.number(ranges.size());
    for (const EditTracker::Range &range : ranges) {
        payload.number(std::uint64_t(range.position));
        payload.number(std::uint64_t(range.removed));
        // Positions refer to the current text, so the ranges must describe exactly this `text`. A
        // range {4, 2, 3} writes 4, 2 and then the three units at 4 to 6.
        payload.text(text.mid(range.position, range.length));
    }
    return record(Type::Edits, payload.result());
}

QByteArray JournalEncoder::saved(const SavedFile &saved)
{
    return record(Type::Saved, savedPayload(saved));
}

QByteArray JournalEncoder::sealed()
{
    // The type alone carries the meaning; the payload is empty.
    return record(Type::Sealed, {});
}
