// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/textlayoutcache.h"
#include "engine/textnavigation.h"
#include "support/testenvironment.h"
#include "support/testfonts.h"

#include <QtTest>

// Where the caret goes over laid-out text, in a face that holds Latin, Hebrew and Arabic.
class TestTextNavigation : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();

    void steps_data();
    void steps();
    void backspaceAndDelete_data();
    void backspaceAndDelete();
    void movesOnTheScreen_data();
    void movesOnTheScreen();
    void rowDirection_data();
    void rowDirection();
    void wordsAndLines_data();
    void wordsAndLines();

private:
    void setText(const QString &text);

    TextLayoutCache m_layout;
    TextNavigation m_navigation{m_layout};
};

namespace {
const QString Family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467");
const QString Hebrew = QStringLiteral("\u05E9\u05DC\u05D5\u05DD");     // shalom, 4 units
const QString Arabic = QStringLiteral("\u0633\u0644\u0627\u0645");     // salam, 4 units
const QString Devanagari = QStringLiteral("\u0938\u094D\u0924\u0947"); // ste, one syllable
const QString Thai = QStringLiteral("\u0E19\u0E49\u0E33");             // nam, one cluster
// "We are going to Peking University today."
const QString Chinese = QStringLiteral("我们今天去北京大学。");
const QString Japanese = QStringLiteral("今日は良い天気ですね。");
const QString ThaiWords = QStringLiteral("สวัสดีครับ");
const QString Khmer = QStringLiteral("ខ្ញុំស្រលាញ់ភាសាខ្មែរ");
const QString Lao = QStringLiteral("ສະບາຍດີເຈົ້າ");
} // namespace

void TestTextNavigation::initTestCase()
{
    prepareTestEnvironment();
    m_layout.setFont(TestFonts::font(TestFonts::Face::DejaVuSans, 12));
    m_layout.setWidth(2000);
}

void TestTextNavigation::setText(const QString &text)
{
    m_layout.setText(Text(text));
    m_layout.clear();
}

void TestTextNavigation::steps_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("position");
    QTest::addColumn<bool>("words");
    QTest::addColumn<QList<int>>("forward");
    QTest::addColumn<QList<int>>("backward");

    // Each row: the stops from position on, forward and backward, until the text's edge.
    const auto row = [](const char *name, const QString &text, int position, bool words,
                        const QList<int> &forward, const QList<int> &backward) {
        QTest::newRow(name) << text << position << words << forward << backward;
    };
    row("letters", "abc", 0, false, {1, 2, 3}, {});
    row("a combining mark", "e\u0301x", 0, false, {2, 3}, {});
    row("a surrogate pair", "a\U0001F600b", 0, false, {1, 3, 4}, {});
    row("an emoji sequence", "x" + Family + "y", 0, false, {1, 9, 10}, {});
    row("a flag", "\U0001F1EA\U0001F1EA!", 0, false, {4, 5}, {});
    row("a line break", "ab\ncd", 2, false, {3, 4, 5}, {1, 0});
    row("a syllable", "a" + Devanagari, 0, false, {1, 5}, {});
    row("a thai cluster", Thai + "x", 4, false, {}, {3, 0});
    // The separators and noncharacters are characters of their line, one stop each.
    row("a line separator", "a\u2028b", 0, false, {1, 2, 3}, {});
    row("a paragraph separator", "a\u2029b", 3, false, {}, {2, 1, 0});
    row("noncharacters", "a\uFDD0\uFDD1b", 0, false, {1, 2, 3, 4}, {});
    row("words", "one two three", 0, true, {4, 8, 13}, {});
    row("words back", "one two three", 13, true, {}, {8, 4, 0});
    row("a word over a line break", "ab\ncd", 2, true, {3, 5}, {0});
    // Scripts written without spaces: the words a dictionary finds, punctuation a step of its
    // own.
    row("chinese words", Chinese, 0, true, {2, 4, 5, 7, 9, 10}, {});
    row("chinese words back", Chinese, 10, true, {}, {9, 7, 5, 4, 2, 0});
    row("japanese words", Japanese, 0, true, {2, 3, 5, 7, 9, 10, 11}, {});
    row("thai words", ThaiWords, 0, true, {6, 10}, {});
    row("khmer words", Khmer, 0, true, {5, 12, 21}, {});
    row("lao words", Lao, 12, true, {}, {7, 0});
    row("chinese after latin", "ok, " + Chinese, 0, true, {2, 4, 6, 8, 9, 11, 13, 14}, {});
}

void TestTextNavigation::steps()
{
    QFETCH(QString, text);
    QFETCH(int, position);
    QFETCH(bool, words);
    QFETCH(QList<int>, forward);
    QFETCH(QList<int>, backward);
    setText(text);
    const auto unit = words ? TextNavigation::Unit::Word : TextNavigation::Unit::Cluster;
    for (const bool ahead : {true, false}) {
        QList<int> seen;
        for (qsizetype at = position;;) {
            const qsizetype next = m_navigation.step(at, unit, ahead);
            if (next == at)
                break;
            seen << int(next);
            at = next;
        }
        QCOMPARE(seen, ahead ? forward : backward);
    }
}

void TestTextNavigation::backspaceAndDelete_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("backspace");
    QTest::addColumn<int>("deleteTo");

    // Backspace at the end of the cluster, Delete at its start (here 1, after an "x").
    const auto row = [](const char *name, const QString &cluster, int backspace) {
        QTest::newRow(name) << "x" + cluster << int(cluster.size()) + 1 << backspace
                            << int(cluster.size()) + 1;
    };
    // Typed from its parts: Backspace takes one code point.
    row("a letter and its mark", "e\u0301", 2);
    row("a letter and two marks", "a\u0301\u0323", 3);
    row("a hindi syllable", Devanagari, 4);
    row("a thai cluster", Thai, 3);
    row("a hebrew letter and its point", "\u05D1\u05BC", 2);
    // Taking a part away would leave a broken sequence: Backspace takes it whole.
    row("an emoji family", Family, 1);
    row("an emoji and its skin tone", "\U0001F44D\U0001F3FD", 1);
    row("a flag", "\U0001F1EA\U0001F1EA", 1);
    row("a keycap", "1\uFE0F\u20E3", 1);
    row("an emoji presentation", "\u2764\uFE0F", 1);
    // One code point anyway.
    row("a surrogate pair", "\U0001F600", 1);
    row("a CJK ideograph", "\u4F60", 1);
    row("a line separator", "\u2028", 1);
    row("a noncharacter", "\uFDD1", 1);
    QTest::newRow("a line break") << "ab\ncd" << 3 << 2 << 3;
}

void TestTextNavigation::backspaceAndDelete()
{
    QFETCH(QString, text);
    QFETCH(int, position);
    QFETCH(int, deleteTo);
    setText(text);
    QTEST(int(m_navigation.backspaceStart(position)), "backspace");
    // Delete takes the whole cluster after the caret, from wherever Backspace starts.
    const qsizetype start = text.contains(u'\n') ? 2 : 1;
    QCOMPARE(int(m_navigation.step(start, TextNavigation::Unit::Cluster, true)), deleteTo);
}

void TestTextNavigation::movesOnTheScreen_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("start");
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QList<int>>("carets");

    // Keys: R and L move by clusters, r and l by words; each caret is the position after a key.
    const auto row = [](const char *name, const QString &text, int start, const char *keys,
                        const QList<int> &carets) {
        QTest::newRow(name) << text << start << QString::fromLatin1(keys) << carets;
    };
    row("latin, right", "abc", 0, "RRRR", {1, 2, 3, 3});
    row("latin, left", "abc", 3, "LLLL", {2, 1, 0, 0});
    // Right to left: Left goes on in the text, Right back.
    row("hebrew, left", Hebrew, 0, "LLLLL", {1, 2, 3, 4, 4});
    row("hebrew, right", Hebrew, 4, "RRRRR", {3, 2, 1, 0, 0});
    row("arabic, left", Arabic, 0, "LLLL", {1, 2, 3, 4});
    // "ab " then the Hebrew word (3-7) then " cd": through it Right goes back in the text. At
    // either edge of the Hebrew word the caret stands at one of the two positions drawn there.
    const QString mixed = "ab " + Hebrew + " cd";
    row("hebrew in latin, right", mixed, 0, "RRRRRRRRRRR", {1, 2, 3, 6, 5, 4, 3, 8, 9, 10, 10});
    row("hebrew in latin, left", mixed, 10, "LLLLLLLLLLL", {9, 8, 7, 4, 5, 6, 7, 2, 1, 0, 0});
    // "שלום ab": the Latin word sits on the left, read from its own left.
    const QString inHebrew = Hebrew + " ab";
    row("latin in hebrew, there and back", inHebrew, 0, "LLLLLLLLRRRRRRRR",
        {1, 2, 3, 4, 5, 6, 7, 7, 6, 5, 4, 3, 2, 1, 0, 0});
    // Arabic-Indic digits in an Arabic line run from left to right, as European digits do in a
    // Hebrew one: "عدد ١٢٣ هنا" and "سعر الكتاب ٢٥٠ ريال".
    const QString count = QStringLiteral("عدد ١٢٣ هنا");
    row("arabic-indic digits, left", count, 0, "LLLLLLLLLLLL",
        {1, 2, 3, 4, 6, 5, 4, 8, 9, 10, 11, 11});
    row("arabic-indic digits, right", count, 11, "RRRRRRRRRRRR",
        {10, 9, 8, 7, 5, 6, 7, 3, 2, 1, 0, 0});
    const QString price = QStringLiteral("سعر الكتاب ٢٥٠ ريال");
    row("arabic-indic digits in a price, left", price, 0, "LLLLLLLLLLLLLLLLLLLL",
        {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 12, 11, 15, 16, 17, 18, 19, 19});
    row("persian digits, left", QStringLiteral("عدد ۱۲۳ هنا"), 0, "LLLLLLLLLLLL",
        {1, 2, 3, 4, 6, 5, 4, 8, 9, 10, 11, 11});
    row("european digits in hebrew, left", Hebrew + " 123 " + Hebrew, 0, "LLLLLLLLLLLLLL",
        {1, 2, 3, 4, 5, 7, 6, 5, 9, 10, 11, 12, 13, 13});
    // Words: forward in the text where the line runs that way, back where it runs the other.
    row("words, latin", "one two three", 0, "rrr", {4, 8, 13});
    row("words, hebrew, left", Hebrew + " " + Hebrew + " " + Hebrew, 0, "lll", {5, 10, 14});
    row("words, hebrew, right", Hebrew + " " + Hebrew + " " + Hebrew, 14, "rrr", {10, 5, 0});
    // Across lines: on at a line's end, whichever way the next line runs.
    row("latin then hebrew", "ab\n" + Hebrew, 2, "RL", {3, 4});
    row("hebrew then latin", Hebrew + "\nab", 4, "LR", {5, 6});
}

void TestTextNavigation::movesOnTheScreen()
{
    QFETCH(QString, text);
    QFETCH(int, start);
    QFETCH(QString, keys);
    QFETCH(QList<int>, carets);
    setText(text);
    TextNavigation::Place place{start, -1};
    QList<int> seen;
    for (const QChar key : keys) {
        const bool right = key == u'R' || key == u'r';
        const auto unit =
            key.isUpper() ? TextNavigation::Unit::Cluster : TextNavigation::Unit::Word;
        const TextNavigation::Place before = place;
        const qsizetype beforeLine = m_layout.text().lineAt(before.position);
        place = m_navigation.moveVisually(place, unit, right);
        seen << int(place.position);
        // Within a line, the caret as drawn moves the way the key says (or stays at an edge).
        if (m_layout.text().lineAt(place.position) == beforeLine &&
            unit == TextNavigation::Unit::Cluster) {
            const qreal was = m_navigation.caretX(before);
            const qreal now = m_navigation.caretX(place);
            if (place.position != before.position || now != was)
                QVERIFY2(right ? now > was : now < was,
                         qPrintable(QStringLiteral("%1 -> %2: x %3 -> %4")
                                        .arg(before.position)
                                        .arg(place.position)
                                        .arg(was)
                                        .arg(now)));
        }
    }
    QCOMPARE(seen, carets);
}

void TestTextNavigation::rowDirection_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("position");
    QTest::addColumn<bool>("rightToLeft");
    QTest::newRow("latin") << "abc" << 1 << false;
    QTest::newRow("hebrew") << Hebrew << 1 << true;
    QTest::newRow("hebrew after digits and spaces") << "12 " + Hebrew << 1 << true;
    QTest::newRow("latin in hebrew") << Hebrew + " ab" << 6 << true;
    QTest::newRow("each line its own") << Hebrew + "\nab" << 6 << false;
}

void TestTextNavigation::rowDirection()
{
    QFETCH(QString, text);
    QFETCH(int, position);
    setText(text);
    QTEST(m_navigation.isRightToLeft(position), "rightToLeft");
}

void TestTextNavigation::wordsAndLines_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("wordFrom");
    QTest::addColumn<int>("wordTo");
    QTest::addColumn<int>("lineFrom");
    QTest::addColumn<int>("lineTo");
    // On "one two\nthree": a line holds its break, the last one has none.
    const QString text = QStringLiteral("one two\nthree");
    QTest::newRow("in a word") << text << 5 << 4 << 7 << 0 << 8;
    QTest::newRow("on a space") << text << 3 << 3 << 4 << 0 << 8;
    QTest::newRow("the last line") << text << 10 << 8 << 13 << 8 << 13;
    // A double click takes the word a dictionary finds.
    QTest::newRow("a chinese word") << Chinese << 6 << 5 << 7 << 0 << 10;
    QTest::newRow("chinese punctuation") << Chinese << 9 << 9 << 10 << 0 << 10;
    QTest::newRow("a japanese word") << Japanese << 5 << 5 << 7 << 0 << 11;
    QTest::newRow("a khmer word") << Khmer << 7 << 5 << 12 << 0 << 21;
    QTest::newRow("a lao word") << Lao << 2 << 0 << 7 << 0 << 12;
    QTest::newRow("a thai word") << ThaiWords << 7 << 6 << 10 << 0 << 10;
}

void TestTextNavigation::wordsAndLines()
{
    QFETCH(QString, text);
    QFETCH(int, position);
    setText(text);
    const auto word = m_navigation.wordAt(position);
    const auto line = m_navigation.lineAt(position);
    QTEST(int(word.first), "wordFrom");
    QTEST(int(word.second), "wordTo");
    QTEST(int(line.first), "lineFrom");
    QTEST(int(line.second), "lineTo");
}

QTEST_MAIN(TestTextNavigation)
#include "tst_textnavigation.moc"
