// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/textlayoutcache.h"
#include "support/testenvironment.h"
#include "support/testfonts.h"

#include <QFontMetricsF>
#include <QGlyphRun>
#include <QRawFont>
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
    void longLineReadsAsOneParagraph_data();
    void longLineReadsAsOneParagraph();
    void anEditKeepsTheLineOtherUnits();
    void longClustersAreLaidOutInPieces();
    void anEditAboveMovesTheLinesBelow_data();
    void anEditAboveMovesTheLinesBelow();
    void emojiAreDrawnInColour_data();
    void emojiAreDrawnInColour();

private:
    QStringList rows(TextLayoutCache &cache) const;

    QFont m_font;
    qreal m_advance = 0;
};

void TestTextLayoutCache::initTestCase()
{
    prepareTestEnvironment();
    m_font = TestFonts::font(TestFonts::Face::LiberationMono, 8);
    m_font.setPixelSize(10);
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

namespace {
// Words of many lengths in a sequence that never repeats, as in prose: (alef bet ...).
QString prose(qsizetype length, bool hebrew, const QList<std::pair<qsizetype, qsizetype>> &latin)
{
    static const QStringList hebrewWords = {
        QStringLiteral("\u05E9\u05DC\u05D5\u05DD"),
        QStringLiteral("\u05E2\u05D5\u05DC\u05DD"),
        QStringLiteral("\u05D1\u05D9\u05EA"),
        QStringLiteral("\u05D0"),
        QStringLiteral("\u05DE\u05D7\u05E9\u05D1\u05D4\u05D8\u05D5\u05D1\u05D4"),
        QStringLiteral("\u05E1\u05E4\u05E8\u05D9\u05DD"),
        QStringLiteral("\u05DC\u05D0")};
    static const QStringList latinWords = {"editor", "a", "window", "of", "text", "naive", "line"};
    QString text;
    quint32 state = 12345;
    while (text.size() < length) {
        state = state * 1664525u + 1013904223u;
        bool inLatin = !hebrew;
        for (const auto &[from, to] : latin)
            inLatin = inLatin || (text.size() >= from && text.size() < to);
        const QStringList &words = inLatin ? latinWords : hebrewWords;
        text += words.at(int((state >> 8) % quint32(words.size()))) + u' ';
    }
    return text.left(length);
}
} // namespace

void TestTextLayoutCache::longLineReadsAsOneParagraph_data()
{
    QTest::addColumn<bool>("hebrew");
    QTest::newRow("left to right") << false;
    // A Latin word where each segment starts, which once set that segment's direction.
    QTest::newRow("right to left, Latin words at the joins") << true;
}

void TestTextLayoutCache::longLineReadsAsOneParagraph()
{
    // Three segments' worth of one line: every row runs the line's way, and no row ends short
    // where one segment gives way to the next.
    QFETCH(bool, hebrew);
    const qsizetype step = TextLayoutCache::SegmentStep;
    const QString line =
        prose(3 * step + 100, hebrew, {{step - 300, step + 100}, {2 * step - 300, 2 * step + 100}});
    const QFont font = TestFonts::font(TestFonts::Face::DejaVuSans, 10);
    TextLayoutCache cache;
    cache.setFont(font);
    const qreal width = 400;
    cache.setWidth(width);
    cache.setText(Text(line));
    QCOMPARE(cache.segmentCount(0), 3);
    for (qsizetype k = 1; k < 3; ++k) {
        const qsizetype join = cache.segmentStart(0, k);
        if (hebrew)
            QVERIFY2(line.at(join).script() == QChar::Script_Latin, qPrintable(QString::number(k)));
    }
    int rows = 0;
    for (LayoutRow row = cache.rowAt(0); row.isValid(); row = cache.nextRow(row)) {
        ++rows;
        QCOMPARE(row.unit->rightToLeft, hebrew);
        const QRectF drawn = row.line().naturalTextRect();
        // Right to left rows sit on the right, the others on the left.
        if (hebrew)
            QVERIFY2(drawn.right() > width - 2, qPrintable(QString::number(row.start())));
        else
            QVERIFY2(drawn.left() < 1, qPrintable(QString::number(row.start())));
        const LayoutRow next = cache.nextRow(row);
        if (!next.isValid())
            break;
        // No row but the line's last is short: the words here are far narrower than a third
        // of the width, so a row wrapped from the line's start is always fuller than that.
        QVERIFY2(row.line().naturalTextWidth() > width * 2 / 3,
                 qPrintable(QStringLiteral("row at %1 of segment %2 is %3 wide")
                                .arg(row.start())
                                .arg(row.unit->segment)
                                .arg(row.line().naturalTextWidth())));
    }
    QVERIFY(rows > 100);
}

void TestTextLayoutCache::anEditKeepsTheLineOtherUnits()
{
    // A key in a long line lays out again only the stretch around it: the line's other units
    // are kept, and the rows still run over the whole line without a gap.
    const qsizetype step = TextLayoutCache::SegmentStep;
    QString line = prose(6 * step, false, {});
    TextLayoutCache cache;
    cache.setFont(TestFonts::font(TestFonts::Face::LiberationSans, 9));
    cache.setWidth(300);
    Text text(line);
    cache.setText(text);
    const qsizetype count = cache.segmentCount(0);
    QList<std::shared_ptr<const LayoutUnit>> before;
    for (qsizetype k = 0; k < count; ++k)
        before << cache.unit(0, k);
    const qsizetype at = cache.segmentStart(0, 2) + 50;
    text = text.replaced(at, 0, u"x");
    line.insert(at, u'x');
    cache.setText(text);
    cache.lineEdited(0, at, 0, 1);
    for (qsizetype k = 0; k < count; ++k) {
        const auto unit = cache.unit(0, k);
        QCOMPARE(unit->layout.text(), line.mid(unit->start, unit->length));
        if (k != 2)
            QVERIFY2(unit == before.at(k), qPrintable(QString::number(k)));
    }
    qsizetype expected = 0;
    for (LayoutRow row = cache.rowAt(0); row.isValid(); row = cache.nextRow(row)) {
        QCOMPARE(row.start(), expected);
        expected = row.unit->start + (row.row + 1 < row.unit->rows()
                                          ? row.unit->layout.lineAt(row.row + 1).textStart()
                                          : row.unit->length);
    }
    QCOMPARE(expected, line.size());
}

void TestTextLayoutCache::longClustersAreLaidOutInPieces()
{
    // A letter with thousands of marks is one cluster; it is laid out a piece at a time, cut
    // between code points, and the pieces follow each other without a gap.
    const QString line = QStringLiteral("ab a") + QString(3000, QChar(0x0301)) +
                         QStringLiteral(" c") + QStringLiteral("\U0001D400").repeated(10);
    TextLayoutCache cache;
    cache.setFont(m_font);
    cache.setWidth(300);
    cache.setText(Text(line));
    qsizetype expected = 0;
    int units = 0;
    for (auto unit = cache.unit(0, 0); unit; unit = cache.nextInLine(*unit)) {
        ++units;
        QCOMPARE(unit->start, expected);
        QVERIFY(unit->length <= TextLayoutCache::MaxClusterRun + 4);
        QVERIFY(!line.at(unit->start).isLowSurrogate());
        QCOMPARE(unit->layout.text(), line.mid(unit->start, unit->length));
        QCOMPARE(cache.unitAt(unit->start + unit->length / 2), unit);
        expected += unit->length;
    }
    QCOMPARE(expected, line.size());
    QVERIFY(units > 3000 / int(TextLayoutCache::MaxClusterRun));
}

void TestTextLayoutCache::anEditAboveMovesTheLinesBelow_data()
{
    QTest::addColumn<QString>("below");
    QTest::addColumn<int>("removed");
    QTest::addColumn<int>("added");

    // Lines longer than a piece keep where their pieces start, longer than two segments where
    // their segments join: positions in the text, which move with an edit of a line above.
    const QString pieces = QStringLiteral("x").repeated(400);
    const QString segments = QStringLiteral("word ").repeated(1000);
    QTest::newRow("a line in pieces, a unit taken away above") << pieces << 1 << 0;
    QTest::newRow("a line in pieces, a unit added above") << pieces << 0 << 1;
    QTest::newRow("a line in segments, a unit taken away above") << segments << 1 << 0;
    QTest::newRow("a line in segments, three units added above") << segments << 0 << 3;
}

void TestTextLayoutCache::anEditAboveMovesTheLinesBelow()
{
    QFETCH(QString, below);
    QFETCH(int, removed);
    QFETCH(int, added);
    QString lines = QStringLiteral("short line\n") + below + QStringLiteral("\nend line");
    TextLayoutCache cache;
    cache.setFont(m_font);
    cache.setWidth(300);
    Text text(lines);
    cache.setText(text);
    // Everything laid out once, so that every line has its units, pieces and joins.
    const QStringList before = rows(cache);
    QVERIFY(before.size() > 3);
    const qsizetype at = 10 - removed;
    text = text.replaced(at, removed, QString(added, u'y'));
    lines.replace(at, removed, QString(added, u'y'));
    cache.setText(text);
    cache.lineEdited(0, at, removed, added);
    // The rows tile the text, each unit holding its own stretch of it.
    qsizetype expected = 0;
    for (LayoutRow row = cache.rowAt(0); row.isValid(); row = cache.nextRow(row)) {
        QCOMPARE(row.start(), expected);
        QCOMPARE(row.unit->layout.text(), lines.mid(row.unit->start, row.unit->length));
        expected = row.end();
        if (row.unit->lastOfLine && row.row + 1 == row.unit->rows() && expected < lines.size())
            ++expected; // the line break
    }
    QCOMPARE(expected, lines.size());
    for (qsizetype line = 1; line < 3; ++line) {
        const qsizetype start = text.lineStart(line);
        const auto unit = cache.unitAt(start);
        QCOMPARE(unit->line, line);
        QCOMPARE(unit->start, start);
        QCOMPARE(unit->piece, 0);
        QCOMPARE(cache.unitAt(start + text.lineLength(line))->line, line);
    }
}

void TestTextLayoutCache::emojiAreDrawnInColour_data()
{
    QTest::addColumn<int>("face");
    QTest::addColumn<QString>("emoji");
    QTest::addColumn<bool>("inColour");

    const struct {
        TestFonts::Face face;
        const char *name;
    } faces[] = {{TestFonts::Face::LiberationSans, "liberation sans"},
                 {TestFonts::Face::LiberationMono, "liberation mono"},
                 {TestFonts::Face::DejaVuSans, "dejavu sans"}};
    const struct {
        const char *name;
        QString text;
        bool inColour;
    } sequences[] = {
        {"a skin tone", QStringLiteral("\U0001F44D\U0001F3FD"), true},
        {"a family", QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467"), true},
        {"a flag", QStringLiteral("\U0001F1EF\U0001F1F5"), true},
        {"a keycap", QStringLiteral("1\uFE0F\u20E3"), true},
        {"a face", QStringLiteral("\U0001F600"), true},
        {"a heart asked for in colour", QStringLiteral("\u2764\uFE0F"), true},
        // Emoji shown as text by default stay in the text's font, or its fallback.
        {"a digit", QStringLiteral("1"), false},
        {"a heart as text", QStringLiteral("\u2764"), false},
        {"a smiling face asked for as text", QStringLiteral("\u263A\uFE0E"), false},
    };
    for (const auto &f : faces) {
        for (const auto &sequence : sequences)
            QTest::addRow("%s, %s", f.name, sequence.name)
                << int(f.face) << sequence.text << sequence.inColour;
    }
}

// Emoji are drawn whole in the colour emoji font, whichever font the text is in: one glyph,
// not boxes, nor a sequence broken over several fonts.
void TestTextLayoutCache::emojiAreDrawnInColour()
{
    QFETCH(int, face);
    QFETCH(QString, emoji);
    QFETCH(bool, inColour);
    const QFont colour = TestFonts::font(TestFonts::Face::NotoColorEmoji, 12);
    if (colour.family().isEmpty())
        QSKIP("Noto Color Emoji is not installed (package fonts-noto-color-emoji): emoji in "
              "colour are not tested");
    QFont font = TestFonts::font(TestFonts::Face(face), 12);
    // With fallback fonts, as the program has them, where emoji are drawn in colour; without,
    // where they are not, so that nothing but the text's font could draw them.
    if (inColour)
        font.setStyleStrategy(QFont::PreferDefault);
    TextLayoutCache cache;
    cache.setFont(font);
    cache.setWidth(2000);
    const QString text = QStringLiteral("a ") + emoji + QStringLiteral(" b");
    cache.setText(Text(text));
    const auto unit = cache.unitAt(0);
    const QList<QGlyphRun> runs = unit->layout.glyphRuns(2, int(emoji.size()));
    QVERIFY(!runs.isEmpty());
    if (inColour) {
        QCOMPARE(runs.size(), 1);
        QCOMPARE(runs.at(0).rawFont().familyName(), colour.family());
        QCOMPARE(runs.at(0).glyphIndexes().size(), 1);
        QVERIFY(runs.at(0).glyphIndexes().at(0) != 0);
    } else {
        for (const QGlyphRun &run : runs)
            QVERIFY2(run.rawFont().familyName() != colour.family(),
                     qPrintable(run.rawFont().familyName()));
    }
    // The text around keeps its font.
    const QList<QGlyphRun> before = unit->layout.glyphRuns(0, 1);
    QCOMPARE(before.size(), 1);
    QCOMPARE(before.at(0).rawFont().familyName(), font.family());
    // And so while an input method writes before it: "a" "ni" " " and the emoji.
    if (inColour) {
        const auto composing = cache.unitWithPreedit(1, QStringLiteral("ni"), 2);
        const QList<QGlyphRun> shown = composing->layout.glyphRuns(4, int(emoji.size()));
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown.at(0).rawFont().familyName(), colour.family());
        QCOMPARE(composing->layout.glyphRuns(1, 2).at(0).rawFont().familyName(), font.family());
    }
}

QTEST_MAIN(TestTextLayoutCache)
#include "tst_textlayoutcache.moc"
