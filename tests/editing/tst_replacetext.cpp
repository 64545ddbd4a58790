#include "editing/replacetext.h"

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
    QCOMPARE(ReplaceText(txt, from, to), expected);
}

void TestReplaceText::farPositions()
{
    const QString pad(40000, QLatin1Char('x'));
    QCOMPARE(ReplaceText(pad + "cat" + pad + "cat", "cat", "dog"), pad + "dog" + pad + "dog");
    // A cascade that reaches back across position 32,767.
    const QString as(40000, QLatin1Char('a'));
    QCOMPARE(ReplaceText("x" + as + "b", "ab", "b"), QStringLiteral("xb"));
}

void TestReplaceText::longSearchText()
{
    const QString from(40000, QLatin1Char('a'));
    QCOMPARE(ReplaceText(from + "ab", from, ""), QStringLiteral("ab"));
    QCOMPARE(ReplaceText("<" + from + ">", from, "-"), QStringLiteral("<->"));
}

void TestReplaceText::largeTextReplacesEveryCharacter()
{
    const QString txt(1 << 20, QLatin1Char('a'));
    QCOMPARE(ReplaceText(txt, "a", "b"), QString(1 << 20, QLatin1Char('b')));
}

// The rewrite keeps making a new occurrence ahead of the scan; ReplaceText must end, with
// the one-pass result, however the budget is set.
void TestReplaceText::endlessGrowthFallsBackToOnePass()
{
    const QString txt = QString(3000, QLatin1Char('a')) + "b";
    QCOMPARE(ReplaceText(txt, "ab", "bbaa"), ReplaceRules::replaceOnce(txt, "ab", "bbaa"));
}

// A rewrite that would end, but only after more passes than the budget allows (sorting 'a's
// behind 'b's takes one pass per pair), is treated as endless too, so it cannot hold the
// program for minutes.
void TestReplaceText::overBudgetFallsBackToOnePass()
{
    const QString txt = QString(2000, QLatin1Char('a')) + QString(2000, QLatin1Char('b'));
    QCOMPARE(ReplaceText(txt, "ab", "ba"), ReplaceRules::replaceOnce(txt, "ab", "ba"));
    // The same rewrite on a text whose sort fits in the budget is followed to its end.
    const QString small = QString(200, QLatin1Char('a')) + QString(200, QLatin1Char('b'));
    QCOMPARE(ReplaceText(small, "ab", "ba"),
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
        const QString got = ReplaceText(txt, from, to);
        const auto context =
            qPrintable(QStringLiteral("'%1' by '%2' in '%3' gave '%4'").arg(from, to, txt, got));
        if (to.contains(from)) {
            QVERIFY2(got == ReplaceRules::replaceOnce(txt, from, to), context);
            continue;
        }
        ++compared;
        const std::optional<QString> reference = restartLoop(txt, from, to, 500, 2000);
        if (reference) {
            ++exact;
            QVERIFY2(got == *reference, context);
        } else {
            QVERIFY2(to.size() >= from.size(), context);
            QVERIFY2(!got.contains(from) || got == ReplaceRules::replaceOnce(txt, from, to),
                     context);
        }
    }
    QVERIFY(exact > compared / 2);
}

QTEST_APPLESS_MAIN(TestReplaceText)
#include "tst_replacetext.moc"
