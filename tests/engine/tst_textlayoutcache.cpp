#include "engine/textlayoutcache.h"
#include "support/testenvironment.h"

#include <QFontMetricsF>
#include <QtTest>

// Where lines wrap and where long lines are cut into segments, with a fixed-pitch font so that
// widths can be given in characters.
class TestTextLayoutCache : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();

    void wrapsAt_data();
    void wrapsAt();
    void longLineSegments_data();
    void longLineSegments();
    void estimateRoundTrips();

private:
    QStringList rows(TextLayoutCache &cache) const;

    QFont m_font;
    qreal m_advance = 0;
};

void TestTextLayoutCache::initTestCase()
{
    prepareTestEnvironment();
    m_font = QFont(QStringLiteral("DejaVu Sans Mono"));
    m_font.setPixelSize(10);
    m_font.setStyleHint(QFont::Monospace);
    m_advance = QFontMetricsF(m_font).horizontalAdvance(u'm');
    QVERIFY(m_advance > 0);
    QCOMPARE(QFontMetricsF(m_font).horizontalAdvance(u'i'), m_advance);
}

QStringList TestTextLayoutCache::rows(TextLayoutCache &cache) const
{
    QStringList result;
    for (LayoutRow row = cache.rowAt(0); row.isValid(); row = cache.nextRow(row))
        result << cache.text().mid(row.start(), row.end() - row.start());
    return result;
}

void TestTextLayoutCache::wrapsAt_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("columns");
    QTest::addColumn<QStringList>("rows");

    QTest::newRow("fits") << "one two" << 20 << QStringList{"one two"};
    QTest::newRow("at word boundaries")
        << "one two three four" << 8 << QStringList{"one two ", "three ", "four"};
    QTest::newRow("word longer than the line")
        << "abcdefghijkl" << 5 << QStringList{"abcde", "fghij", "kl"};
    QTest::newRow("long word after a short one")
        << "ab abcdefghij" << 5 << QStringList{"ab ", "abcde", "fghij"};
    QTest::newRow("each line on its own")
        << "one\ntwo three" << 6 << QStringList{"one", "two ", "three"};
    QTest::newRow("empty lines keep a row") << "a\n\nb" << 6 << QStringList{"a", "", "b"};
    // Widths of rows with a tab are one tab stop plus the columns.
    QTest::newRow("tab then a word that fits") << "a\tbc" << 3 << QStringList{"a\tbc"};
    QTest::newRow("tab pushes the next word down")
        << "a\tbcdef" << 3 << QStringList{"a\t", "bcdef"};
}

void TestTextLayoutCache::wrapsAt()
{
    QFETCH(QString, text);
    QFETCH(int, columns);
    TextLayoutCache cache;
    cache.setFont(m_font);
    cache.setText(Text(text));
    // Tab stops are every 80 pixels; a row with a tab is given one stop more.
    const qreal tabs = text.contains(u'\t') ? 80 : 0;
    cache.setWidth(tabs + columns * m_advance + 0.5);
    QTEST(rows(cache), "rows");
}

void TestTextLayoutCache::longLineSegments_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("atBreaks");

    QTest::newRow("words") << QStringLiteral("word ").repeated(6000) << true;
    QTest::newRow("no break at all") << QStringLiteral("a").repeated(30000) << false;
    QTest::newRow("combining marks, no break")
        << QStringLiteral("e\u0301").repeated(15000) << false;
    QTest::newRow("surrogate pairs, no break")
        << QStringLiteral("\U0001D400").repeated(15000) << false;
    QTest::newRow("short lines around")
        << QStringLiteral("x\n") + QStringLiteral("ab cd ").repeated(5000) + QStringLiteral("\ny")
        << true;
}

void TestTextLayoutCache::longLineSegments()
{
    QFETCH(QString, line);
    QFETCH(bool, atBreaks);
    TextLayoutCache cache;
    cache.setFont(m_font);
    cache.setWidth(300);
    const Text text(line);
    cache.setText(text);
    const qsizetype longest = text.lineCount() == 1 ? 0 : 1;
    const qsizetype start = text.lineStart(longest);
    const qsizetype length = text.lineLength(longest);
    const qsizetype count = cache.segmentCount(longest);
    QCOMPARE(count, length / TextLayoutCache::SegmentStep);
    QCOMPARE(cache.segmentStart(longest, 0), start);
    QCOMPARE(cache.segmentStart(longest, count), start + length);

    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, line);
    qsizetype previous = start;
    for (qsizetype k = 1; k < count; ++k) {
        const qsizetype boundary = cache.segmentStart(longest, k);
        QVERIFY(boundary > previous);
        const qsizetype fixed = start + k * TextLayoutCache::SegmentStep;
        QVERIFY2(boundary > fixed - 1100 && boundary < fixed + 40, qPrintable(QString::number(k)));
        graphemes.setPosition(int(boundary));
        QVERIFY2(graphemes.isAtBoundary(), qPrintable(QString::number(boundary)));
        if (atBreaks)
            QVERIFY(line.at(boundary - 1).isSpace());
        // Every position finds the segment that holds it.
        QCOMPARE(cache.segmentOf(longest, boundary), k);
        QCOMPARE(cache.segmentOf(longest, boundary - 1), k - 1);
        // The segment's layout holds exactly its stretch of the line.
        const auto unit = cache.unit(longest, k - 1);
        QCOMPARE(unit->start, previous);
        QCOMPARE(unit->length, boundary - previous);
        QCOMPARE(unit->layout.text(), line.mid(previous, boundary - previous));
        previous = boundary;
    }
    QCOMPARE(cache.segmentOf(longest, start + length), count - 1);
    // Rows run over the segments without a gap.
    qsizetype expected = start;
    int guard = 0;
    for (LayoutRow row = cache.rowAt(start); row.isValid() && row.unit->line == longest;
         row = cache.nextRow(row)) {
        QCOMPARE(row.start(), expected);
        expected = row.end();
        QVERIFY(++guard < 100000);
    }
    QCOMPARE(expected, start + length);
}

void TestTextLayoutCache::estimateRoundTrips()
{
    QString lines;
    for (int i = 0; i < 2000; ++i)
        lines += QStringLiteral("line %1 ").arg(i).repeated(1 + i % 7) + QLatin1Char('\n');
    TextLayoutCache cache;
    cache.setFont(m_font);
    cache.setWidth(200);
    cache.setText(Text(lines));
    double previous = -1;
    for (qsizetype p = 0; p <= lines.size(); p += 997) {
        const double rows = cache.estimatedRowsBefore(p);
        QVERIFY(rows > previous);
        previous = rows;
        const qsizetype back = cache.positionForEstimate(rows);
        QVERIFY2(qAbs(back - p) <= 1, qPrintable(QStringLiteral("%1 -> %2").arg(p).arg(back)));
    }
    QCOMPARE(cache.positionForEstimate(0), 0);
    QCOMPARE(cache.positionForEstimate(1e12), lines.size());
}

QTEST_MAIN(TestTextLayoutCache)
#include "tst_textlayoutcache.moc"
