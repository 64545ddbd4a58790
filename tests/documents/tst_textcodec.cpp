// SPDX-License-Identifier: GPL-3.0-or-later
#include "documents/textcodec.h"
#include "documents/textdecoder.h"
#include "documents/textencoder.h"
#include "documents/textfilereader.h"
#include "documents/textfilewriter.h"
#include "engine/windows1252.h"
#include "support/testenvironment.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

using Encoding = TextFormat::Encoding;
using Break = TextFormat::Break;

// Checks the way from bytes to text and back: telling UTF-8 from Windows-1252, turning CR, LF and
// CRLF into one break in the text, and writing the file's own bytes again. The same samples pass
// through whole strings, small blocks, files, edits and several threads, since the result must not
// depend on where the data is cut. A Text read from a file keeps its own breaks; a plain string
// has only the format's main kind to go by.
class TestTextCodec : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { prepareTestEnvironment(); }
    void roundTripIsByteIdentical_data();
    void roundTripIsByteIdentical();
    void decodeShowsLinesOnly_data();
    void decodeShowsLinesOnly();
    void editedTextIsWritten_data();
    void editedTextIsWritten();
    void repeatedSavesNeverGrow_data();
    void repeatedSavesNeverGrow();
    void blockBoundaries_data();
    void blockBoundaries();
    void windows1252_data();
    void windows1252();
    void windows1252SavesExactly_data();
    void windows1252SavesExactly();
    void randomFilesInRandomBlocks_data();
    void randomFilesInRandomBlocks();
    void partsOnThreadsAsOne_data();
    void partsOnThreadsAsOne();
    void editsKeepEveryOtherByte_data();
    void editsKeepEveryOtherByte();
    void tellsUtf8_data();
    void tellsUtf8();
};

namespace {

// Every block size that splits a short file at each place, and one that holds it whole.
const qsizetype kBlockSizes[] = {1, 2, 3, 5, 7, 4096};

TextDecoder::Result decodeInBlocks(const QByteArray &bytes, qsizetype blockSize)
{
    return TextDecoder::decode(bytes, blockSize);
}

// Collects what the encoder hands over and refuses blocks larger than asked for. The format goes
// through formatFor() first, as the text may hold characters the file's encoding lacks.
QByteArray encodeInBlocks(const Text &text, const TextFormat &format, qsizetype blockSize)
{
    QByteArray bytes;
    const bool ok = TextEncoder::encode(
        text, TextEncoder::formatFor(text, format),
        [&bytes, blockSize](QByteArrayView block) {
            if (block.size() > blockSize + 8) // the buffer's slack for one character
                return false;
            bytes.append(block);
            return true;
        },
        blockSize);
    // The marker differs from the samples' bytes, so a refused block shows up as a failed
    // comparison.
    return ok ? bytes : QByteArray("<sink refused a block>");
}

// Whether the file uses at most one kind of line break (LF, CRLF or CR).
bool usesOneKindOfBreak(const QByteArray &bytes)
{
    bool lf = false;
    bool crlf = false;
    bool cr = false;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        // Looks ahead so that a CRLF counts as one break and its LF is not counted again.
        // "a\r\r\nb" has a lone CR and a CRLF, so the function returns false.
        if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') {
            crlf = true;
            ++i;
        } else if (bytes[i] == '\r') {
            cr = true;
        } else if (bytes[i] == '\n') {
            lf = true;
        }
    }
    return int(lf) + int(crlf) + int(cr) <= 1;
}

// Counts UTF-16 units and leaves the breaks out: "ab\ncd\n" gives 2, its last piece being empty.
// It is the plain reference for the value the decoder works out while reading in blocks.
qsizetype longestLineOf(const QString &text)
{
    qsizetype longest = 0;
    for (const QStringView line : QStringView(text).tokenize(u'\n'))
        longest = std::max(longest, line.size());
    return longest;
}

} // namespace

// The same seed gives the same bytes in each run, so a failure can be repeated.
static QByteArray randomBytes(int size, quint32 seed)
{
    QRandomGenerator generator(seed);
    QByteArray bytes(size, Qt::Uninitialized);
    for (char &c : bytes)
        c = char(generator.bounded(256));
    return bytes;
}

void TestTextCodec::roundTripIsByteIdentical_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // False means that the whole file is read as Windows-1252, which happens as soon as one byte
    // does not fit UTF-8.
    QTest::addColumn<bool>("utf8");

    QTest::newRow("empty file") << QByteArray() << true;
    QTest::newRow("LF") << QByteArray("one\ntwo\nthree\n") << true;
    QTest::newRow("CRLF") << QByteArray("one\r\ntwo\r\nthree\r\n") << true;
    QTest::newRow("lone CR") << QByteArray("one\rtwo\rthree\r") << true;
    QTest::newRow("mixed LF and CRLF") << QByteArray("a\r\nb\nc\r\nd\n\ne\r\n") << true;
    QTest::newRow("mixed all three") << QByteArray("a\rb\nc\r\n\r\r\n\n\rd") << true;
    QTest::newRow("CR before CRLF") << QByteArray("a\r\r\nb") << true;
    QTest::newRow("no final line break") << QByteArray("one\ntwo") << true;
    QTest::newRow("final line break") << QByteArray("one\ntwo\n") << true;
    QTest::newRow("only line breaks") << QByteArray("\r\n\r\n\n") << true;
    // Runs of empty lines longer than a word, with other kinds before and after them.
    QTest::newRow("runs of LF among CRLF")
        << QByteArray("ab") + QByteArray(21, '\n') + "cde\r\n" + QByteArray(9, '\n') + "\r\nf"
        << true;
    QTest::newRow("CRLF, then a run of LF")
        << QByteArray("a\r\n") + QByteArray(17, '\n') + QByteArray("longest line") << true;
    QTest::newRow("run of LF in Latin-1")
        << QByteArray("caf\xE9") + QByteArray(12, '\n') + "\r\r\n" + QByteArray(8, '\n') << false;
    QTest::newRow("UTF-8 without BOM")
        << QByteArray("gr\xC3\xBC\xC3\x9F \xE2\x82\xAC \xF0\x9F\x98\x80\n") << true;
    QTest::newRow("UTF-8 with BOM") << QByteArray("\xEF\xBB\xBFgr\xC3\xBC\xC3\x9F\r\n") << true;
    QTest::newRow("BOM only") << QByteArray("\xEF\xBB\xBF") << true;
    QTest::newRow("two BOMs") << QByteArray("\xEF\xBB\xBF\xEF\xBB\xBFx") << true;
    // The literal is split because a hex escape takes in all the hex digits that follow: "\xA0b"
    // would be read as one escape.
    QTest::newRow("UTF-8 no-break space") << QByteArray("a\xC2\xA0"
                                                        "b\n")
                                          << true;
    QTest::newRow("UTF-8 line and paragraph separators")
        << QByteArray("a\xE2\x80\xA8 b\xE2\x80\xA9 c\n") << true;
    QTest::newRow("UTF-8 frame noncharacters") << QByteArray("a\xEF\xB7\x90 b\xEF\xB7\x91") << true;
    QTest::newRow("Latin-1 text") << QByteArray("gr\xFC\xDF dich, caf\xE9\r\n") << false;
    QTest::newRow("Latin-1 no-break space") << QByteArray("a\xA0 b\n") << false;
    QTest::newRow("Windows-1252 quotes, dashes, euro")
        << QByteArray("\x93quoted\x94 \x96 \x97 \x80 5\x85\r\n") << false;
    QTest::newRow("Windows-1252 undefined bytes") << QByteArray("\x81\x8D\x8F\x90\x9D\n") << false;
    // The length is given because the constructor would otherwise stop at the first NUL.
    QTest::newRow("NUL bytes") << QByteArray("a\0b\0\0c\n", 7) << true;
    QTest::newRow("NUL bytes in Latin-1") << QByteArray("\0\xFF\0\n", 4) << false;
    // This row and the next three look like UTF-8 but break its rules: a longer form than needed,
    // a surrogate, a value above the last code point and a sequence cut short.
    QTest::newRow("overlong UTF-8") << QByteArray("\xC0\x80 x") << false;
    QTest::newRow("UTF-8 surrogate") << QByteArray("\xED\xA0\x80") << false;
    QTest::newRow("above U+10FFFF") << QByteArray("\xF4\x90\x80\x80") << false;
    QTest::newRow("truncated sequence") << QByteArray("abc\xE2\x82") << false;
    QTest::newRow("random binary") << randomBytes(65536, 7) << false;
    // A byte order mark does not settle the encoding: invalid bytes after it still make the file
    // Windows-1252, with the mark's three bytes as ordinary characters.
    QTest::newRow("random binary with BOM")
        << QByteArray("\xEF\xBB\xBF") + randomBytes(4096, 11) << false;
}

// Sends each sample through three routes, a whole string, a Text built in small blocks, and a real
// file, and expects the original bytes back from each.
void TestTextCodec::roundTripIsByteIdentical()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, utf8);

    const TextCodec::Decoded decoded = TextCodec::decode(bytes);
    QCOMPARE(decoded.format.encoding == Encoding::Utf8, utf8);
    QVERIFY(!decoded.text.contains(u'\r'));
    // A string holds no bytes of the file: it comes back exactly where the file uses one kind
    // of break. The text read from the file (below) keeps every byte.
    if (usesOneKindOfBreak(bytes))
        QCOMPARE(TextCodec::encode(decoded.text, decoded.format), bytes);

    // The same file a few bytes at a time, both ways, as files are read and written.
    for (const qsizetype blockSize : kBlockSizes) {
        const TextDecoder::Result streamed = decodeInBlocks(bytes, blockSize);
        QVERIFY2(streamed.text.contentEquals(decoded.text), qPrintable(QString::number(blockSize)));
        QCOMPARE(streamed.format, decoded.format);
        // The longest line must come out right even where blocks cut through it, so it is compared
        // with a count over the finished text.
        QCOMPARE(streamed.longestLine, longestLineOf(decoded.text));
        QCOMPARE(encodeInBlocks(streamed.text, streamed.format, blockSize), bytes);
    }

    // And through files: read in blocks of three bytes, saved over a copy of itself.
    const QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("f"));
    QFile out(file);
    QVERIFY(out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size());
    out.close();
    const TextFileReader::TextResult read =
        TextFileReader::readText(file, TextFileReader::defaultSizeLimit(), 3);
    QVERIFY2(read.ok, qPrintable(read.error));
    QCOMPARE(read.decoded.format, decoded.format);
    // Worked out once before writing, because the encoder needs to know the encoding before its
    // first block.
    const TextFormat used = TextEncoder::formatFor(read.decoded.text, read.decoded.format);
    // Emptied before the save, so the bytes found afterwards can come only from the text that was
    // read.
    QVERIFY(QFile::resize(file, 0));
    QVERIFY(TextFileWriter::write(file, [&](const TextFileWriter::Sink &sink) {
        return TextEncoder::encode(read.decoded.text, used, sink, 3);
    }));
    QFile in(file);
    QVERIFY(in.open(QIODevice::ReadOnly));
    QCOMPARE(in.readAll(), bytes);
}

void TestTextCodec::decodeShowsLinesOnly_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("bom");

    QTest::newRow("CRLF") << QByteArray("a\r\nb\r\n") << QStringLiteral("a\nb\n") << false;
    QTest::newRow("lone CR") << QByteArray("a\rb") << QStringLiteral("a\nb") << false;
    QTest::newRow("LF lines, then CRLF")
        << QByteArray("a\nb\nc\r\nd") << QStringLiteral("a\nb\nc\nd") << false;
    QTest::newRow("a line separator is text") << QByteArray("a\nb\xE2\x80\xA8"
                                                            "c\n")
                                              << QStringLiteral("a\nb\u2028c\n") << false;
    // A CR directly before a CRLF is a break of its own, so the text has two breaks and an empty
    // line between them.
    QTest::newRow("CR before CRLF") << QByteArray("a\r\r\nb") << QStringLiteral("a\n\nb") << false;
    QTest::newRow("BOM is not text") << QByteArray("\xEF\xBB\xBFx") << QStringLiteral("x") << true;
    // Only the first mark is taken off as a mark; the second stays in the text as U+FEFF.
    QTest::newRow("second BOM is text")
        << QByteArray("\xEF\xBB\xBF\xEF\xBB\xBFx") << QStringLiteral("\uFEFFx") << true;
    QTest::newRow("Windows-1252 byte per character")
        << QByteArray("\xE9\x80") << QString(QStringLiteral("\u00E9\u20AC")) << false;
    QTest::newRow("a paragraph separator is text") << QByteArray("a\xE2\x80\xA9"
                                                                 "b")
                                                   << QStringLiteral("a\u2029b") << false;
    QTest::newRow("frame noncharacters are text")
        << QByteArray("a\xEF\xB7\x90\xEF\xB7\x91") << QStringLiteral("a\uFDD0\uFDD1") << false;
    // The NUL between CR and LF keeps them from being a pair, so each becomes a break and the NULs
    // stay in the text.
    QTest::newRow("UTF-16 read as Windows-1252: CR, NUL, LF, NUL")
        << QByteArray("\xFF\xFEx\0\r\0\n\0", 8)
        << QStringLiteral("\u00FF\u00FEx") + QChar(0) + u'\n' + QChar(0) + u'\n' + QChar(0)
        << false;
}

void TestTextCodec::decodeShowsLinesOnly()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QFETCH(bool, bom);

    const TextCodec::Decoded decoded = TextCodec::decode(bytes);
    QCOMPARE(decoded.text, text);
    QCOMPARE(decoded.format.byteOrderMark, bom);
}

// Each row gives a file's format and a new string, and the bytes that saving the string must
// produce. The string knows nothing of the file's own breaks, so a mixed file gets its main kind
// throughout.
void TestTextCodec::editedTextIsWritten_data()
{
    QTest::addColumn<QByteArray>("original"); // empty with newDocument: no file
    QTest::addColumn<bool>("newDocument");
    QTest::addColumn<QString>("edited");
    QTest::addColumn<QByteArray>("written");

    QTest::newRow("new document uses LF and ends with one break")
        << QByteArray() << true << QStringLiteral("a\nb") << QByteArray("a\nb\n");
    QTest::newRow("new document ending in a break gets no second one")
        << QByteArray() << true << QStringLiteral("a\n") << QByteArray("a\n");
    // Even an empty new document is written as one line break, whereas an empty file opened from
    // disk stays empty.
    QTest::newRow("new empty document") << QByteArray() << true << QString() << QByteArray("\n");
    // Without the extra mark, the next reading would take the text's own U+FEFF for a byte order
    // mark and drop it.
    QTest::newRow("text starting with U+FEFF gets a mark before it, to stay text")
        << QByteArray() << true << QStringLiteral("\uFEFFx")
        << QByteArray("\xEF\xBB\xBF\xEF\xBB\xBFx\n");
    QTest::newRow("new document with Latin-1 letters is UTF-8")
        << QByteArray() << true << QStringLiteral("\u00E9") << QByteArray("\xC3\xA9\n");
    QTest::newRow("CRLF file with a line added stays CRLF")
        << QByteArray("a\r\nb\r\n") << false << QStringLiteral("a\nb\nc\n")
        << QByteArray("a\r\nb\r\nc\r\n");
    QTest::newRow("CR file whose final break was deleted gets it back")
        << QByteArray("a\rb\r") << false << QStringLiteral("a\nb") << QByteArray("a\rb\r");
    QTest::newRow("file without final break stays without")
        << QByteArray("a\r\nb") << false << QStringLiteral("a\nbc") << QByteArray("a\r\nbc");
    QTest::newRow("mixed file given a new string: the main kind everywhere")
        << QByteArray("a\r\nb\nc\r\n") << false << QStringLiteral("ax\nbx\ncx\n")
        << QByteArray("ax\r\nbx\r\ncx\r\n");
    // Two CRLF against one LF make CRLF the main kind.
    QTest::newRow("mixed file, break added, majority kind everywhere")
        << QByteArray("a\r\nb\nc\r\n") << false << QStringLiteral("a\nb\nc\nd\n")
        << QByteArray("a\r\nb\r\nc\r\nd\r\n");
    // One CRLF against one LF is a draw, and LF wins it even though the CRLF comes first.
    QTest::newRow("mixed file, tie goes to LF")
        << QByteArray("a\r\nb\n") << false << QStringLiteral("a\nb\nc\n")
        << QByteArray("a\nb\nc\n");
    QTest::newRow("UTF-8 BOM kept after an edit")
        << QByteArray("\xEF\xBB\xBFx\n") << false << QStringLiteral("xy\n")
        << QByteArray("\xEF\xBB\xBFxy\n");
    QTest::newRow("Latin-1 file stays Latin-1")
        << QByteArray("caf\xE9\n") << false << QStringLiteral("caf\u00E9s\n")
        << QByteArray("caf\xE9s\n");
    QTest::newRow("Latin-1 file given a character it lacks becomes UTF-8, nothing lost")
        << QByteArray("caf\xE9\n") << false << QStringLiteral("caf\u00E9 \u0101\n")
        << QByteArray("caf\xC3\xA9 \xC4\x81\n");
    QTest::newRow("Windows-1252 file given a euro sign stays single-byte")
        << QByteArray("caf\xE9\n") << false << QStringLiteral("caf\u00E9 \u20AC\n")
        << QByteArray("caf\xE9 \x80\n");
    // In Windows-1252 the byte 0x80 is the euro sign, so U+0080 has no byte there. The whole file
    // is written as UTF-8 instead, the quotes included.
    QTest::newRow("Windows-1252 file given a C1 control it lacks becomes UTF-8")
        << QByteArray("\x93x\x94\n") << false << QStringLiteral("\u201Cx\u201D\u0080\n")
        << QByteArray("\xE2\x80\x9Cx\xE2\x80\x9D\xC2\x80\n");
    QTest::newRow("Windows-1252 CRLF file given a line stays CRLF")
        << QByteArray("\x80\r\n") << false << QStringLiteral("\u20AC\nb")
        << QByteArray("\x80\r\nb\r\n");
}

void TestTextCodec::editedTextIsWritten()
{
    QFETCH(QByteArray, original);
    QFETCH(bool, newDocument);
    QFETCH(QString, edited);
    QFETCH(QByteArray, written);

    // A format made by default stands for a new document. It differs from the format of an empty
    // file, which is why the table needs a column for it.
    const TextFormat format = newDocument ? TextFormat() : TextCodec::decode(original).format;
    QCOMPARE(TextCodec::encode(edited, format), written);
}

void TestTextCodec::repeatedSavesNeverGrow_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("text without final break") << QStringLiteral("a\nb");
    QTest::newRow("text with final break") << QStringLiteral("a\nb\n");
    QTest::newRow("empty text") << QString();
}

void TestTextCodec::repeatedSavesNeverGrow()
{
    QFETCH(QString, text);

    TextFormat used;
    const QByteArray first = TextCodec::encode(text, TextFormat(), &used);
    QByteArray bytes = first;
    // The first save may add a final break: "a\nb" becomes "a\nb\n". Read again, the text already
    // ends in one, so each of the three further saves must give the same bytes.
    for (int i = 0; i < 3; ++i) {
        const TextCodec::Decoded reopened = TextCodec::decode(bytes);
        bytes = TextCodec::encode(reopened.text, reopened.format);
        QCOMPARE(bytes, first);
    }
}

void TestTextCodec::blockBoundaries_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<qsizetype>("blockSize");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("utf8");

    // Blocks of three cut the sample into "ab\r", "\ncd" and "\r\n". The decoder must remember the
    // CR, or the LF of the next block would count as a second break.
    QTest::newRow("CRLF split between blocks")
        << QByteArray("ab\r\ncd\r\n") << qsizetype(3) << QStringLiteral("ab\ncd\n") << true;
    QTest::newRow("CR ends a block, next block starts with text")
        << QByteArray("ab\rcd") << qsizetype(3) << QStringLiteral("ab\ncd") << true;
    // The CR fills the block to its end and no block follows, so the pending break has to be
    // settled when the file ends.
    QTest::newRow("CR ends the file")
        << QByteArray("abc\r") << qsizetype(4) << QStringLiteral("abc\n") << true;
    QTest::newRow("two-byte sequence split")
        << QByteArray("a\xC3\xA9") << qsizetype(2) << QStringLiteral("a\u00E9") << true;
    QTest::newRow("three-byte sequence split after one byte")
        << QByteArray("a\xE2\x82\xAC") << qsizetype(2) << QStringLiteral("a\u20AC") << true;
    QTest::newRow("three-byte sequence split after two bytes")
        << QByteArray("ab\xE2\x82\xAC") << qsizetype(4) << QStringLiteral("ab\u20AC") << true;
    // Keeps as many letters before the sequence as a block holds, so the sequence starts with a
    // block. With a cut of 2 the blocks are "yz", two bytes of the character, its other two, and
    // "!".
    for (int cut = 1; cut <= 3; ++cut) {
        QTest::addRow("four-byte sequence (surrogate pair) split after %d", cut)
            << QByteArray("xyz\xF0\x9F\x98\x80!").mid(3 - cut) << qsizetype(cut)
            << QStringLiteral("xyz\U0001F600!").mid(3 - cut) << true;
    }
    QTest::newRow("four-byte sequence over three blocks")
        << QByteArray("\xF0\x9F\x98\x80") << qsizetype(1) << QStringLiteral("\U0001F600") << true;
    QTest::newRow("BOM split after one byte")
        << QByteArray("\xEF\xBB\xBFhi") << qsizetype(1) << QStringLiteral("hi") << true;
    QTest::newRow("BOM split after two bytes")
        << QByteArray("\xEF\xBB\xBFhi") << qsizetype(2) << QStringLiteral("hi") << true;
    QTest::newRow("line separator split") << QByteArray("a\xE2\x80\xA8"
                                                        "b")
                                          << qsizetype(2) << QStringLiteral("a\u2028b") << true;
    // The first 40 letters are read before anything speaks against UTF-8; the late byte changes
    // the encoding without spoiling the text already decoded.
    QTest::newRow("invalid byte only in a late block")
        << QByteArray(40, 'a') + "\xE9\x93" + QByteArray(3, 'b') << qsizetype(4)
        << QString(40, u'a') + QStringLiteral("\u00E9\u201Cbbb") << false;
    // The first two bytes look like one letter until the byte at offset 22, in the sixth block,
    // rules UTF-8 out. They must then turn into two characters, U+00C3 and U+00A9.
    QTest::newRow("invalid byte in a late block after UTF-8 letters")
        << QByteArray("\xC3\xA9") + QByteArray(20, 'a') + "\x93" << qsizetype(4)
        << QStringLiteral("\u00C3\u00A9") + QString(20, u'a') + QStringLiteral("\u201C") << false;
    QTest::newRow("plain runs around every break and control")
        << QByteArray("abcdefgh\tijklmnop\r\nqrstuvwx\x01yz0123456789\n") << qsizetype(4096)
        << QStringLiteral("abcdefgh\tijklmnop\nqrstuvwx\u0001yz0123456789\n") << true;
    // The start of a sequence waits for bytes that never come, so the end of the file makes the
    // decision: the file is Windows-1252.
    QTest::newRow("sequence cut off by the end of the file")
        << QByteArray("abcd\xE2\x82") << qsizetype(4) << QStringLiteral("abcd\u00E2\u201A")
        << false;
    QTest::newRow("invalid continuation in the next block")
        << QByteArray("ab\xE2\x82z") << qsizetype(3) << QStringLiteral("ab\u00E2\u201Az") << false;
}

// Tests one chosen block size per sample, with the text written out by hand, while the round-trip
// test compares the decoders with each other.
void TestTextCodec::blockBoundaries()
{
    QFETCH(QByteArray, bytes);
    QFETCH(qsizetype, blockSize);
    QFETCH(QString, text);
    QFETCH(bool, utf8);

    const TextDecoder::Result decoded = decodeInBlocks(bytes, blockSize);
    QCOMPARE(decoded.text.toString(), text);
    QCOMPARE(decoded.format.encoding == Encoding::Utf8, utf8);
    QCOMPARE(decoded.longestLine, longestLineOf(text));
    QCOMPARE(encodeInBlocks(decoded.text, decoded.format, blockSize), bytes);
}

void TestTextCodec::windows1252_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");

    QTest::newRow("curly quotes") << QByteArray("\x93Hi\x94 \x91x\x92")
                                  << QStringLiteral("\u201CHi\u201D \u2018x\u2019");
    QTest::newRow("euro, ellipsis, dashes")
        << QByteArray("\x80 5\x85 a\x96z \x97") << QStringLiteral("\u20AC 5\u2026 a\u2013z \u2014");
    // These five bytes have no character in Windows-1252. Each is read as the control character of
    // the same number, so that it can be written back.
    QTest::newRow("undefined bytes are C1 controls")
        << QByteArray("\x81\x8D\x8F\x90\x9D") << QStringLiteral("\u0081\u008D\u008F\u0090\u009D");
    QTest::newRow("upper half as Latin-1")
        << QByteArray("\xA0\xE9\xFF") << QStringLiteral("\u00A0\u00E9\u00FF");
}

void TestTextCodec::windows1252()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    const TextCodec::Decoded decoded = TextCodec::decode(bytes);
    QCOMPARE(decoded.format.encoding, Encoding::Windows1252);
    QCOMPARE(decoded.text, text);
    QCOMPARE(TextCodec::encode(decoded.text, decoded.format), bytes);
}

void TestTextCodec::windows1252SavesExactly_data()
{
    QTest::addColumn<int>("byte");
    // Gives 32 rows, named "0x80" to "0x9F", so a wrong entry is reported by its byte.
    for (int byte = 0x80; byte <= 0x9F; ++byte)
        QTest::addRow("0x%02X", byte) << byte;
}

void TestTextCodec::windows1252SavesExactly()
{
    // Every byte of the range where the code page differs from Latin-1, among all the others:
    // read as a character, it must be written as the same byte.
    QFETCH(int, byte);
    // 0xFF cannot occur in UTF-8, so the file is read as Windows-1252 whatever follows. It also
    // puts the byte under test at position 1 of the text.
    QByteArray bytes("\xFF");
    bytes += char(byte);
    for (int other = 0; other < 256; ++other)
        bytes += char(other);
    TextFormat used;
    const TextCodec::Decoded decoded = TextCodec::decode(bytes);
    QCOMPARE(decoded.format.encoding, Encoding::Windows1252);
    QVERIFY(decoded.text.at(1).unicode() >= 0x80);
    // As a string, every character is encoded: the bytes come back, but for the lone CR, which
    // the string holds as a break like the LF and so gets the file's main kind, LF.
    QCOMPARE(TextCodec::encode(decoded.text, decoded.format, &used),
             QByteArray(bytes).replace('\r', '\n'));
    QCOMPARE(used.encoding, Encoding::Windows1252);
    // As the text read from the file, every byte.
    const TextDecoder::Result asText = TextDecoder::decode(bytes);
    // Two routes to the same text: a string and a Text read from the bytes. Only the second can
    // also give back the lone CR, which the next line checks.
    QCOMPARE(asText.text.toString(), decoded.text);
    QCOMPARE(encodeInBlocks(asText.text, asText.format, 64), bytes);
}

void TestTextCodec::randomFilesInRandomBlocks_data()
{
    // Files made of pieces that matter at a block's edge, cut into blocks of random sizes.
    QTest::addColumn<QByteArrayList>("pieces");
    QTest::addColumn<QByteArray>("insertedOnce"); // somewhere in each file
    // Besides ordinary letters these are breaks, sequences of two to four bytes, the mark, a line
    // separator, a noncharacter and NUL. Joined at random, a CR and an LF may also meet and form a
    // CRLF.
    const QByteArrayList utf8{"a",
                              "\r",
                              "\n",
                              "\r\n",
                              "\xC3\xA9",
                              "\xE2\x82\xAC",
                              "\xF0\x9F\x98\x80",
                              "\xEF\xBB\xBF",
                              "\xE2\x80\xA8",
                              "\xEF\xB7\x91",
                              QByteArray(1, '\0')};
    QTest::newRow("breaks and UTF-8 sequences") << utf8 << QByteArray();
    QTest::newRow("with bytes that are not UTF-8")
        << QByteArrayList{"a", "\r", "\n", "\r\n", "\xC3\xA9", "\x93", "\x81", "\xE2\x82", "\xFF"}
        << QByteArray();
    // Until its single bad byte, such a file is plain ASCII; the byte may fall anywhere, and so
    // may come in the first block or the last.
    QTest::newRow("ASCII, then one byte that is not UTF-8")
        << QByteArrayList{"plain text ", "\r\n", "\n", "\r"} << QByteArray("\x85");
}

// Decodes 300 files made of random pieces, once whole and once in small blocks, and expects the
// same text, format and bytes. The fixed seed makes the files the same in each run.
void TestTextCodec::randomFilesInRandomBlocks()
{
    QFETCH(QByteArrayList, pieces);
    QFETCH(QByteArray, insertedOnce);
    QRandomGenerator generator(4711);
    for (int round = 0; round < 300; ++round) {
        QByteArray bytes;
        // The upper bound is left out, so a file has 1 to 59 pieces; below, blocks are 1 to 8
        // bytes long.
        const int count = generator.bounded(1, 60);
        for (int i = 0; i < count; ++i)
            bytes += pieces.at(generator.bounded(int(pieces.size())));
        // The + 1 lets the byte land behind the last piece too. In the rows with nothing to
        // insert, this leaves the file as it is.
        bytes.insert(generator.bounded(int(bytes.size()) + 1), insertedOnce);
        // One byte more than the file holds, so that no block edge falls inside it.
        const TextDecoder::Result whole = TextDecoder::decode(bytes, bytes.size() + 1);
        const qsizetype blockSize = generator.bounded(1, 9);
        const TextDecoder::Result streamed = TextDecoder::decode(bytes, blockSize);
        // Names the bytes and the block size in a failure message, enough to repeat the case by
        // itself.
        const QByteArray context = bytes.toHex() + " in blocks of " + QByteArray::number(blockSize);
        QVERIFY2(streamed.text.contentEquals(whole.text), context.constData());
        QVERIFY2(streamed.format == whole.format, context.constData());
        QCOMPARE(streamed.longestLine, longestLineOf(whole.text.toString()));
        QVERIFY2(!whole.text.toString().contains(u'\r'), context.constData());
        QVERIFY2(encodeInBlocks(streamed.text, streamed.format, blockSize) == bytes,
                 context.constData());
    }
}

namespace {

enum class Edit { Unchanged, TypeAndDelete, InsertAtStart, InsertAtEnd, Enter, JoinLines, Foreign };

// The text position of a byte offset at the end of a whole character, in a file read with
// the given encoding.
qsizetype positionOf(const QByteArray &bytes, qsizetype offset, Encoding encoding)
{
    const QByteArray prefix = bytes.left(offset);
    // One byte is one character here, except that a CRLF is a single break in the text. UTF-8
    // needs the prefix decoded: for "one\r\ntwo" at offset 8 the position is 7, and a byte order
    // mark counts for nothing.
    if (encoding == Encoding::Windows1252)
        return prefix.size() - prefix.count("\r\n");
    return TextDecoder::decode(prefix).text.size();
}

QByteArray breakBytes(Break kind)
{
    return kind == Break::CrLf ? QByteArray("\r\n") : kind == Break::Cr ? "\r" : "\n";
}

// Puts inserted into bytes at offset as the encoder writes it: an LF that would follow a
// break's CR is written as a CRLF, so that the two do not read back as one break.
QByteArray insertedAt(QByteArray bytes, qsizetype offset, QByteArray inserted)
{
    // Putting "\n" behind "a\r" gives "a\r\r\n", which reads back as two breaks; without the added
    // CR it would read as one.
    if (offset > 0 && bytes[offset - 1] == '\r' && inserted.startsWith('\n'))
        inserted.prepend('\r');
    // The same from the other side: an inserted CR in front of an existing LF gets a second CR, so
    // the old LF becomes a CRLF and the new break stays by itself.
    if (offset < bytes.size() && bytes[offset] == '\n' && inserted.endsWith('\r'))
        inserted.append('\r');
    return bytes.insert(offset, inserted);
}

// Windows-1252 bytes as UTF-8, byte by byte: CR and LF stay as they are.
QByteArray asUtf8(const QByteArray &windows1252)
{
    QByteArray utf8;
    for (const char c : windows1252) {
        const auto byte = static_cast<unsigned char>(c);
        // Byte 0xE9 becomes U+00E9 and then the two bytes C3 A9. ASCII, breaks included, needs no
        // mapping.
        utf8 +=
            byte < 0x80 ? QByteArray(1, c) : QString(QChar(Windows1252::toUnicode(byte))).toUtf8();
    }
    return utf8;
}

} // namespace

// Needed for the column of edits. The macro has to stand at global scope, so it comes after the
// unnamed namespace that holds the enum.
Q_DECLARE_METATYPE(Edit)

void TestTextCodec::editsKeepEveryOtherByte_data()
{
    // A file, where in it the middle edits go (a byte offset between characters) and which of
    // its breaks the join removes (offset and length).
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<qsizetype>("middle");
    QTest::addColumn<qsizetype>("breakAt");
    QTest::addColumn<qsizetype>("breakLength");
    QTest::addColumn<bool>("inFile");
    QTest::addColumn<Edit>("edit");

    // The offsets count bytes of the file, a byte order mark included, not positions in the text;
    // the test converts them with positionOf(). An offset must not split a character or a CRLF.
    struct File {
        const char *name;
        QByteArray bytes;
        qsizetype middle;
        qsizetype breakAt;
        qsizetype breakLength;
    };
    // In the first sample the LF behind "two" lies at offset 8: "one", CR and LF take 0 to 4 and
    // "two" takes 5 to 7. The edit goes in just before it and the join removes that one byte. A
    // CRLF to be joined has the length 2.
    const QList<File> files{
        {"mixed breaks", QByteArray("one\r\ntwo\nthree\rfour\r\n\r\rfive\n"), 8, 8, 1},
        {"lone CR before the edit", QByteArray("a\rb\nc\nd\n"), 2, 1, 1},
        {"LF after the joined break", QByteArray("ab\r\rc\n\nd\r\n"), 4, 4, 1},
        {"separators and frame characters",
         QByteArray("a\xE2\x80\xA8"
                    "b\xE2\x80\xA9"
                    "c\r\nd\xEF\xB7\x90"
                    "e\xEF\xB7\x91"
                    "f\r\n"),
         8, 9, 2},
        {"byte order mark and CRLF",
         QByteArray("\xEF\xBB\xBF"
                    "first\r\nsecond\r\nthird"),
         10, 8, 2},
        {"Windows-1252 with undefined bytes", QByteArray("\x81\x8D\x8F\x90\x9D\r\n\x93q\x94\n\xE9"),
         3, 5, 2},
        {"UTF-16 read as Windows-1252",
         QByteArray("\xFF\xFE"
                    "a\0\r\0\n\0b\0\r\0\n\0",
                    14),
         4, 4, 1},
        {"NUL bytes and an overlong sequence", QByteArray("a\0b\xC0\x80\r\rc\nd\n", 11), 3, 5, 1},
        {"runs of CR before CRLF", QByteArray("x\r\r\r\r\ny\r\r\r\nz"), 3, 2, 1},
        {"no final break", QByteArray("a\rb\rc"), 2, 3, 1},
    };
    const QList<std::pair<const char *, Edit>> edits{
        {"unchanged", Edit::Unchanged},
        {"typed and deleted", Edit::TypeAndDelete},
        {"inserted at the start", Edit::InsertAtStart},
        {"inserted at the end", Edit::InsertAtEnd},
        {"Enter", Edit::Enter},
        {"two lines joined", Edit::JoinLines},
        {"a character Windows-1252 lacks", Edit::Foreign},
    };
    // Ten files, seven edits and two ways of holding the text make 140 rows.
    for (const File &file : files) {
        for (const auto &[editName, edit] : edits) {
            for (const bool inFile : {false, true}) {
                QTest::addRow("%s, %s, %s", file.name, editName,
                              inFile ? "read from the file" : "held in memory")
                    << file.bytes << file.middle << file.breakAt << file.breakLength << inFile
                    << edit;
            }
        }
    }
}

// Hostile files edited in every usual way, read in pages of three bytes: the bytes saved are
// the file's own but for the edit, and they read back as the edited text.
void TestTextCodec::editsKeepEveryOtherByte()
{
    QFETCH(QByteArray, bytes);
    QFETCH(qsizetype, middle);
    QFETCH(qsizetype, breakAt);
    QFETCH(qsizetype, breakLength);
    QFETCH(bool, inFile);
    QFETCH(Edit, edit);

    const QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("f"));
    QFile out(path);
    QVERIFY(out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size());
    out.close();
    TextFileReader::Options options;
    // Blocks this small cut even these short files in several places, so characters and breaks are
    // split while reading.
    options.blockSize = 3;
    options.partBytes = 6;
    options.hold =
        inFile ? TextFileReader::Options::Hold::FromFile : TextFileReader::Options::Hold::InMemory;
    const TextFileReader::TextResult read = TextFileReader::readText(path, options);
    QVERIFY2(read.ok, qPrintable(read.error));
    // Makes sure that the row tests the way of holding it names, and not the other one with the
    // same result.
    QCOMPARE(read.readsFile, inFile);
    const TextFormat &format = read.decoded.format;
    const bool mark = format.byteOrderMark;
    Text text = read.decoded.text;

    // The expected bytes are made from the file's bytes alone, next to the edit of the text, so
    // the encoder is not checked against itself.
    QByteArray expected = bytes;
    const qsizetype at = positionOf(bytes, middle, format.encoding);
    switch (edit) {
    case Edit::Unchanged:
        break;
    // The text goes from "xyz" to "xz", "z" and nothing. The edit leaves cuts in the text's
    // pieces, but the saved bytes must be the original ones.
    case Edit::TypeAndDelete:
        text.replace(at, 0, u"xyz");
        text.replace(at + 1, 1, {});
        text.replace(at, 1, {});
        text.replace(at, 1, {});
        break;
    case Edit::InsertAtStart:
        text.replace(0, 0, u"S");
        // The mark's three bytes are not part of the text, so the start of the text lies behind
        // them.
        expected = insertedAt(expected, mark ? 3 : 0, "S");
        break;
    case Edit::InsertAtEnd: {
        // Asked before the E goes in. Afterwards the old final break ends the line before, and a
        // format with finalBreak gets a new break of its main kind behind the E: "d\n" becomes
        // "d\nE\n".
        const bool hadBreak = text.size() > 0 && text.at(text.size() - 1) == u'\n';
        text.replace(text.size(), 0, u"E");
        expected += "E";
        if (hadBreak && format.finalBreak)
            expected = insertedAt(expected, expected.size(), breakBytes(format.lineBreak));
        break;
    }
    case Edit::Enter:
        text.replace(at, 0, u"\n");
        // In "a\rb\nc\nd\n" the edit at offset 2 follows a CR and LF is the main kind, so the new
        // break is written as CRLF: "a\r\r\nb".
        expected = insertedAt(expected, middle, breakBytes(format.lineBreak));
        break;
    case Edit::JoinLines:
        // A break is one unit in the text whatever its kind, while the file loses one byte or two.
        text.replace(positionOf(bytes, breakAt, format.encoding), 1, {});
        expected.remove(breakAt, breakLength);
        // Removing bytes can bring a CR and an LF together that were apart. From
        // "ab\r\rc\n\nd\r\n" the byte at 4 goes, and the LF lands behind the CR at 3. An extra CR
        // at 4 makes that LF a CRLF, so both breaks are still read.
        if (breakAt > 0 && breakAt < expected.size() && expected[breakAt - 1] == '\r' &&
            expected[breakAt] == '\n')
            expected.insert(breakAt, '\r');
        break;
    case Edit::Foreign:
        text.replace(at, 0, u"\u0101");
        // U+0101 has no Windows-1252 byte, so the whole file changes to UTF-8 and the bytes around
        // the edit are converted too. A UTF-8 file just takes the two new bytes.
        if (format.encoding == Encoding::Windows1252)
            expected = asUtf8(bytes.left(middle)) + "\xC4\x81" + asUtf8(bytes.mid(middle));
        else
            expected.insert(middle, "\xC4\x81");
        break;
    }

    // Must follow the edit, as the edited text decides whether the file's encoding will still do.
    const TextFormat used = TextEncoder::formatFor(text, format);
    QByteArray saved;
    QVERIFY(TextEncoder::encode(text, used, [&saved](QByteArrayView block) {
        saved.append(block);
        return true;
    }));
    QCOMPARE(saved, expected);
    // Read again, the same text (with the final break that saving adds where it was lost).
    const bool breakAdded = used.finalBreak && !text.isEmpty() && text.at(text.size() - 1) != u'\n';
    QCOMPARE(TextDecoder::decode(saved).text.toString(),
             text.toString() + (breakAdded ? QStringLiteral("\n") : QString()));
}

// The last three rows fail at different points: right after ASCII, after a valid letter, and at
// the end of the data, where a sequence lacks its last byte.
void TestTextCodec::tellsUtf8_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("utf8");
    QTest::newRow("ASCII") << QByteArray("abc\r\n") << true;
    QTest::newRow("a two-byte letter") << QByteArray("caf\xC3\xA9") << true;
    QTest::newRow("ASCII, then a byte that is not UTF-8") << QByteArray("abc\x93") << false;
    QTest::newRow("a letter, then a byte that is not UTF-8") << QByteArray("\xC3\xA9\x93") << false;
    QTest::newRow("a sequence cut off") << QByteArray("ab\xE2\x82") << false;
}

void TestTextCodec::tellsUtf8()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, utf8);
    QCOMPARE(TextCodec::isValidUtf8(bytes), utf8);
}

// The slots defined below this line are run as well: the list of tests comes from the class
// declaration, not from the order of the definitions.
QTEST_GUILESS_MAIN(TestTextCodec)
#include "tst_textcodec.moc"

void TestTextCodec::partsOnThreadsAsOne_data()
{
    // The stretch repeated to fill the text. The shift is a number of extra units in front, which
    // moves the whole pattern against the edges of the parts.
    QTest::addColumn<QString>("unit");
    QTest::addColumn<qsizetype>("shift");
    QTest::addColumn<bool>("mixedBreaks");
    QTest::addColumn<bool>("windows1252");

    // One character of two UTF-16 units, so an edge between parts can fall in its middle.
    const QString pair = QString::fromUtf16(u"\U0001F600");
    // The repeating stretch is cut at every part's edge; the shift moves the edges against it.
    QTest::newRow("pairs across every edge")
        << (QStringLiteral("a") + pair) << qsizetype(1) << false << false;
    QTest::newRow("pairs, the other parity")
        << (QStringLiteral("a") + pair) << qsizetype(0) << false << false;
    // Half of a pair with no partner: the thread must not wait for, or make up, the other half
    // when it lies at an edge.
    QTest::newRow("lone high surrogates at edges")
        << QString(QChar(0xD83D)) + QStringLiteral("x") << qsizetype(1) << false << false;
    QTest::newRow("lone low surrogates at edges")
        << QString(QChar(0xDE00)) + QStringLiteral("xy") << qsizetype(0) << false << false;
    // The unit stays empty because this row builds its text from a decoded file instead.
    QTest::newRow("a file's own breaks, and new ones after its CRs at every edge")
        << QString() << qsizetype(0) << true << false;
    QTest::newRow("one-byte encoding")
        << QStringLiteral("caf\u00e9\n") << qsizetype(2) << false << true;
}

// A text of many parts gives the same bytes whether one thread or several encode it, in
// blocks no larger than asked for.
void TestTextCodec::partsOnThreadsAsOne()
{
    QFETCH(QString, unit);
    QFETCH(qsizetype, shift);
    QFETCH(bool, mixedBreaks);
    QFETCH(bool, windows1252);

    // Gives three full parts and a shorter fourth, so there are three edges to get wrong.
    const qsizetype total = 3 * TextEncoder::PartUnits + 12345;
    std::vector<Text> pieces;
    TextFormat format;
    format.finalBreak = true;
    if (mixedBreaks) {
        // A file with a CRLF, a lone CR and an LF in every eight units, and a break typed right
        // after one of its lone CRs at each edge of the parts: it is written as a CRLF, so that
        // it does not join that CR, only if its part knows how the part before it ends.
        QByteArray bytes;
        // One round is 10 bytes but 8 units: a, b, break, the letter U+00E9, break, c, d, break.
        // The lone CR is unit 4, so the unit behind it is number 5.
        for (qsizetype units = 0; units < total; units += 8)
            bytes += "ab\r\n\xC3\xA9\rcd\n";
        const TextDecoder::Result file = TextDecoder::decode(bytes);
        format = file.format;
        constexpr qsizetype kCycle = 8;
        constexpr qsizetype kAfterCr = 5; // where a unit after a lone CR lies in the cycle
        qsizetype built = 0;
        qsizetype from = 0;
        for (qsizetype edge = TextEncoder::PartUnits; edge < total;
             edge += TextEncoder::PartUnits) {
            // Takes as much of the file as fits before the edge, then steps back to a place just
            // behind a lone CR. With 100 units, (100 - 5) % 8 is 7, so the slice ends at 93, and
            // 93 % 8 is 5.
            qsizetype to = from + (edge - built);
            to -= (to - kAfterCr) % kCycle;
            const qsizetype padding = edge - built - (to - from);
            // The 0 to 7 units given up by stepping back are filled in front of the slice, so that
            // its last unit, the CR's break, lies exactly at edge - 1.
            pieces.emplace_back(QString(padding, u'z'));
            pieces.push_back(file.text.slice(from, to - from));
            pieces.emplace_back(QStringLiteral("\n"));
            // The typed break took the unit at the edge itself, so the next stretch starts one
            // further on, while the file goes on where its slice ended.
            built = edge + 1;
            from = to;
        }
        pieces.push_back(file.text.slice(from, file.text.size() - from));
    } else {
        QString whole = QString(shift, u'-');
        while (whole.size() < total)
            whole += unit;
        // Built in pieces, so that the parts' edges fall inside and between the text's pieces.
        for (qsizetype at = 0; at < whole.size(); at += 777777)
            pieces.emplace_back(
                QStringView(whole).sliced(at, std::min<qsizetype>(777777, whole.size() - at)));
    }
    const Text text = Text::concatenated(pieces);
    if (mixedBreaks) {
        // Checks the construction itself: without a break on each side of the edges, the row would
        // pass without testing what it is for.
        for (qsizetype edge = TextEncoder::PartUnits; edge < total; edge += TextEncoder::PartUnits)
            QVERIFY(text.at(edge - 1) == u'\n' && text.at(edge) == u'\n');
    }

    if (windows1252)
        format.encoding = TextFormat::Encoding::Windows1252;
    format = TextEncoder::formatFor(text, format);
    // The text must not have pushed the encoding over to UTF-8, or the row for one byte per
    // character would test the wrong encoder.
    QCOMPARE(format.encoding,
             windows1252 ? TextFormat::Encoding::Windows1252 : TextFormat::Encoding::Utf8);
    const auto encoded = [&](int threads) {
        QByteArray bytes;
        constexpr qsizetype kBlock = 100000;
        const bool ok = TextEncoder::encode(
            text, format,
            [&bytes](QByteArrayView block) {
                // The same allowance of 8 bytes for a character at a block's end as in
                // encodeInBlocks().
                if (block.size() > kBlock + 8)
                    return false;
                bytes.append(block);
                return true;
            },
            kBlock, threads);
        return ok ? bytes : QByteArray("<sink refused a block>");
    };
    const QByteArray alone = encoded(1);
    // Each unit takes at least one byte. The check also catches a refused block, whose short
    // marker would be the same for all thread counts and so compare equal below.
    QVERIFY(alone.size() >= total);
    QVERIFY(alone == encoded(4));
    QVERIFY(alone == encoded(0));
}
