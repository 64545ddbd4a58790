// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "documents/fileidentity.h"
#include "documents/localfilename.h"
#include "recovery/journalrecords.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QRandomGenerator>
#include <QString>

#include <fcntl.h>
#include <unistd.h>

// Journals built record by record, as the writer lays them out, so that a test can cut or spoil
// any one of them.
struct BuiltJournal {
    QByteArray bytes;
    // Where each record starts: [0] the header, [1] the snapshot start, then the chunks, the
    // snapshot end, and one per flush (for a journal of a file: [1] the file base, then one per
    // flush).
    QList<qsizetype> records;
    // The text after the last flush.
    QString text;
};

inline QString applyEdits(QString text, const QList<JournalRecords::Edit> &edits)
{
    for (const JournalRecords::Edit &e : edits)
        text.replace(e.position, e.removed, e.inserted);
    return text;
}

inline QByteArray editsPayload(qsizetype resultSize, const QList<JournalRecords::Edit> &edits)
{
    JournalRecords::PayloadWriter w;
    w.number(std::uint64_t(resultSize));
    w.number(std::uint64_t(edits.size()));
    for (const JournalRecords::Edit &e : edits) {
        w.number(std::uint64_t(e.position));
        w.number(std::uint64_t(e.removed));
        w.text(e.inserted);
    }
    return w.result();
}

// The header as the first format wrote it: the file's size and time and a SHA-256 of it, where
// the later one has an identity.
inline QByteArray firstFormatHeader(const JournalHeader &header)
{
    JournalRecords::PayloadWriter w;
    w.number(std::uint64_t(header.ownerPid));
    w.number(header.ownerStartTime);
    w.number(std::uint64_t(header.createdMs));
    w.string(header.origin.name);
    w.string(header.origin.path);
    w.byte(header.origin.file.known ? 1 : 0);
    w.number(std::uint64_t(header.origin.file.size));
    w.number(std::uint64_t(header.origin.file.modifiedNs));
    w.bytes(QByteArray(32, 'f'));
    const TextFormat &f = header.origin.format;
    w.byte(std::uint8_t(f.encoding));
    w.byte(f.byteOrderMark ? 1 : 0);
    w.byte(std::uint8_t(f.lineBreak));
    w.byte(f.finalBreak ? 1 : 0);
    w.bytes({});
    return w.result();
}

inline BuiltJournal buildJournal(const JournalHeader &header, const QString &base,
                                 const QList<QList<JournalRecords::Edit>> &flushes,
                                 std::uint32_t version = JournalRecords::Version,
                                 bool sealed = false)
{
    using namespace JournalRecords;
    BuiltJournal j;
    j.bytes = preamble(version);
    const auto record = [&j](Type type, const QByteArray &payload) {
        j.records << j.bytes.size();
        appendRecord(j.bytes, type, payload);
    };
    record(Type::Header, version == 1 ? firstFormatHeader(header) : headerPayload(header));
    PayloadWriter start;
    start.number(std::uint64_t(base.size()));
    record(Type::SnapshotStart, start.result());
    for (qsizetype at = 0; at < base.size(); at += ChunkUnits) {
        PayloadWriter chunk;
        chunk.text(QStringView(base).mid(at, ChunkUnits));
        record(Type::SnapshotChunk, chunk.result());
    }
    record(Type::SnapshotEnd, start.result());
    j.text = base;
    if (sealed)
        record(Type::Sealed, {});
    for (const QList<Edit> &edits : flushes) {
        for (const Edit &e : edits)
            j.text.replace(e.position, e.removed, e.inserted);
        record(Type::Edits, editsPayload(j.text.size(), edits));
    }
    return j;
}

// A journal whose edits start from its document's file, whose text is `base`.
inline BuiltJournal buildFileJournal(const JournalHeader &header, const QString &base,
                                     const QList<QList<JournalRecords::Edit>> &flushes)
{
    using namespace JournalRecords;
    BuiltJournal j;
    j.bytes = preamble();
    const auto record = [&j](Type type, const QByteArray &payload) {
        j.records << j.bytes.size();
        appendRecord(j.bytes, type, payload);
    };
    record(Type::Header, headerPayload(header));
    record(Type::FileBase, fileBasePayload(base.size()));
    j.text = base;
    for (const QList<Edit> &edits : flushes) {
        for (const Edit &e : edits)
            j.text.replace(e.position, e.removed, e.inserted);
        record(Type::Edits, editsPayload(j.text.size(), edits));
    }
    return j;
}

// A file's identity as a read of it gives it: with the checksum of its bytes.
inline FileIdentity identityOf(const QString &path)
{
    FileIdentity identity = FileIdentity::ofPath(path);
    const int fd = ::open(LocalFileName::encode(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        identity.checksumKnown = FileChecksum::ofDescriptor(fd, &identity.checksum);
        ::close(fd);
    }
    return identity;
}

// A header of a run that is not running: no process has so large an id.
inline JournalHeader endedRunHeader(const QString &name = QStringLiteral("Untitled"))
{
    JournalHeader h;
    h.ownerPid = 999999999;
    h.ownerStartTime = 42;
    h.createdMs = 1700000000000;
    h.origin.name = name;
    return h;
}

inline QString endedRunFileName(int n = 0)
{
    return QStringLiteral("999999999-42-%1.journal").arg(n, 8, 16, QLatin1Char('0'));
}

// Edits of a typing session: mostly runs of characters, some deletions and pastes, anywhere.
inline QList<JournalRecords::Edit> randomEdits(QRandomGenerator &random, qsizetype size, int count)
{
    QList<JournalRecords::Edit> edits;
    for (int i = 0; i < count; ++i) {
        JournalRecords::Edit e;
        e.position = qsizetype(random.bounded(quint32(size + 1)));
        if (random.bounded(4) == 0)
            e.removed =
                qsizetype(random.bounded(quint32(std::min<qsizetype>(size - e.position, 20) + 1)));
        const int length = random.bounded(4) == 0 ? random.bounded(30) : 1;
        for (int k = 0; k < length; ++k)
            e.inserted.append(
                QChar(char16_t(random.bounded(3) == 0 ? u'\n' : u'a' + random.bounded(26))));
        size += e.inserted.size() - e.removed;
        edits << e;
    }
    return edits;
}
