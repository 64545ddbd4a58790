// SPDX-License-Identifier: GPL-3.0-or-later
#include "documents/textdecoder.h"
#include "documents/textencoder.h"
#include "editing/replacetext.h"
#include "engine/text.h"
#include "support/replacereference.h"

#include <QRandomGenerator>
#include <QTest>

#include <optional>

namespace {

// The restart process as plainly as it can be written: replace the first occurrence, search
// the whole new text again. Gives up (nullopt) past `maxPasses` passes or `maxLength` chars.
std::optional<QString> restartLoop(QString w, const QString &from, const QString &to, int maxPasses,
                                   qsizetype maxLength)
{
    for (int pass = 0;; ++pass) {
        const qsizetype p = w.indexOf(from);
        if (p < 0)
            return w;
        if (pass == maxPasses || w.size() > maxLength)
            return std::nullopt;
        w = w.left(p) + to + w.mid(p + from.size());
    }
}

QString randomText(QRandomGenerator &random, QStringView alphabet, int minLength, int maxLength)
{
    const int length = random.bounded(minLength, maxLength + 1);
    QString s;
    for (int i = 0; i < length; ++i)
        s += alphabet[random.bounded(int(alphabet.size()))];
    return s;
}

// The text cut into pieces of `length` units (the last may be shorter), joined into one value.
Text inPieces(const QString &txt, qsizetype length)
{
    std::vector<Text> parts;
    for (qsizetype at = 0; at < txt.size(); at += length)
        parts.emplace_back(QStringView(txt).sliced(at, std::min(length, txt.size() - at)));
    return Text::concatenated(parts);
}

// The text cut where the random source says, into up to a dozen pieces.
Text inRandomPieces(QRandomGenerator &random, const QString &txt)
{
    std::vector<Text> parts;
    qsizetype at = 0;
    while (at < txt.size()) {
        const qsizetype length =
            random.bounded(1, int(std::min<qsizetype>(txt.size() - at, 12)) + 1);
        parts.emplace_back(QStringView(txt).sliced(at, length));
        at += length;
    }
    return Text::concatenated(parts);
}

// What the version over a text value gives, as a string; "<too large>" when it refused.
QString viaText(const Text &txt, const QString &from, const QString &to,
                qsizetype limit = std::numeric_limits<qsizetype>::max())
{
    const std::optional<Text> result = ReplaceText(txt, from, to, limit);
    return result ? result->toString() : QStringLiteral("<too large>");
}

} // namespace

class TestReplaceText : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void table_data();
    void table();
    void farPositions();
    void longSearchText();
    void largeTextReplacesEveryCharacter();
    void endlessGrowthFallsBackToOnePass();
    void overBudgetFallsBackToOnePass();
    void matchesRestartLoop_data();
    void matchesRestartLoop();
    void textInPieces_data() { table_data(); }
    void textInPieces();
    void textKeepsTheRules();
    void sizeLimit_data();
    void sizeLimit();
    void sizeLimitRefusesBeforeBuilding();
    void memoryLimit_data();
    void memoryLimit();
    void countedInStretches();
    void fileTextKeepsItsBytes_data();
    void fileTextKeepsItsBytes();
};

void TestReplaceText::table_data()
{
    QTest::addColumn<QString>("txt");
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<QString>("expected");

    QTest::newRow("words and a word start") << "cat catalog"
                                            << "cat"
                                            << "dog"
                                            << "dog dogalog";
    QTest::newRow("replacement forms a new match") << "aab"
                                                   << "ab"
                                                   << "b"
                                                   << "b";
    QTest::newRow("deletion in two passes") << "aabb"
                                            << "ab"
                                            << ""
                                            << "";
    QTest::newRow("deletion cascades") << "aaabbbc"
                                       << "ab"
                                       << ""
                                       << "c";
    QTest::newRow("not found leaves the text") << "some text"
                                               << "xyz"
                                               << "q"
                                               << "some text";
    QTest::newRow("case-sensitive") << "cat Cat"
                                    << "Cat"
                                    << "dog"
                                    << "cat dog";
    QTest::newRow("lower case untouched by upper") << "cat"
                                                   << "Cat"
                                                   << "dog"
                                                   << "cat";
    QTest::newRow("empty text") << ""
                                << "a"
                                << "b"
                                << "";
    QTest::newRow("empty search text keeps the text") << "abc"
                                                      << ""
                                                      << "x"
                                                      << "abc";
    QTest::newRow("whole text replaced") << "abc"
                                         << "abc"
                                         << "xy"
                                         << "xy";
    QTest::newRow("search text longer than text") << "ab"
                                                  << "abc"
                                                  << "x"
                                                  << "ab";
    QTest::newRow("overlapping matches") << "aaa"
                                         << "aa"
                                         << "b"
                                         << "ba";
    QTest::newRow("shrinking run") << "aaaa"
                                   << "aa"
                                   << "a"
                                   << "a";
    QTest::newRow("single characters") << "banana"
                                       << "a"
                                       << "o"
                                       << "bonono";
    QTest::newRow("line breaks") << "one\ntwo\n"
                                 << "\n"
                                 << " "
                                 << "one two ";
    QTest::newRow("replacement equals search text") << "abab"
                                                    << "ab"
                                                    << "ab"
                                                    << "abab";
    QTest::newRow("replacement contains search text, one pass") << "aba"
                                                                << "a"
                                                                << "aa"
                                                                << "aabaa";
    QTest::newRow("replacement wraps search text") << "abab"
                                                   << "ab"
                                                   << "xaby"
                                                   << "xabyxaby";
    QTest::newRow("replacement ends with search text") << "aa"
                                                       << "a"
                                                       << "ba"
                                                       << "baba";
    QTest::newRow("same length, ends (sorting)") << "aabb"
                                                 << "ab"
                                                 << "ba"
                                                 << "bbaa";
    QTest::newRow("growing, ends") << "aab"
                                   << "ab"
                                   << "bba"
                                   << "bbbbaa";
    QTest::newRow("growing, endless: one pass") << "aab"
                                                << "ab"
                                                << "bbaa"
                                                << "abbaa";
}

void TestReplaceText::table()
{
    QFETCH(QString, txt);
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(QString, expected);
    QCOMPARE(ReplaceReference::replaceText(txt, from, to), expected);
}

void TestReplaceText::farPositions()
{
    const QString pad(40000, QLatin1Char('x'));
    QCOMPARE(ReplaceReference::replaceText(pad + "cat" + pad + "cat", "cat", "dog"),
             pad + "dog" + pad + "dog");
    // A cascade that reaches back across position 32,767.
    const QString as(40000, QLatin1Char('a'));
    QCOMPARE(ReplaceReference::replaceText("x" + as + "b", "ab", "b"), QStringLiteral("xb"));
}

void TestReplaceText::longSearchText()
{
    const QString from(40000, QLatin1Char('a'));
    QCOMPARE(ReplaceReference::replaceText(from + "ab", from, ""), QStringLiteral("ab"));
    QCOMPARE(ReplaceReference::replaceText("<" + from + ">", from, "-"), QStringLiteral("<->"));
}

void TestReplaceText::largeTextReplacesEveryCharacter()
{
    const QString txt(1 << 20, QLatin1Char('a'));
    QCOMPARE(ReplaceReference::replaceText(txt, "a", "b"), QString(1 << 20, QLatin1Char('b')));
}

// The rewrite keeps making a new occurrence ahead of the scan; ReplaceText must end, with
// the one-pass result, however the budget is set.
void TestReplaceText::endlessGrowthFallsBackToOnePass()
{
    const QString txt = QString(3000, QLatin1Char('a')) + "b";
    QCOMPARE(ReplaceReference::replaceText(txt, "ab", "bbaa"),
             ReplaceReference::replaceOnce(txt, "ab", "bbaa"));
}

// A rewrite that would end, but only after more passes than the budget allows (sorting 'a's
// behind 'b's takes one pass per pair), is treated as endless too, so it cannot hold the
// program for minutes.
void TestReplaceText::overBudgetFallsBackToOnePass()
{
    const QString txt = QString(2000, QLatin1Char('a')) + QString(2000, QLatin1Char('b'));
    QCOMPARE(ReplaceReference::replaceText(txt, "ab", "ba"),
             ReplaceReference::replaceOnce(txt, "ab", "ba"));
    // The same rewrite on a text whose sort fits in the budget is followed to its end.
    const QString small = QString(200, QLatin1Char('a')) + QString(200, QLatin1Char('b'));
    QCOMPARE(ReplaceReference::replaceText(small, "ab", "ba"),
             QString(200, QLatin1Char('b')) + QString(200, QLatin1Char('a')));
}

void TestReplaceText::matchesRestartLoop_data()
{
    QTest::addColumn<QString>("alphabet");
    QTest::addColumn<int>("maxText");
    QTest::addColumn<int>("maxFrom");
    QTest::addColumn<int>("maxTo");
    QTest::addColumn<int>("cases");

    QTest::newRow("two letters, short") << "ab" << 10 << 3 << 4 << 20000;
    QTest::newRow("three letters, short") << "abc" << 10 << 3 << 4 << 20000;
    QTest::newRow("two letters, long search texts") << "ab" << 60 << 7 << 8 << 3000;
    QTest::newRow("one letter") << "a" << 12 << 4 << 5 << 2000;
    // Search and replacement texts often without a letter in common: the one-pass shortcut.
    QTest::newRow("five letters, short") << "abcde" << 14 << 3 << 3 << 8000;
}

// Against the plain restart loop: where it ends within its bounds, the results are equal;
// where it does not, the result is a text with no occurrence left or the one-pass result.
void TestReplaceText::matchesRestartLoop()
{
    QFETCH(QString, alphabet);
    QFETCH(int, maxText);
    QFETCH(int, maxFrom);
    QFETCH(int, maxTo);
    QFETCH(int, cases);

    QRandomGenerator random(20240611u);
    int compared = 0;
    int exact = 0;
    for (int i = 0; i < cases; ++i) {
        const QString txt = randomText(random, alphabet, 0, maxText);
        const QString from = randomText(random, alphabet, 1, maxFrom);
        const QString to = randomText(random, alphabet, 0, maxTo);
        const QString got = ReplaceReference::replaceText(txt, from, to);
        const auto context =
            qPrintable(QStringLiteral("'%1' by '%2' in '%3' gave '%4'").arg(from, to, txt, got));
        // The version over a text value gives the same, however the text is split, and with a
        // size limit it gives the same or refuses exactly when the result would not fit.
        QVERIFY2(viaText(inRandomPieces(random, txt), from, to) == got, context);
        // (Every third case: the sanitizer builds run this test too.)
        if (i % 3 == 0) {
            const qsizetype limit = random.bounded(maxText * 2 + 1);
            const QString limited = viaText(inRandomPieces(random, txt), from, to, limit);
            const bool fits = got.size() <= std::max(limit, txt.size());
            QVERIFY2(limited == (fits ? got : QStringLiteral("<too large>")), context);
        }
        if (to.contains(from)) {
            QVERIFY2(got == ReplaceReference::replaceOnce(txt, from, to), context);
            continue;
        }
        ++compared;
        const std::optional<QString> reference = restartLoop(txt, from, to, 500, 2000);
        if (reference) {
            ++exact;
            QVERIFY2(got == *reference, context);
        } else {
            QVERIFY2(to.size() >= from.size(), context);
            QVERIFY2(!got.contains(from) || got == ReplaceReference::replaceOnce(txt, from, to),
                     context);
        }
    }
    QVERIFY(exact > compared / 2);
}

// Every row of the table over a text split into pieces of one, two and three units, so that
// occurrences and cascades cross the joins.
void TestReplaceText::textInPieces()
{
    QFETCH(QString, txt);
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(QString, expected);
    for (qsizetype length : {1, 2, 3, 1000}) {
        QVERIFY2(viaText(inPieces(txt, length), from, to) == expected,
                 qPrintable(QStringLiteral("pieces of %1").arg(length)));
    }
}

// The large cases, where the restart scan runs long, the budget and the fallback are reached.
void TestReplaceText::textKeepsTheRules()
{
    const QString pad(40000, QLatin1Char('x'));
    const QString far = pad + "cat" + pad + "cat";
    QCOMPARE(viaText(inPieces(far, 7), "cat", "dog"),
             ReplaceReference::replaceText(far, "cat", "dog"));
    const QString cascade = "x" + QString(40000, QLatin1Char('a')) + "b";
    QCOMPARE(viaText(inPieces(cascade, 4096), "ab", "b"), QStringLiteral("xb"));
    const QString longFrom(40000, QLatin1Char('a'));
    QCOMPARE(viaText(inPieces("<" + longFrom + ">", 333), longFrom, "-"), QStringLiteral("<->"));
    const QString endless = QString(3000, QLatin1Char('a')) + "b";
    QCOMPARE(viaText(inPieces(endless, 100), "ab", "bbaa"),
             ReplaceReference::replaceOnce(endless, "ab", "bbaa"));
    const QString sorting = QString(2000, QLatin1Char('a')) + QString(2000, QLatin1Char('b'));
    QCOMPARE(viaText(inPieces(sorting, 100), "ab", "ba"),
             ReplaceReference::replaceOnce(sorting, "ab", "ba"));
    const QString every(1 << 20, QLatin1Char('a'));
    QCOMPARE(viaText(inPieces(every, 65536), "a", "b"), QString(1 << 20, QLatin1Char('b')));
    // Runs that fill the output's batches to the brim, then a character on its own.
    for (qsizetype run : {16383, 16384, 16385, 32768}) {
        const QString brim =
            QString(run, QLatin1Char('x')) + "cat" + QString(run, QLatin1Char('y'));
        QCOMPARE(viaText(inPieces(brim, run), "cat", "dog"),
                 ReplaceReference::replaceText(brim, "cat", "dog"));
        QCOMPARE(viaText(inPieces(brim, run), "ca", "c"),
                 ReplaceReference::replaceText(brim, "ca", "c"));
    }
    // Not found: the very same text comes back.
    const Text unchanged = inPieces(far, 7);
    QVERIFY(ReplaceText(unchanged, u"dog", u"cat")->contentEquals(unchanged));
}

void TestReplaceText::sizeLimit_data()
{
    QTest::addColumn<QString>("txt");
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<qsizetype>("limit");
    QTest::addColumn<QString>("expected");

    const QString refused = QStringLiteral("<too large>");
    QTest::newRow("one character, fits exactly") << "aaaa"
                                                 << "a"
                                                 << "bb" << qsizetype(8) << "bbbbbbbb";
    QTest::newRow("one character, one too many") << "aaaa"
                                                 << "a"
                                                 << "bb" << qsizetype(7) << refused;
    QTest::newRow("restart growth, fits exactly") << "aab"
                                                  << "ab"
                                                  << "bba" << qsizetype(6) << "bbbbaa";
    QTest::newRow("restart growth, one too many") << "aab"
                                                  << "ab"
                                                  << "bba" << qsizetype(5) << refused;
    QTest::newRow("replacement contains the text") << "a-a"
                                                   << "a"
                                                   << "aa" << qsizetype(4) << refused;
    // Endless growth runs far past the limit before the budget ends it; its one pass fits.
    QTest::newRow("endless growth, one pass fits") << "aab"
                                                   << "ab"
                                                   << "bbaa" << qsizetype(5) << "abbaa";
    QTest::newRow("endless growth, one pass too large") << "aab"
                                                        << "ab"
                                                        << "bbaa" << qsizetype(4) << refused;
    // A text already past the limit may still shrink or keep its length.
    QTest::newRow("past the limit, shrinking") << "aaaabbbb"
                                               << "ab"
                                               << "" << qsizetype(2) << "";
    QTest::newRow("past the limit, same length") << "abab"
                                                 << "ab"
                                                 << "xy" << qsizetype(0) << "xyxy";
    QTest::newRow("past the limit, growing") << "abab"
                                             << "ab"
                                             << "xyz" << qsizetype(0) << refused;
    QTest::newRow("nothing found past the limit") << "abab"
                                                  << "c"
                                                  << "xyz" << qsizetype(0) << "abab";
    QTest::newRow("empty search text") << "abab"
                                       << ""
                                       << "xyz" << qsizetype(0) << "abab";
}

void TestReplaceText::sizeLimit()
{
    QFETCH(QString, txt);
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(qsizetype, limit);
    QFETCH(QString, expected);
    for (qsizetype length : {1, 1000})
        QCOMPARE(viaText(inPieces(txt, length), from, to, limit), expected);
}

// Half a million lines of one letter, the letter replaced by 4,400 characters: the result would
// be two thousand million characters, which is refused without trying to build it.
void TestReplaceText::sizeLimitRefusesBeforeBuilding()
{
    QString lines;
    for (int i = 0; i < 500000; ++i)
        lines += QStringLiteral("a\n");
    const QString to(4400, QLatin1Char('z'));
    QCOMPARE(viaText(Text(lines), "a", to, qsizetype(1) << 30), QStringLiteral("<too large>"));
}

Q_DECLARE_METATYPE(ReplaceResult::Outcome)

void TestReplaceText::memoryLimit_data()
{
    QTest::addColumn<QString>("txt");
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<qint64>("memory");
    QTest::addColumn<qsizetype>("units");
    QTest::addColumn<ReplaceResult::Outcome>("outcome");
    QTest::addColumn<bool>("gaveWay");
    using O = ReplaceResult::Outcome;
    const qsizetype any = std::numeric_limits<qsizetype>::max();
    // Each result copies 100,000 units (200 kB); 500 kB are held elsewhere to begin with.
    const QString every(100000, u'a');
    const QString growing = every + u'b';
    QTest::newRow("one pass, fits beside what is held")
        << every << "a"
        << "b" << qint64(1000000) << any << O::Replaced << false;
    QTest::newRow("one pass, what is held gives way")
        << every << "a"
        << "b" << qint64(400000) << any << O::Replaced << true;
    QTest::newRow("one pass, more than the limit alone")
        << every << "a"
        << "b" << qint64(100000) << any << O::OutOfMemory << false;
    QTest::newRow("one pass, too long comes first")
        << every << "a"
        << "bb" << qint64(100000) << qsizetype(150000) << O::TooLarge << false;
    QTest::newRow("restarting, fits beside what is held")
        << growing << "ab"
        << "bc" << qint64(1000000) << any << O::Replaced << false;
    QTest::newRow("restarting, what is held gives way")
        << growing << "ab"
        << "bc" << qint64(450000) << any << O::Replaced << true;
    QTest::newRow("restarting, more than the limit alone")
        << growing << "ab"
        << "bc" << qint64(100000) << any << O::OutOfMemory << false;
    QTest::newRow("nothing found") << every << "c"
                                   << "b" << qint64(0) << any << O::Replaced << false;
}

// The memory a Replace adds is held to the limit: memory held elsewhere (the undo history's)
// gives way first, never more of it than the Replace needs, and only a Replace that the limit
// could not take alone is refused, as such; a one-pass Replace is measured before any of it is
// built, so that a refused one costs what is held nothing.
void TestReplaceText::memoryLimit()
{
    QFETCH(QString, txt);
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(qint64, memory);
    QFETCH(qsizetype, units);
    QFETCH(ReplaceResult::Outcome, outcome);
    QFETCH(bool, gaveWay);
    constexpr qint64 heldAtFirst = 500000;
    qint64 held = heldAtFirst;
    ReplaceLimits limits;
    limits.memory = memory;
    limits.units = units;
    limits.release = [&held](qint64 keepAtMost) {
        held = std::min(held, keepAtMost);
        return held;
    };
    const Text text = inPieces(txt, 4096);
    const ReplaceResult result = ReplaceText(text, from, to, limits);
    QCOMPARE(result.outcome, outcome);
    QCOMPARE(held < heldAtFirst, gaveWay);
    if (outcome == ReplaceResult::Outcome::Replaced) {
        QCOMPARE(result.text.toString(), ReplaceReference::replaceText(txt, from, to));
        QVERIFY(result.memory + held <= memory || result.memory == 0);
        // No more was given up than the Replace needed.
        QVERIFY(!gaveWay || memory - held < result.memory + result.memory / 2);
    } else {
        QVERIFY(result.text.isEmpty());
    }
}

// The one pass counted a stretch per worker gives about the figure counted at once (a stretch
// kept that a worker's end cuts in two is counted as two), and the same text.
void TestReplaceText::countedInStretches()
{
    QString txt;
    for (int i = 0; i < 3000; ++i)
        txt += QStringLiteral("the cat sat, ") + QString(i % 300, u'x');
    ReplaceLimits limits;
    // Less than the worst case (every unit copied), so that the pass is counted.
    limits.memory = 3 * txt.size();
    const Text text = inPieces(txt, 5000);
    const QString expected = ReplaceReference::replaceText(txt, "cat", "dog");
    ReplaceRules::setStretch(qsizetype(1) << 30);
    const ReplaceResult whole = ReplaceText(text, u"cat", u"dog", limits);
    QCOMPARE(whole.outcome, ReplaceResult::Outcome::Replaced);
    QVERIFY(whole.memory > 0);
    for (qsizetype stretch : {300, 4096, 65536}) {
        ReplaceRules::setStretch(stretch);
        const ReplaceResult parts = ReplaceText(text, u"cat", u"dog", limits);
        QCOMPARE(parts.outcome, ReplaceResult::Outcome::Replaced);
        if (stretch >= 4096)
            QVERIFY(std::abs(parts.memory - whole.memory) < whole.memory / 100);
        QCOMPARE(parts.text.toString(), expected);
    }
    ReplaceRules::setStretch(qsizetype(1) << 21);
}

QTEST_APPLESS_MAIN(TestReplaceText)
void TestReplaceText::fileTextKeepsItsBytes_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<QByteArray>("expected");

    QByteArray mixed;
    QByteArray replaced;
    for (int i = 0; i < 400; ++i) {
        const char *end = i % 3 == 0 ? "\r\n" : i % 3 == 1 ? "\n" : "\r";
        mixed += "the cat sat on the mat, line " + QByteArray::number(i) + end;
        replaced += "a cat sat on a mat, line " + QByteArray::number(i) + end;
    }
    QTest::newRow("one pass, mixed breaks") << mixed << "the"
                                            << "a" << replaced;
    QTest::newRow("restarting, mixed breaks") << mixed << "at"
                                              << "t" << QByteArray(mixed).replace("at", "t");
    QTest::newRow("separators around the match")
        << QByteArray("x\xE2\x80\xA8old\xE2\x80\xA9y\r\nold\n") << "old"
        << "new" << QByteArray("x\xE2\x80\xA8new\xE2\x80\xA9y\r\nnew\n");
}

// Replacing in a file's text changes the matches and nothing else of the file's bytes: its
// line breaks of every kind come back as they were.
void TestReplaceText::fileTextKeepsItsBytes()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(QByteArray, expected);
    const TextDecoder::Result read = TextDecoder::decode(file, 97);
    const std::optional<Text> result = ReplaceText(read.text, from, to, qsizetype(1) << 30);
    QVERIFY(result.has_value());
    QByteArray saved;
    QVERIFY(TextEncoder::encode(*result, TextEncoder::formatFor(*result, read.format),
                                [&saved](QByteArrayView block) {
                                    saved.append(block);
                                    return true;
                                }));
    QCOMPARE(saved, expected);
}

#include "tst_replacetext.moc"
