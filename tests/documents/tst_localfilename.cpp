// SPDX-License-Identifier: GPL-3.0-or-later
#include "documents/localfilename.h"

#include <QSysInfo>
#include <QTest>
#include <QUrl>

// Checks how file names, which are plain bytes on disk, are carried in a QString. Decoding a name
// and encoding it again must give the very same bytes, whether or not they are valid UTF-8, and
// names that are not must be reported as holding raw bytes. A second table runs encoded URLs
// through ofLocalUrl and compares the bytes of the resulting name.
class TestLocalFileName : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void roundTrip_data();
    void roundTrip();
    void ofLocalUrl_data();
    void ofLocalUrl();
};

void TestLocalFileName::roundTrip_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<bool>("raw");

    const QString fffd(QChar::ReplacementCharacter);
    QTest::newRow("ASCII") << QByteArray("/tmp/notes.txt") << "/tmp/notes.txt" << false;
    QTest::newRow("UTF-8") << QByteArray("caf\xC3\xA9 \xE2\x82\xAC.txt")
                           << QString::fromUtf8("caf\xC3\xA9 \xE2\x82\xAC.txt") << false;
    QTest::newRow("four-byte character")
        << QByteArray("\xF0\x9F\x98\x80.txt") << QString::fromUtf8("\xF0\x9F\x98\x80.txt") << false;
    // These bytes are U+1F080, in UTF-16 the pair D83C DC80. The low half belongs to a character
    // here, so the name must not count as holding raw bytes.
    QTest::newRow("character whose low surrogate looks like an escape")
        << QByteArray("\xF0\x9F\x82\x80") << QString::fromUtf8("\xF0\x9F\x82\x80") << false;
    QTest::newRow("Latin-1 byte") << QByteArray("caf\xE9.txt") << "caf" + fffd + ".txt" << true;
    QTest::newRow("Latin-1 after a four-byte character")
        << QByteArray("\xF0\x9F\x98\x80\xE9") << QString::fromUtf8("\xF0\x9F\x98\x80") + fffd
        << true;
    QTest::newRow("lone continuation byte") << QByteArray("a\x80z") << "a" + fffd + "z" << true;
    // Each byte that cannot be decoded is shown as a replacement character of its own: the two
    // bytes left of a three-byte sequence give two.
    QTest::newRow("truncated sequence at the end")
        << QByteArray("ab\xE2\x82") << "ab" + fffd + fffd << true;
    // A lax decoder would read these two bytes as 0x2F, a slash, and so change the path; they have
    // to stay two raw bytes.
    QTest::newRow("overlong slash") << QByteArray("\xC0\xAF") << fffd + fffd << true;
    // The three bytes would spell U+DCE9, a lone surrogate, which UTF-8 does not allow.
    QTest::newRow("encoded surrogate") << QByteArray("\xED\xB3\xA9") << fffd + fffd + fffd << true;
    // The bytes work out to 0x110000, one past the last code point.
    QTest::newRow("beyond U+10FFFF")
        << QByteArray("\xF4\x90\x80\x80") << fffd + fffd + fffd + fffd << true;
    // The slash after each high byte keeps the next one from continuing its sequence, so all 128
    // are invalid on their own.
    QTest::newRow("every high byte") << [] {
        QByteArray all;
        for (int b = 0x80; b <= 0xFF; ++b)
            all.append(char(b)).append('/');
        return all;
    }() << QString() << true;
}

void TestLocalFileName::roundTrip()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, shown);
    QFETCH(bool, raw);

    const QString name = LocalFileName::decode(bytes);
    QCOMPARE(LocalFileName::encode(name), bytes);
    QCOMPARE(LocalFileName::holdsRawBytes(name), raw);
    if (!shown.isEmpty())
        QCOMPARE(LocalFileName::displayed(name), shown);
    // What Qt itself decodes the same way stays the same string.
    if (!raw)
        QCOMPARE(name, QString::fromUtf8(bytes));
}

void TestLocalFileName::ofLocalUrl_data()
{
    QTest::addColumn<QByteArray>("url");
    QTest::addColumn<QByteArray>("bytes"); // of the name; "" for none

    QTest::newRow("a file") << QByteArray("file:///tmp/notes.txt") << QByteArray("/tmp/notes.txt");
    // The number sign has to be written %23 in the URL; bare, it would begin the fragment and cut
    // the name short.
    QTest::newRow("escaped characters")
        << QByteArray("file:///tmp/my%20notes%20%231.txt") << QByteArray("/tmp/my notes #1.txt");
    QTest::newRow("UTF-8") << QByteArray("file:///tmp/caf%C3%A9.txt")
                           << QByteArray("/tmp/caf\xC3\xA9.txt");
    QTest::newRow("a byte that is not UTF-8")
        << QByteArray("file:///tmp/caf%E9.txt") << QByteArray("/tmp/caf\xE9.txt");
    QTest::newRow("localhost") << QByteArray("file://localhost/tmp/a") << QByteArray("/tmp/a");
    // The host name is asked for at run time, so the row holds on whatever machine runs the test.
    QTest::newRow("this machine by name")
        << "file://" + QSysInfo::machineHostName().toUtf8() + "/tmp/a" << QByteArray("/tmp/a");
    // The .invalid domain is reserved and never names a real host, so this cannot be the machine
    // running the test.
    QTest::newRow("another machine")
        << QByteArray("file://elsewhere.invalid/tmp/a") << QByteArray();
    QTest::newRow("a web address") << QByteArray("https://example.org/a.txt") << QByteArray();
    QTest::newRow("not a URL") << QByteArray("") << QByteArray();
}

// The file a dropped URL names, byte for byte; nothing for a URL of no local file.
void TestLocalFileName::ofLocalUrl()
{
    QFETCH(QByteArray, url);
    QFETCH(QByteArray, bytes);
    const QString name = LocalFileName::ofLocalUrl(QUrl::fromEncoded(url));
    QCOMPARE(LocalFileName::encode(name), bytes);
}

QTEST_APPLESS_MAIN(TestLocalFileName)
#include "tst_localfilename.moc"
