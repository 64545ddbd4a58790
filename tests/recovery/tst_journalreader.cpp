// SPDX-License-Identifier: GPL-3.0-or-later
#include "journaltestsupport.h"
#include "recovery/journalfolder.h"
#include "recovery/journalreader.h"
#include "recovery/journalreplay.h"
#include "recovery/journalwriter.h"
#include "support/testenvironment.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <QtEndian>

using namespace JournalRecords;
using Status = JournalContents::Status;

// Checks the journal's format from both ends. Some tests let JournalWriter write a file and then
// read it back or compare it byte by byte; others build the bytes in memory with buildJournal(),
// spoil them where needed and look at what readJournal() makes of them. Two also drive
// JournalReplay directly, which puts edits onto a base text.
class TestJournalReader : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { prepareTestEnvironment(); }

    void writtenTextReadsBackExactly_data();
    void writtenTextReadsBackExactly();
    void writerLaysRecordsOutAsTheFormatSays_data();
    void writerLaysRecordsOutAsTheFormatSays();
    void damagedJournalGivesWhatIsIntact_data();
    void damagedJournalGivesWhatIsIntact();
    void largeSnapshotReadOnThreads_data();
    void largeSnapshotReadOnThreads();
    void tenThousandEditsReplayExactly();
    void replayMatchesPlainEditing_data();
    void replayMatchesPlainEditing();
    void journalOfAFileReadsOntoItsText_data();
    void journalOfAFileReadsOntoItsText();
    void firstFormatStillReads();
    void ownerAndSealRecords();
    void limitIsOnTheTextNotTheBytes_data();
    void limitIsOnTheTextNotTheBytes();
};

Q_DECLARE_METATYPE(JournalRecords::Edit)
Q_DECLARE_METATYPE(QList<JournalRecords::Edit>)

namespace {

// How a journal begins, for the writer.
enum class Begin { CopyOfText, File, Empty, TakenOverInPlace, TakenOverAsCopy, CopiedBeside };

// A record complete with its frame, on its own, so that an expected journal can be put together by
// adding records up in order.
QByteArray recordBytes(Type type, const QByteArray &payload)
{
    QByteArray out;
    appendRecord(out, type, payload);
    return out;
}

// The payload that the records before and after a snapshot's chunks have in common: the text's
// length in UTF-16 units as one number.
QByteArray sizePayload(qsizetype size)
{
    PayloadWriter w;
    w.number(std::uint64_t(size));
    return w.result();
}

QByteArray chunkPayload(const QString &text)
{
    PayloadWriter w;
    w.text(text);
    return w.result();
}

} // namespace

void TestJournalReader::writtenTextReadsBackExactly_data()
{
    QTest::addColumn<QString>("text");
    // In order along the text, each at its place in the text the earlier ones left, as the
    // tracker hands them over.
    QTest::addColumn<QList<Edit>>("edits");

    const QString emoji = QStringLiteral("\U0001F600");
    QTest::newRow("empty") << QString() << QList<Edit>{{0, 0, QStringLiteral("typed")}};
    // The second position counts in the text after the first edit. "> first line" has "line" at 8,
    // so replacing 4 units there gives "> first row"; in the original text it would have been at
    // 6.
    QTest::newRow("plain") << QStringLiteral("first line\nsecond line\n")
                           << QList<Edit>{{0, 0, QStringLiteral("> ")},
                                          {8, 4, QStringLiteral("row")}};
    // The literal holds a zero character, which QStringLiteral keeps as part of the string; a
    // reader or writer that stopped at a terminator would lose the rest. The edit puts a surrogate
    // pair in the place of the one unit "f".
    QTest::newRow("non-ASCII and odd characters")
        << QStringLiteral("caf\u00e9 \u4e2d\u6587 \ufeff\u0000\uffff\u2028\r") + emoji
        << QList<Edit>{{2, 1, emoji}};
    QTest::newRow("byte-order mark first")
        << QStringLiteral("\ufeffmarked\n") << QList<Edit>{{1, 0, QStringLiteral("\ufeff")}};
    // After the edit the units are D800, DBFF, "a" and DC00, with no valid pair among them. Such
    // text has no proper UTF-8 form, yet it must come back unit for unit.
    QTest::newRow("lone surrogates") << QString(QChar(0xD800)) + "a" + QChar(0xDC00)
                                     << QList<Edit>{{1, 0, QString(QChar(0xDBFF))}};
    // Long enough for several snapshot chunks, with a surrogate pair across the first boundary.
    QString large(ChunkUnits - 1, QLatin1Char('x'));
    large += emoji + QString(ChunkUnits + 12345, QLatin1Char('\n'));
    // The first edit replaces the pair on the boundary, two units, by one, so the text is one unit
    // shorter. The second position, large.size() - 11, is then 10 units before the end, and the
    // edit removes exactly the tail.
    QTest::newRow("several chunks") << large
                                    << QList<Edit>{{ChunkUnits - 1, 2, QStringLiteral("y")},
                                                   {large.size() - 11, 10, QString()}};
}

// Through the writer thread and back: the base, then one flush of edits.
void TestJournalReader::writtenTextReadsBackExactly()
{
    QFETCH(QString, text);
    QFETCH(QList<Edit>, edits);
    QTemporaryDir dir;
    std::shared_ptr<JournalFolder> folder = JournalFolder::open(dir.path(), false);
    QVERIFY(folder);

    DocumentOrigin origin;
    // The values differ from one another in kind and include non-ASCII letters and an ampersand in
    // the name, so that the comparison of the whole origin below would show a field lost or mixed
    // up on the way.
    origin.name = QStringLiteral("/tmp/r\u00e9sum\u00e9 & co.txt");
    origin.format.encoding = TextFormat::Encoding::Windows1252;
    origin.format.lineBreak = TextFormat::Break::CrLf;
    origin.format.finalBreak = false;
    const ProcessIdentity owner{4321, 98765};
    {
        // The writer lives in this block alone, so it is destroyed before the file is opened for
        // reading.
        JournalWriter writer(folder, QStringLiteral("run.journal"), owner);
        JournalWriter::Batch base;
        base.start = JournalWriter::Batch::Start::Text;
        base.text = Text(text);
        base.origin = origin;
        writer.submit(base);

        // The edits as the tracker would hand them: stretches of the new text.
        QString edited = text;
        JournalWriter::Batch flush;
        // A range carries a position, a count of removed units and the length of what was
        // inserted; the inserted characters are looked up in flush.text. That works for several
        // edits because they run in order along the text, so a later one does not shift the
        // stretch of an earlier one.
        for (const Edit &e : edits) {
            edited.replace(e.position, e.removed, e.inserted);
            flush.ranges.push_back({e.position, e.removed, e.inserted.size()});
        }
        flush.text = Text(edited);
        writer.submit(flush);
        // Both batches must be on disk by here; a writer that gets stuck fails the test after 30
        // seconds.
        QVERIFY(writer.waitIdle(std::chrono::seconds(30)));
        text = edited;
    }
    QFile file(folder->filePath(QStringLiteral("run.journal")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const JournalContents read = readJournal(file.readAll());
    QCOMPARE(read.status, Status::Ok);
    QVERIFY(!read.damaged);
    QCOMPARE(read.header.ownerPid, owner.pid);
    QCOMPARE(read.header.ownerStartTime, owner.startTime);
    QCOMPARE(read.header.origin, origin);
    QCOMPARE(read.text.size(), text.size());
    QVERIFY(read.text.contentEquals(text));
    // A journal holds the user's text, so neither the group nor others may read it.
    QCOMPARE(int(file.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther)), 0);
}

void TestJournalReader::writerLaysRecordsOutAsTheFormatSays_data()
{
    QTest::addColumn<int>("begin");
    QTest::addColumn<QString>("base");
    QTest::addColumn<Edit>("edit"); // one flush after the journal began

    const Edit typed{4, 1, QStringLiteral("\u00e9\U0001F600d")};
    QTest::newRow("a copy of the text")
        << int(Begin::CopyOfText) << QStringLiteral("one\ntwo\n") << typed;
    QTest::newRow("the document's file")
        << int(Begin::File) << QStringLiteral("one\ntwo\n") << typed;
    QTest::newRow("an empty text")
        << int(Begin::Empty) << QString() << Edit{0, 0, QStringLiteral("new")};
    QTest::newRow("an ended run's, taken over in place")
        << int(Begin::TakenOverInPlace) << QStringLiteral("one\ntwo\n") << typed;
    QTest::newRow("an ended run's, copied into a journal of this run")
        << int(Begin::TakenOverAsCopy) << QStringLiteral("one\ntwo\n") << typed;
    // The flush asks for a copy of the text in the background, which then replaces the journal.
    QTest::newRow("a copy written beside the journal")
        << int(Begin::CopiedBeside) << QStringLiteral("one\ntwo\n") << typed;
}

// The bytes on disk are the format's, record by record, as a journal of an earlier build holds
// them: a start reads journals that runs of other builds left.
void TestJournalReader::writerLaysRecordsOutAsTheFormatSays()
{
    QFETCH(int, begin);
    QFETCH(QString, base);
    QFETCH(Edit, edit);
    QTemporaryDir dir;
    std::shared_ptr<JournalFolder> folder = JournalFolder::open(dir.path(), false);
    QVERIFY(folder);
    const QString name = QStringLiteral("run.journal");
    const ProcessIdentity owner{4321, 98765};
    const QString documentPath = dir.filePath(QStringLiteral("doc.txt"));
    QFile document(documentPath);
    QVERIFY(document.open(QIODevice::WriteOnly) && document.write(base.toUtf8()) >= 0);
    document.close();

    DocumentOrigin origin;
    origin.name = documentPath;
    origin.path = documentPath;
    // Taken once the document is written and closed, so that it describes the file in its final
    // state.
    origin.file = identityOf(documentPath);
    origin.format.lineBreak = TextFormat::Break::CrLf;
    const BuiltJournal ended = buildJournal(endedRunHeader(documentPath), base, {});
    const SavedFile saved{documentPath, 77, 0x1234567890abcdefu};
    const QString edited = applyEdits(base, {edit});
    {
        JournalWriter writer(folder, name, owner);
        JournalWriter::Batch first;
        // Filled in for all beginnings, but submitted just for those that set a start below. The
        // two that take over an ended journal leave it at None and call adopt() instead, and their
        // text comes from that journal.
        first.origin = origin;
        first.text = Text(base);
        switch (Begin(begin)) {
        case Begin::CopyOfText:
        case Begin::CopiedBeside:
            first.start = JournalWriter::Batch::Start::Text;
            break;
        case Begin::File:
            // The journal then refers to the document's file by its length and holds no copy of
            // the text.
            first.start = JournalWriter::Batch::Start::File;
            first.baseUnits = base.size();
            break;
        case Begin::Empty:
            first.start = JournalWriter::Batch::Start::Empty;
            break;
        case Begin::TakenOverInPlace:
        case Begin::TakenOverAsCopy: {
            QFile old(folder->filePath(QStringLiteral("ended.journal")));
            QVERIFY(old.open(QIODevice::WriteOnly) && old.write(ended.bytes) == ended.bytes.size());
            old.close();
            // Private, as a journal is; one that others may read is not taken.
            QVERIFY(old.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
            JournalAdoption adoption;
            adoption.fileName = QStringLiteral("ended.journal");
            adoption.inPlace = Begin(begin) == Begin::TakenOverInPlace;
            // records[0] is the header, so records[1] is where the content begins. A copy into a
            // new journal takes the bytes from here to intactEnd and puts them behind a header of
            // its own.
            adoption.recordsStart = ended.records[1];
            adoption.intactEnd = ended.bytes.size();
            adoption.origin = origin;
            writer.adopt(adoption);
            break;
        }
        }
        if (first.start != JournalWriter::Batch::Start::None)
            writer.submit(first);
        JournalWriter::Batch flush;
        flush.text = Text(edited);
        // Just the edit's lengths go into the range; the writer must find the four inserted units
        // in the edited text at position 4.
        flush.ranges.push_back({edit.position, edit.removed, edit.inserted.size()});
        flush.fullCopy = Begin(begin) == Begin::CopiedBeside;
        writer.submit(flush);
        // The copy has to be finished before the save is marked, so that the Saved record comes
        // behind the copy's records, where the expected bytes have it.
        QVERIFY(writer.waitForCopy(std::chrono::seconds(30)));
        writer.markSaved(saved, std::chrono::seconds(30));
        QVERIFY(writer.waitIdle(std::chrono::seconds(30)));
    }
    QFile file(folder->filePath(name));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();

    // The header as this run writes it; only the time it was made is not known beforehand.
    JournalHeader header;
    header.ownerPid = owner.pid;
    header.ownerStartTime = owner.startTime;
    // Read back from the journal under test, since the time cannot be foretold. The rest of the
    // header is set from known values, so it is still compared in full.
    header.createdMs = readJournal(bytes).header.createdMs;
    header.origin = origin;
    const QByteArray start = preamble() + recordBytes(Type::Header, headerPayload(header));
    const QByteArray owned = recordBytes(Type::Owner, ownerPayload(owner.pid, owner.startTime));
    const QByteArray sealed = recordBytes(Type::Sealed, {});
    QByteArray expected;
    switch (Begin(begin)) {
    // The length stands before and after the chunks. This base fits into one chunk, and the seal
    // closes the beginning; the edit follows it.
    case Begin::CopyOfText:
        expected = start + recordBytes(Type::SnapshotStart, sizePayload(base.size())) +
                   recordBytes(Type::SnapshotChunk, chunkPayload(base)) +
                   recordBytes(Type::SnapshotEnd, sizePayload(base.size())) + sealed;
        break;
    // No text here, just the file's length. The Edits record without edits carries the base's size
    // as the size of the text at this point.
    case Begin::File:
        expected = start + recordBytes(Type::FileBase, fileBasePayload(base.size())) +
                   recordBytes(Type::Edits, editsPayload(base.size(), {})) + sealed;
        break;
    // An empty text has a start and an end but no chunk between them.
    case Begin::Empty:
        expected = start + recordBytes(Type::SnapshotStart, sizePayload(0)) +
                   recordBytes(Type::SnapshotEnd, sizePayload(0)) +
                   recordBytes(Type::Edits, editsPayload(0, {})) + sealed;
        break;
    // The ended run's bytes stay untouched, its header included, so the new owner is told by a
    // record appended at the end. No seal is added in this case.
    case Begin::TakenOverInPlace:
        expected = ended.bytes + owned;
        break;
    // A header of this run, then the old records byte for byte from behind their own header, then
    // the owner and the seal.
    case Begin::TakenOverAsCopy:
        expected = start + ended.bytes.sliced(ended.records[1]) + owned + sealed;
        break;
    // The snapshot is of the edited text, so the flush that asked for it is already contained, and
    // the sizes are those after the edit.
    case Begin::CopiedBeside:
        expected = start + recordBytes(Type::SnapshotStart, sizePayload(edited.size())) +
                   recordBytes(Type::SnapshotChunk, chunkPayload(edited)) +
                   recordBytes(Type::SnapshotEnd, sizePayload(edited.size())) + sealed;
        break;
    }
    // An Edits record behind the copy would put the edit in a second time.
    if (Begin(begin) != Begin::CopiedBeside)
        expected += recordBytes(Type::Edits, editsPayload(edited.size(), {edit}));
    expected += recordBytes(Type::Saved, savedPayload(saved));
    // Compared as spaced hexadecimal digits, so that a failure prints readable bytes even where
    // the records hold zeros.
    QCOMPARE(bytes.toHex(' '), expected.toHex(' '));
    // A journal of a file does not give its text without the file's text to put the edits on, and
    // none is handed over here.
    if (Begin(begin) != Begin::File)
        QVERIFY(readJournal(bytes).text.contentEquals(edited));
}

void TestJournalReader::damagedJournalGivesWhatIsIntact_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("textIndex"); // which of the journal's texts comes back
    QTest::addColumn<bool>("damaged");

    // Each flush adds a word behind the one before, so the texts are "base", "one base", "one two
    // base" and "one two three base". The textIndex column is therefore the number of flushes that
    // survive.
    const QList<QList<Edit>> flushes = {{{0, 0, QStringLiteral("one ")}},
                                        {{4, 0, QStringLiteral("two ")}},
                                        {{8, 0, QStringLiteral("three ")}}};
    const BuiltJournal j = buildJournal(endedRunHeader(), QStringLiteral("base"), flushes);
    const qsizetype header = j.records[0];
    // The last two records are the second and the third flush. Damage to the second has an intact
    // record after it, damage to the third has none, and that is what decides whether damage is
    // reported.
    const qsizetype second = j.records[j.records.size() - 2];
    const qsizetype last = j.records.last();
    const auto withByte = [&j](qsizetype at, char value) {
        QByteArray b = j.bytes;
        b[at] = value;
        return b;
    };
    // The length follows the record's type byte, in four bytes with the lowest first. Nothing else
    // is changed, so the checksum and the payload remain those of the true length.
    const auto withLength = [&j](qsizetype record, std::uint32_t length) {
        QByteArray b = j.bytes;
        qToLittleEndian(length, b.data() + record + 1);
        return b;
    };
    const int ok = int(Status::Ok);
    const int none = int(Status::NotAJournal);

    QTest::newRow("intact") << j.bytes << ok << 3 << false;
    QTest::newRow("zero-length file") << QByteArray() << none << -1 << false;
    QTest::newRow("truncated preamble") << j.bytes.left(7) << none << -1 << false;
    QTest::newRow("truncated header") << j.bytes.left(header + 10) << none << -1 << false;
    QTest::newRow("spoilt header") << withByte(header + 12, 'X') << none << -1 << false;
    QTest::newRow("not a journal") << QByteArray("#!/bin/sh\nrm -rf ~\n") << none << -1 << false;
    // A higher version is told apart from a file that is no journal, and no text is given from it.
    QTest::newRow("newer version")
        << buildJournal(endedRunHeader(), "base", flushes, Version + 1).bytes
        << int(Status::NewerVersion) << -1 << false;
    QTest::newRow("torn snapshot")
        << j.bytes.left(j.records[2] + 6) << int(Status::NoText) << -1 << false;
    // A kill in the middle of the last write: silently dropped.
    QTest::newRow("torn last record") << j.bytes.left(last + 12) << ok << 2 << false;
    QTest::newRow("torn last frame") << j.bytes.left(last + 3) << ok << 2 << false;
    // The file's last byte belongs to the third flush's checksum. With nothing intact behind it
    // this looks like a write that was cut off, so two flushes remain and no damage is told.
    QTest::newRow("wrong checksum of the last record")
        << withByte(j.bytes.size() - 1, char(j.bytes.back() ^ 0x01)) << ok << 2 << false;
    QTest::newRow("trailing garbage")
        << j.bytes + QByteArray("\x13\x37garbage", 9) << ok << 3 << false;
    // Damage with intact records after it: what comes before is kept, and it is reported.
    QTest::newRow("flipped byte in a middle record")
        << withByte(second + 8, char(j.bytes[second + 8] ^ 0x20)) << ok << 1 << true;
    // The records lie end to end, so the byte before the last record is the final one of the
    // second flush's checksum.
    QTest::newRow("wrong checksum of a middle record")
        << withByte(last - 1, char(j.bytes[last - 1] ^ 0xFF)) << ok << 1 << true;
    // A length that points past the end would also fit a torn last write. It counts as damage
    // because the third flush still follows intact.
    QTest::newRow("huge length field") << withLength(second, 0xFFFFFFF0u) << ok << 1 << true;
    QTest::newRow("length beyond the end") << withLength(second, 1u << 20) << ok << 1 << true;
    // This record is well formed and its checksum is right; what refuses it is the position 90 in
    // a text of 12 units. The two flushes before it stay, and the third, behind it, is not
    // applied.
    QTest::newRow("edit outside the text") << [&] {
        QByteArray b = j.bytes.left(last);
        appendRecord(b, Type::Edits, editsPayload(99, {{90, 1, QStringLiteral("x")}}));
        return b + j.bytes.mid(last);
    }() << ok << 2 << true;
    // The header is followed at once by an edit. With no base there is nothing to put it on, so no
    // text comes back.
    QTest::newRow("edits before any snapshot") << [&] {
        QByteArray b = j.bytes.left(j.records[1]);
        appendRecord(b, Type::Edits, editsPayload(1, {{0, 0, QStringLiteral("x")}}));
        return b;
    }() << int(Status::NoText) << -1 << true;
}

void TestJournalReader::damagedJournalGivesWhatIsIntact()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, status);
    QFETCH(int, textIndex);
    QFETCH(bool, damaged);
    const QStringList texts = {QStringLiteral("base"), QStringLiteral("one base"),
                               QStringLiteral("one two base"),
                               QStringLiteral("one two three base")};

    const JournalContents read = readJournal(bytes);
    QCOMPARE(int(read.status), status);
    QCOMPARE(read.damaged, damaged);
    // Where no text is expected, the header is not compared either, as the file may not have a
    // readable one.
    if (textIndex >= 0) {
        QCOMPARE(read.text.toString(), texts[textIndex]);
        QCOMPARE(read.header, endedRunHeader());
    }
}

// A base of many chunks is checked and decoded on several threads; what comes back, and what
// damage does, is the same as reading it chunk by chunk.
void TestJournalReader::largeSnapshotReadOnThreads_data()
{
    QTest::addColumn<int>("damagedChunk"); // -1: none; else the chunk whose body is spoilt
    QTest::addColumn<bool>("cutInChunk");  // the file ends inside that chunk instead

    QTest::newRow("intact") << -1 << false;
    QTest::newRow("first chunk spoilt") << 0 << false;
    QTest::newRow("middle chunk spoilt") << 3 << false;
    QTest::newRow("last chunk spoilt") << 5 << false;
    QTest::newRow("cut inside a middle chunk") << 2 << true;
    QTest::newRow("cut inside the first chunk") << 0 << true;
}

void TestJournalReader::largeSnapshotReadOnThreads()
{
    QFETCH(int, damagedChunk);
    QFETCH(bool, cutInChunk);
    const QString emoji = QStringLiteral("\U0001F600");
    QString base;
    for (int i = 0; i < 6; ++i) {
        // Each chunk holds other text, and a surrogate pair straddles every boundary.
        base += QString(ChunkUnits - 1 - (i == 0 ? 0 : 1), QChar(u'a' + i)) + emoji;
    }
    base += QStringLiteral("tail");
    const BuiltJournal j =
        buildJournal(endedRunHeader(), base, {{{3, 1, QStringLiteral("edited")}}});
    QByteArray bytes = j.bytes;
    if (damagedChunk >= 0) {
        // The header and the snapshot's start come first, so chunk n is record 2 + n. The offset
        // of 1000 lies well inside the chunk's body, past its frame.
        const qsizetype chunk = j.records[2 + damagedChunk];
        if (cutInChunk)
            bytes.truncate(chunk + 1000);
        else
            bytes[chunk + 1000] = char(bytes[chunk + 1000] ^ 0x01);
    }

    const JournalContents read = readJournal(bytes);
    // With the first chunk cut there is no beginning of the text to give, unlike a cut in a later
    // chunk.
    if (cutInChunk && damagedChunk == 0) {
        QCOMPARE(read.status, Status::NoText); // not one whole chunk: nothing to give
        QVERIFY(read.cutShort);
        return;
    }
    QCOMPARE(read.status, Status::Ok);
    if (damagedChunk < 0) {
        QVERIFY(!read.damaged);
        QCOMPARE(read.text.size(), j.text.size());
        QVERIFY(read.text.contentEquals(j.text));
        return;
    }
    // Chunks are cut by units without regard to surrogate pairs, so a chunk's place in the text is
    // a plain multiple.
    const qsizetype start = damagedChunk * ChunkUnits;
    QString expected = base;
    if (cutInChunk) {
        // Cut short: every whole chunk before the cut is the text's beginning; the rest, and
        // the edits after, went with the last write.
        QVERIFY(read.cutShort);
        QVERIFY(read.partialBase);
        QVERIFY(!read.damaged);
        expected = base.left(start);
    } else {
        // Spoilt: the other chunks and the edits are intact, the spoilt one's characters U+FFFD.
        QVERIFY(read.damaged);
        QVERIFY(!read.partialBase);
        // The last chunk may be shorter than the others, so the stretch ends with the text at the
        // latest.
        const qsizetype length = std::min(ChunkUnits, base.size() - start);
        // The replacement is as long as what it replaces; otherwise the positions of later edits
        // would be off. The edit is applied after it, so with the first chunk spoilt "edited"
        // stands among the U+FFFD characters.
        expected.replace(start, length, QString(length, QChar(0xFFFD)));
        expected.replace(3, 1, QStringLiteral("edited"));
    }
    QCOMPARE(read.text.size(), expected.size());
    QVERIFY(read.text.contentEquals(Text(expected)));
}

void TestJournalReader::tenThousandEditsReplayExactly()
{
    // A fixed seed, so that a failure comes back with the same edits.
    QRandomGenerator random(20240601);
    QString base;
    for (int i = 0; i < 200000; ++i)
        base.append(QChar(char16_t(i % 61 == 0 ? u'\n' : u'a' + i % 26)));
    // Flushes of one to twenty edits each, ten thousand edits in all.
    QList<QList<Edit>> flushes;
    // randomEdits() needs the text's length at the start of each flush, so the growth and
    // shrinkage of all the edits so far are carried along without building the text.
    qsizetype size = base.size();
    for (int total = 0; total < 10000;) {
        // The last flush is cut to what is missing, which makes the total exactly 10000, the
        // number compared below.
        const int count = std::min(1 + int(random.bounded(20)), 10000 - total);
        flushes << randomEdits(random, size, count);
        for (const Edit &e : std::as_const(flushes.last()))
            size += e.inserted.size() - e.removed;
        total += count;
    }
    const BuiltJournal j = buildJournal(endedRunHeader(), base, flushes);

    const JournalContents read = readJournal(j.bytes);
    QCOMPARE(read.status, Status::Ok);
    QVERIFY(!read.damaged);
    QCOMPARE(read.editCount, 10000);
    QCOMPARE(read.text.size(), j.text.size());
    QVERIFY(read.text.contentEquals(j.text));

    // The replay alone refuses an edit outside the text and changes nothing then.
    JournalReplay replay{Text(QStringLiteral("abc"))};
    // In "abc", removing 2 units at 2 would reach 4, one past the end, and position 4 lies outside
    // even without a removal. Position 3 is the end itself and is allowed. The result "abcd" shows
    // that the refused edits left nothing behind.
    QVERIFY(!replay.apply(2, 2, QStringLiteral("x")));
    QVERIFY(!replay.apply(4, 0, QStringLiteral("x")));
    QVERIFY(replay.apply(3, 0, QStringLiteral("d")));
    QCOMPARE(replay.result().toString(), QStringLiteral("abcd"));
}

void TestJournalReader::replayMatchesPlainEditing_data()
{
    QTest::addColumn<int>("baseSize");
    QTest::addColumn<int>("edits");
    QTest::addColumn<int>("bigRemovals"); // one edit in this many removes a long stretch
    QTest::addColumn<bool>("baseLater");  // the base is given only to result()

    QTest::newRow("typing and small deletions") << 20000 << 3000 << 0 << false;
    QTest::newRow("long removals across many stretches") << 20000 << 3000 << 50 << false;
    QTest::newRow("an empty base") << 0 << 2000 << 40 << false;
    QTest::newRow("the base given last") << 50000 << 4000 << 100 << true;
}

// Edits composed into stretches and then built, against the same edits made to a plain string
// one by one.
void TestJournalReader::replayMatchesPlainEditing()
{
    QFETCH(int, baseSize);
    QFETCH(int, edits);
    QFETCH(int, bigRemovals);
    QFETCH(bool, baseLater);
    // The seed comes from the row's numbers, 23000 for the first row, so each row repeats its own
    // sequence.
    QRandomGenerator random(quint32(baseSize + edits + bigRemovals));
    QString model;
    for (int i = 0; i < baseSize; ++i)
        model.append(QChar(char16_t(i % 53 == 0 ? u'\n' : u'A' + i % 26)));
    const Text base(model);
    // Given just a length, the replay can check positions and compose the edits, and needs the
    // characters no earlier than result(base).
    JournalReplay replay = baseLater ? JournalReplay(base.size()) : JournalReplay(base);
    for (int i = 0; i < edits; ++i) {
        const qsizetype size = model.size();
        JournalRecords::Edit e;
        // bounded() excludes its limit, so the 1 added makes the end of the text a possible
        // position and lets an empty text be edited at 0.
        e.position = qsizetype(random.bounded(quint32(size + 1)));
        // The test for zero comes first, as 0 means no long removals. When it strikes, the removal
        // may reach from the position to the end of the text; the branch below stops at 8 units.
        if (bigRemovals > 0 && random.bounded(bigRemovals) == 0)
            e.removed = qsizetype(random.bounded(quint32(size - e.position + 1)));
        else if (random.bounded(3) == 0)
            e.removed =
                qsizetype(random.bounded(quint32(std::min<qsizetype>(size - e.position, 8) + 1)));
        // One edit in four inserts up to 39 characters, possibly none; the others insert one. An
        // edit may thus change nothing at all and still counts in editCount().
        const int length = random.bounded(4) == 0 ? int(random.bounded(40)) : 1;
        for (int k = 0; k < length; ++k)
            e.inserted.append(QChar(char16_t(u'a' + random.bounded(26))));
        model.replace(e.position, e.removed, e.inserted);
        QVERIFY(replay.apply(e.position, e.removed, e.inserted));
        // Compared after each edit, so that a wrong length is found at the edit that caused it and
        // not at the end.
        QCOMPARE(replay.size(), model.size());
    }
    // One past the end, which is refused; the count checked at the end shows that a refused edit
    // is not counted.
    QVERIFY(!replay.apply(replay.size() + 1, 0, QStringLiteral("x")));
    const Text result = baseLater ? replay.result(base) : replay.result();
    QCOMPARE(result.size(), model.size());
    QVERIFY(result.contentEquals(model));
    QCOMPARE(replay.editCount(), edits);
}

void TestJournalReader::journalOfAFileReadsOntoItsText_data()
{
    QTest::addColumn<QString>("given"); // the file's text handed to the reader
    QTest::addColumn<bool>("build");
    QTest::addColumn<int>("status");

    const QString file = QStringLiteral("the file's own text\nand its second line\n");
    QTest::newRow("its text") << file << true << int(Status::Ok);
    // One character longer than the journal's base. The edits would still fit into it, so it is
    // the length that must refuse it.
    QTest::newRow("another text") << file + "!" << true << int(Status::FileMismatch);
    QTest::newRow("no text") << QString() << true << int(Status::FileMismatch);
    QTest::newRow("only examined") << QString() << false << int(Status::Ok);
}

// The edits of a journal of a file go onto the file's text, and onto no other: a text of another
// length is refused whole. Examined only, it tells its size without any text.
void TestJournalReader::journalOfAFileReadsOntoItsText()
{
    QFETCH(QString, given);
    QFETCH(bool, build);
    QFETCH(int, status);
    const QString file = QStringLiteral("the file's own text\nand its second line\n");
    // The file's text has 40 units. The first edit replaces "the" by "A" and the second inserts
    // six units, so the size told must be 40 - 3 + 1 + 6 = 44, while baseUnits stays at 40.
    const BuiltJournal j =
        buildFileJournal(endedRunHeader(), file,
                         {{{0, 3, QStringLiteral("A")}}, {{6, 0, QStringLiteral("one's ")}}});
    const Text text(given);
    JournalReading how;
    how.buildText = build;
    // An empty given text means that no source is set at all. The function returns a pointer to
    // the local text, which has to outlive the call of readJournal().
    if (!given.isEmpty())
        how.fileText = [&text] { return &text; };
    const JournalContents read = readJournal(j.bytes, how);
    QCOMPARE(int(read.status), status);
    // Checked before the return below: even a refused journal tells that it is based on a file,
    // and how long that file's text was.
    QCOMPARE(read.base, JournalContents::Base::File);
    QCOMPARE(read.baseUnits, file.size());
    if (read.status != Status::Ok)
        return;
    QCOMPARE(read.size, j.text.size());
    QCOMPARE(read.editCount, 2);
    // Without building, the text stays empty although the size and the number of edits are known
    // from the records.
    QCOMPARE(read.text.toString(), build ? j.text : QString());
    // These two offsets are what a JournalAdoption needs to take the journal over: where the
    // records after the header begin, and how far the journal is intact.
    QCOMPARE(read.intactEnd, j.bytes.size());
    QCOMPARE(read.recordsStart, j.records[1]);
}

// A journal the earlier format wrote (a copy of the text, a SHA-256 in the header) still reads.
void TestJournalReader::firstFormatStillReads()
{
    JournalHeader header = endedRunHeader(QStringLiteral("/home/u/notes.txt"));
    header.origin.path = header.origin.name;
    header.origin.file.known = true;
    header.origin.file.size = 1234;
    header.origin.file.modifiedNs = 1700000000123456789;
    header.origin.format.lineBreak = TextFormat::Break::CrLf;
    // The last argument has the journal written in version 1. The edit replaces "old" by "first",
    // which shows that edits of that version are applied as well.
    const BuiltJournal j =
        buildJournal(header, QStringLiteral("old format"), {{{0, 3, QStringLiteral("first")}}}, 1);
    const JournalContents read = readJournal(j.bytes);
    QCOMPARE(read.status, Status::Ok);
    QCOMPARE(read.version, 1u);
    QCOMPARE(read.text.toString(), QStringLiteral("first format"));
    QCOMPARE(read.header.origin.name, header.origin.name);
    QCOMPARE(read.header.origin.file.size, 1234);
    QCOMPARE(read.header.origin.file.modifiedNs, 1700000000123456789);
    // The version 1 header gives no checksum that could be used now, so the file is known by its
    // size and time alone.
    QVERIFY(!read.header.origin.file.checksumKnown);
    QCOMPARE(read.header.origin.format.lineBreak, TextFormat::Break::CrLf);
}

// A later run that takes a journal over says so in an owner record; a seal is told.
void TestJournalReader::ownerAndSealRecords()
{
    BuiltJournal j = buildJournal(endedRunHeader(), QStringLiteral("text"), {});
    QVERIFY(!readJournal(j.bytes).sealed);
    // The header still names the first owner; the record appended later must win. The edit after
    // the seal shows that a seal does not end the journal, and its first number, 5, is the length
    // of "text!".
    appendRecord(j.bytes, Type::Owner, ownerPayload(777, 888));
    appendRecord(j.bytes, Type::Sealed, {});
    appendRecord(j.bytes, Type::Edits, editsPayload(5, {{4, 0, QStringLiteral("!")}}));
    const JournalContents read = readJournal(j.bytes);
    QCOMPARE(read.status, Status::Ok);
    QVERIFY(!read.damaged);
    QCOMPARE(read.header.ownerPid, 777);
    QCOMPARE(read.header.ownerStartTime, 888u);
    QVERIFY(read.sealed);
    QCOMPARE(read.text.toString(), QStringLiteral("text!"));
}

void TestJournalReader::limitIsOnTheTextNotTheBytes_data()
{
    QTest::addColumn<int>("slack");  // the limit less the text's final length
    QTest::addColumn<bool>("grows"); // the text reaches its length by an edit
    QTest::addColumn<int>("status");

    QTest::newRow("text as long as the limit") << 0 << false << int(Status::Ok);
    QTest::newRow("text one unit over") << -1 << false << int(Status::TooLarge);
    QTest::newRow("edits up to the limit") << 0 << true << int(Status::Ok);
    QTest::newRow("edits one unit over") << -1 << true << int(Status::TooLarge);
}

// A text of characters that take three bytes of UTF-8 each: its journal is three times as long
// as the text, and it is the text that counts.
void TestJournalReader::limitIsOnTheTextNotTheBytes()
{
    QFETCH(int, slack);
    QFETCH(bool, grows);
    QFETCH(int, status);
    // 5000 units that take 15000 bytes in UTF-8. A limit wrongly applied to the bytes would refuse
    // the rows that must pass.
    const QString text(5000, QChar(0x20AC));
    const BuiltJournal j =
        grows ? buildJournal(endedRunHeader(), text.left(4000), {{{4000, 0, text.mid(4000)}}})
              : buildJournal(endedRunHeader(), text, {});
    QVERIFY(j.bytes.size() > 3 * text.size());
    JournalReading how;
    // 5000 or 4999: the limit itself is still allowed, and one unit more is too large.
    how.unitLimit = text.size() + slack;
    const JournalContents read = readJournal(j.bytes, how);
    QCOMPARE(int(read.status), status);
    if (read.status == Status::Ok)
        QCOMPARE(read.text.toString(), text);
}

QTEST_GUILESS_MAIN(TestJournalReader)
#include "tst_journalreader.moc"
