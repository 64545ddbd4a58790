// SPDX-License-Identifier: GPL-3.0-or-later
#include "about/helplinks.h"

#include <QTest>

// The values the build was configured with, passed to this test as to the program.
class TestHelpLinks : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs the slot with the _data suffix first to fill a table, then calls the test of
    // the same name once for each row.
    void helpItemLink_data();
    void helpItemLink();
    void networkLink_data();
    void networkLink();
    void networkCaptionsNameTheirSites();
    void mailtoUrl_data();
    void mailtoUrl();
};

void TestHelpLinks::helpItemLink_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("ReadMe has no link") << 0 << QByteArray();
    // The address macro must expand to a string literal, since it is joined to "mailto:" while
    // compiling.
    QTest::newRow("Email the Author") << 1 << QByteArray("mailto:" TARVIK_AUTHOR_EMAIL);
    QTest::newRow("Tarvik Homepage") << 2 << QByteArray(TARVIK_HOMEPAGE_URL);
    // Index 3 stands for a submenu; the links under it come from networkLink(), which has indexes
    // of its own from 0.
    QTest::newRow("network submenu has none itself") << 3 << QByteArray();
    QTest::newRow("About has none") << 5 << QByteArray();
    QTest::newRow("negative") << -1 << QByteArray();
    QTest::newRow("past the end") << 6 << QByteArray();
}

void TestHelpLinks::helpItemLink()
{
    QFETCH(int, index);
    QFETCH(QByteArray, expected);
    const QUrl url = HelpLinks::helpItemLink(index);
    QCOMPARE(url.toEncoded(), expected);
    // toEncoded() gives empty bytes for an invalid URL too, so emptiness is compared for itself as
    // well.
    QCOMPARE(url.isEmpty(), expected.isEmpty());
}

void TestHelpLinks::networkLink_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("first site") << 0 << QByteArray(TARVIK_NETWORK1_URL);
    QTest::newRow("second site") << 1 << QByteArray(TARVIK_NETWORK2_URL);
    QTest::newRow("third site") << 2 << QByteArray(TARVIK_NETWORK3_URL);
    QTest::newRow("negative") << -1 << QByteArray();
    QTest::newRow("past the end") << 3 << QByteArray();
}

void TestHelpLinks::networkLink()
{
    QFETCH(int, index);
    QFETCH(QByteArray, expected);
    QCOMPARE(HelpLinks::networkLink(index).toEncoded(), expected);
}

void TestHelpLinks::networkCaptionsNameTheirSites()
{
    const auto &sites = HelpLinks::networkSites();
    // Entry n must carry the caption configured with the same number as its URL, or a menu entry
    // would lead to another site than it names.
    QCOMPARE(sites[0].caption, QStringLiteral(TARVIK_NETWORK1_CAPTION));
    QCOMPARE(sites[1].caption, QStringLiteral(TARVIK_NETWORK2_CAPTION));
    QCOMPARE(sites[2].caption, QStringLiteral(TARVIK_NETWORK3_CAPTION));
    // An empty QUrl is not valid, so a site configured without an address fails here too.
    for (const auto &site : sites)
        QVERIFY2(site.url.isValid(), qPrintable(site.url.errorString()));
}

void TestHelpLinks::mailtoUrl_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("plain address")
        << "someone@example.org" << QByteArray("mailto:someone@example.org");
    QTest::newRow("already a link")
        << "mailto:someone@example.org" << QByteArray("mailto:someone@example.org");
    QTest::newRow("link in capitals")
        << "MAILTO:someone@example.org" << QByteArray("mailto:someone@example.org");
    QTest::newRow("surrounding blanks")
        << "  someone@example.org " << QByteArray("mailto:someone@example.org");
    QTest::newRow("empty gives no link") << "" << QByteArray();
    // Three blanks are trimmed to nothing, which must give an empty URL and not a bare "mailto:".
    QTest::newRow("blank gives no link") << "   " << QByteArray();
}

void TestHelpLinks::mailtoUrl()
{
    QFETCH(QString, address);
    QFETCH(QByteArray, expected);
    QCOMPARE(HelpLinks::mailtoUrl(address).toEncoded(), expected);
}

// No QGuiApplication is made, so the test runs without a display.
QTEST_GUILESS_MAIN(TestHelpLinks)
#include "tst_helplinks.moc"
