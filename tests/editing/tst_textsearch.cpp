// SPDX-License-Identifier: GPL-3.0-or-later
#include "editing/textsearch.h"
#include "engine/text.h"

#include <QTest>

// Checks a search that answers with the 1-based position, in UTF-16 units, of the first occurrence
// at or after a start, or 0 when there is none. One table of cases drives two tests: the first
// searches a plain string, the second searches a document text, whole and then cut in two at each
// possible place, and both must give the same answers. Two more tests repeat this with positions
// beyond 65,535, in a string and in a text put together by edits.
class TestTextSearch : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void search_data();
    void search();
    void farPositions();
    // Qt Test finds a test's rows by its name plus "_data", so this forwarding runs the same table
    // over divided text.
    void inPieces_data() { search_data(); }
    void inPieces();
    void farPositionsInPieces();
};

void TestTextSearch::search_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<qsizetype>("start");
    QTest::addColumn<qsizetype>("expected");

    QTest::newRow("found at the start") << "abc"
                                        << "a" << qsizetype(1) << qsizetype(1);
    QTest::newRow("found later") << "xxabc"
                                 << "abc" << qsizetype(1) << qsizetype(3);
    QTest::newRow("start skips an earlier one") << "abcabc"
                                                << "abc" << qsizetype(2) << qsizetype(4);
    QTest::newRow("start on the occurrence") << "abcabc"
                                             << "abc" << qsizetype(4) << qsizetype(4);
    QTest::newRow("not found") << "abc"
                               << "d" << qsizetype(1) << qsizetype(0);
    QTest::newRow("case-sensitive") << "some text"
                                    << "Text" << qsizetype(1) << qsizetype(0);
    QTest::newRow("case matches") << "some Text"
                                  << "Text" << qsizetype(1) << qsizetype(6);
    // Occurrences may overlap: "aa" lies at 1, 2 and 3 of "aaaa", so a start of 2 answers 2. From
    // 4 a single unit is left, too short to match.
    QTest::newRow("overlapping from 2") << "aaaa"
                                        << "aa" << qsizetype(2) << qsizetype(2);
    QTest::newRow("overlapping from 3") << "aaaa"
                                        << "aa" << qsizetype(3) << qsizetype(3);
    QTest::newRow("overlapping from 4") << "aaaa"
                                        << "aa" << qsizetype(4) << qsizetype(0);
    QTest::newRow("last character") << "abc"
                                    << "c" << qsizetype(3) << qsizetype(3);
    QTest::newRow("start just past the end") << "abc"
                                             << "c" << qsizetype(4) << qsizetype(0);
    QTest::newRow("start far past the end") << "abc"
                                            << "a" << qsizetype(1000) << qsizetype(0);
    QTest::newRow("start 0 counts as 1") << "abc"
                                         << "a" << qsizetype(0) << qsizetype(1);
    QTest::newRow("negative start counts as 1") << "abc"
                                                << "b" << qsizetype(-5) << qsizetype(2);
    // An empty pattern counts as not found. QString::indexOf would report a match at the start
    // here, so its answer can't simply be passed on with 1 added.
    QTest::newRow("empty pattern") << "abc"
                                   << "" << qsizetype(1) << qsizetype(0);
    QTest::newRow("empty text") << ""
                                << "a" << qsizetype(1) << qsizetype(0);
    QTest::newRow("both empty") << ""
                                << "" << qsizetype(1) << qsizetype(0);
    QTest::newRow("pattern longer than text") << "ab"
                                              << "abc" << qsizetype(1) << qsizetype(0);
    QTest::newRow("whole text") << "abc"
                                << "abc" << qsizetype(1) << qsizetype(1);
    QTest::newRow("across a line break") << "one\ntwo"
                                         << "e\nt" << qsizetype(1) << qsizetype(3);
    // The four UTF-8 bytes become a surrogate pair, two units, which puts "a" at 3. The literal is
    // broken in two because "a" is a hex digit and would otherwise be read as part of the last
    // escape.
    QTest::newRow("positions in UTF-16 units") << QString::fromUtf8("\xF0\x9F\x98\x80"
                                                                    "a")
                                               << "a" << qsizetype(1) << qsizetype(3);
}

void TestTextSearch::search()
{
    QFETCH(QString, text);
    QFETCH(QString, pattern);
    QFETCH(qsizetype, start);
    QFETCH(qsizetype, expected);
    QCOMPARE(TextSearch(text, pattern, start), expected);
}

// Nothing is held in 16 bits: starts and occurrences past 32,767 and 65,535 behave alike.
void TestTextSearch::farPositions()
{
    // The first needle follows 70,000 units and so is at 70001; the second follows 70,000 + 6 + 10
    // units and is at 70017. Starting one past either of them must miss it.
    const QString text = QString(70000, QLatin1Char('x')) + QStringLiteral("needle") +
                         QString(10, QLatin1Char('x')) + QStringLiteral("needle");
    QCOMPARE(TextSearch(text, u"needle", 1), qsizetype(70001));
    QCOMPARE(TextSearch(text, u"needle", 40000), qsizetype(70001));
    QCOMPARE(TextSearch(text, u"needle", 70002), qsizetype(70017));
    QCOMPARE(TextSearch(text, u"needle", 70018), qsizetype(0));
}

// Over a document's text the same rules hold wherever the text is split into pieces, a match
// straddling the join included.
void TestTextSearch::inPieces()
{
    QFETCH(QString, text);
    QFETCH(QString, pattern);
    QFETCH(qsizetype, start);
    QFETCH(qsizetype, expected);
    QCOMPARE(TextSearch(Text(text), pattern, start), expected);
    // The bound is inclusive, so the first and last rounds have an empty piece at one end; an
    // empty text still gets one round.
    for (qsizetype split = 0; split <= text.size(); ++split) {
        const Text pieces = Text::concatenated(
            {Text(QStringView(text).first(split)), Text(QStringView(text).sliced(split))});
        QVERIFY2(TextSearch(pieces, pattern, start) == expected,
                 qPrintable(QStringLiteral("split at %1").arg(split)));
    }
}

void TestTextSearch::farPositionsInPieces()
{
    // Edits leave the needles split across the places they were typed in.
    Text text(QString(70010, QLatin1Char('x')));
    text.replace(70000, 0, u"nee");
    text.replace(70003, 0, u"dle");
    // Offsets given to replace count from 0, unlike search positions. These six units go in ahead
    // of the needle at offset 70000 and push it to 70006, which the search reports as 70007.
    text.replace(40000, 0, u"ne");
    text.replace(40002, 0, u"edle");
    QCOMPARE(TextSearch(text, u"needle", 1), qsizetype(40001));
    QCOMPARE(TextSearch(text, u"needle", 40002), qsizetype(70007));
    QCOMPARE(TextSearch(text, u"needle", 70008), qsizetype(0));
}

QTEST_APPLESS_MAIN(TestTextSearch)
#include "tst_textsearch.moc"
