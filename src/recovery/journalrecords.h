// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/text.h"
#include "recovery/journalheader.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <cstdint>

// The journal's file format. A file is a preamble (eight bytes of magic and a 32-bit format
// version) and then records, each framed as
//     type (1 byte) | payload length (4 bytes) | payload | CRC-32 of everything before (4 bytes)
// with integers little-endian and numbers inside payloads as LEB128 varints. A reader takes every
// record whose frame and checksum hold, and stops at the first that does not.
//
// Records: one Header; then the base the edits start from, which is either a snapshot
// (SnapshotStart, SnapshotChunk..., SnapshotEnd) that becomes the base text once its end record
// arrives, or a FileBase: the text of the document's file, as long as the file still holds the
// bytes the header's identity names; then Edits records, each one flush's changes applied in
// order, so a flush is kept whole or not at all. An Owner record says that a later run took the
// journal over; a Sealed record, that a journal written beside another one (a fresh copy, to
// replace it) holds everything the other held; a Saved record, that the text was being saved to
// a file, which then holds bytes of that size and checksum: a start that finds the file so knows
// the save was done, and the journal of no use.
//
// Version 1 had no file bases: its header held a SHA-256 of the file instead of an identity.
namespace JournalRecords {

inline constexpr char Magic[8] = {'T', 'A', 'R', 'V', 'I', 'K', 'J', 0x1A};
inline constexpr std::uint32_t Version = 2;
inline constexpr qsizetype PreambleSize = 12;
inline constexpr qsizetype FrameSize = 9;
// Far above anything written (snapshot chunks are about a mebibyte); a length beyond it is damage.
inline constexpr std::uint32_t MaxPayload = 1u << 30;
// Units of text per snapshot chunk.
inline constexpr qsizetype ChunkUnits = qsizetype(1) << 20;

enum class Type : std::uint8_t {
    Header = 'H',
    SnapshotStart = 'S',
    SnapshotChunk = 'C',
    SnapshotEnd = 'E',
    Edits = 'D',
    FileBase = 'F',
    Owner = 'O',
    Sealed = 'Z',
    Saved = 'V',
};

QByteArray preamble(std::uint32_t version = Version);
void appendRecord(QByteArray &out, Type type, QByteArrayView payload);

// Builds a record's payload.
class PayloadWriter {
public:
    void byte(std::uint8_t value) { m_bytes.append(char(value)); }
    void number(std::uint64_t value);
    void bytes(QByteArrayView value);
    void string(QStringView value) { bytes(value.toUtf8()); }
    // Text as UTF-8 where that keeps it exactly, else as raw UTF-16 (a lone surrogate).
    void text(QStringView value);
    const QByteArray &result() const { return m_bytes; }

private:
    QByteArray m_bytes;
};

// Reads a payload; once anything does not fit, ok() is false and every read gives zero.
class PayloadReader {
public:
    explicit PayloadReader(QByteArrayView payload) : m_data(payload) {}
    std::uint8_t byte();
    std::uint64_t number();
    QByteArrayView bytes();
    QString string() { return QString::fromUtf8(bytes()); }
    QString text();
    // Appends what text() would give to `out`, decoded in place, since a snapshot is as large as
    // the document; false, appending nothing, when it does not fit or would take `out` past
    // `limit` units.
    bool appendText(Text::Builder &out, qsizetype limit);
    bool ok() const { return m_ok; }
    bool atEnd() const { return m_pos == m_data.size(); }

private:
    bool fail()
    {
        m_ok = false;
        return false;
    }
    QByteArrayView m_data;
    qsizetype m_pos = 0;
    bool m_ok = true;
};

QByteArray headerPayload(const JournalHeader &header);
// Fields are only ever added at a payload's end, and a reader ignores what it does not know.
bool parseHeader(QByteArrayView payload, JournalHeader *header, std::uint32_t version = Version);
QByteArray ownerPayload(qint64 pid, quint64 startTime);
QByteArray fileBasePayload(qsizetype units);
// The file a save writes the text to, and the size and checksum (FileChecksum) it then has.
struct SavedFile {
    QString path;
    qint64 size = 0;
    quint64 checksum = 0;
    friend bool operator==(const SavedFile &, const SavedFile &) = default;
};
QByteArray savedPayload(const SavedFile &saved);
bool parseSaved(QByteArrayView payload, SavedFile *saved);

// One change of a flush: `removed` units at `position` replaced by `inserted`, with positions in
// the text as the earlier changes of the same flush left it.
struct Edit {
    qsizetype position = 0;
    qsizetype removed = 0;
    QString inserted;
    friend bool operator==(const Edit &, const Edit &) = default;
};

} // namespace JournalRecords
