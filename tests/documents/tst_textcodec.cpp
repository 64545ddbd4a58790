#include "documents/textcodec.h"
#include "support/testenvironment.h"

#include <QRandomGenerator>
#include <QTest>

using Encoding = TextFormat::Encoding;
using Break = TextFormat::Break;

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
};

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
    QTest::newRow("UTF-8 without BOM")
        << QByteArray("gr\xC3\xBC\xC3\x9F \xE2\x82\xAC \xF0\x9F\x98\x80\n") << true;
    QTest::newRow("UTF-8 with BOM") << QByteArray("\xEF\xBB\xBFgr\xC3\xBC\xC3\x9F\r\n") << true;
    QTest::newRow("BOM only") << QByteArray("\xEF\xBB\xBF") << true;
    QTest::newRow("two BOMs") << QByteArray("\xEF\xBB\xBF\xEF\xBB\xBFx") << true;
    QTest::newRow("UTF-8 no-break space") << QByteArray("a\xC2\xA0"
                                                        "b\n")
                                          << true;
    QTest::newRow("UTF-8 line and paragraph separators")
        << QByteArray("a\xE2\x80\xA8 b\xE2\x80\xA9 c\n") << true;
    QTest::newRow("UTF-8 frame noncharacters") << QByteArray("a\xEF\xB7\x90 b\xEF\xB7\x91") << true;
    QTest::newRow("Latin-1 text") << QByteArray("gr\xFC\xDF dich, caf\xE9\r\n") << false;
    QTest::newRow("Latin-1 no-break space") << QByteArray("a\xA0 b\n") << false;
    QTest::newRow("NUL bytes") << QByteArray("a\0b\0\0c\n", 7) << true;
    QTest::newRow("NUL bytes in Latin-1") << QByteArray("\0\xFF\0\n", 4) << false;
    QTest::newRow("overlong UTF-8") << QByteArray("\xC0\x80 x") << false;
    QTest::newRow("UTF-8 surrogate") << QByteArray("\xED\xA0\x80") << false;
    QTest::newRow("above U+10FFFF") << QByteArray("\xF4\x90\x80\x80") << false;
    QTest::newRow("truncated sequence") << QByteArray("abc\xE2\x82") << false;
    QTest::newRow("random binary") << randomBytes(65536, 7) << false;
    QTest::newRow("random binary with BOM")
        << QByteArray("\xEF\xBB\xBF") + randomBytes(4096, 11) << false;
}

void TestTextCodec::roundTripIsByteIdentical()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, utf8);

    const TextCodec::Decoded decoded = TextCodec::decode(bytes);
    QCOMPARE(decoded.format.encoding == Encoding::Utf8, utf8);
    QVERIFY(!decoded.text.contains(u'\r'));
    QCOMPARE(TextCodec::encode(decoded.text, decoded.format), bytes);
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
    QTest::newRow("LF lines, then a line separator") << QByteArray("a\nb\xE2\x80\xA8"
                                                                   "c\n")
                                                     << QStringLiteral("a\nb\nc\n") << false;
    QTest::newRow("CR before CRLF") << QByteArray("a\r\r\nb") << QStringLiteral("a\n\nb") << false;
    QTest::newRow("BOM is not text") << QByteArray("\xEF\xBB\xBFx") << QStringLiteral("x") << true;
    QTest::newRow("second BOM is text")
        << QByteArray("\xEF\xBB\xBF\xEF\xBB\xBFx") << QStringLiteral("\uFEFFx") << true;
    QTest::newRow("Latin-1 byte per character")
        << QByteArray("\xE9\x80") << QString(QStringLiteral("\u00E9\u0080")) << false;
    QTest::newRow("paragraph separator shows as a line") << QByteArray("a\xE2\x80\xA9"
                                                                       "b")
                                                         << QStringLiteral("a\nb") << false;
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
    QTest::newRow("new empty document") << QByteArray() << true << QString() << QByteArray("\n");
    QTest::newRow("new document with Latin-1 letters is UTF-8")
        << QByteArray() << true << QStringLiteral("\u00E9") << QByteArray("\xC3\xA9\n");
    QTest::newRow("CRLF file with a line added stays CRLF")
        << QByteArray("a\r\nb\r\n") << false << QStringLiteral("a\nb\nc\n")
        << QByteArray("a\r\nb\r\nc\r\n");
    QTest::newRow("CR file whose final break was deleted gets it back")
        << QByteArray("a\rb\r") << false << QStringLiteral("a\nb") << QByteArray("a\rb\r");
    QTest::newRow("file without final break stays without")
        << QByteArray("a\r\nb") << false << QStringLiteral("a\nbc") << QByteArray("a\r\nbc");
    QTest::newRow("mixed file, same break count, breaks kept in order")
        << QByteArray("a\r\nb\nc\r\n") << false << QStringLiteral("ax\nbx\ncx\n")
        << QByteArray("ax\r\nbx\ncx\r\n");
    QTest::newRow("mixed file, break added, majority kind everywhere")
        << QByteArray("a\r\nb\nc\r\n") << false << QStringLiteral("a\nb\nc\nd\n")
        << QByteArray("a\r\nb\r\nc\r\nd\r\n");
    QTest::newRow("mixed file, tie goes to LF")
        << QByteArray("a\r\nb\n") << false << QStringLiteral("a\nb\nc\n")
        << QByteArray("a\nb\nc\n");
    QTest::newRow("UTF-8 BOM kept after an edit")
        << QByteArray("\xEF\xBB\xBFx\n") << false << QStringLiteral("xy\n")
        << QByteArray("\xEF\xBB\xBFxy\n");
    QTest::newRow("Latin-1 file stays Latin-1")
        << QByteArray("caf\xE9\n") << false << QStringLiteral("caf\u00E9s\n")
        << QByteArray("caf\xE9s\n");
    QTest::newRow("Latin-1 file given a euro sign becomes UTF-8, nothing lost")
        << QByteArray("caf\xE9\n") << false << QStringLiteral("caf\u00E9 \u20AC\n")
        << QByteArray("caf\xC3\xA9 \xE2\x82\xAC\n");
}

void TestTextCodec::editedTextIsWritten()
{
    QFETCH(QByteArray, original);
    QFETCH(bool, newDocument);
    QFETCH(QString, edited);
    QFETCH(QByteArray, written);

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
    for (int i = 0; i < 3; ++i) {
        const TextCodec::Decoded reopened = TextCodec::decode(bytes);
        bytes = TextCodec::encode(reopened.text, reopened.format);
        QCOMPARE(bytes, first);
    }
}

QTEST_GUILESS_MAIN(TestTextCodec)
#include "tst_textcodec.moc"
