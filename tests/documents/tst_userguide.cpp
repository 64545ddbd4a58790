// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/frmeditor.h"
#include "support/fakeservices.h"
#include "support/testenvironment.h"

#include <QAction>
#include <QDirIterator>
#include <QFile>
#include <QMenu>
#include <QRegularExpression>
#include <QtTest>

namespace {

// Checks the user guide against the program from both sides: each shortcut found in the main
// window's actions and menus must appear in the guide, and each sentence-like quote in the guide
// must occur among the string literals of the sources. Both tests read the guide and the sources
// from the source tree at run time. A guide that cannot be opened comes back as empty text, which
// the tests turn into failures.
QString guideText()
{
    QFile file(QStringLiteral(TARVIK_SOURCE_DIR "/resources/Readme.txt"));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

QString simplified(const QString &text)
{
    return text.simplified();
}

// The string literals of the program's sources, those next to each other joined as the compiler
// joins them, escapes read.
QStringList programTexts()
{
    QStringList texts;
    QDirIterator files(QStringLiteral(TARVIK_SOURCE_DIR "/src"), {"*.cpp", "*.h"}, QDir::Files,
                       QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QString source = QString::fromUtf8(file.readAll());
        QString joined;
        bool open = false;    // within a literal
        bool pending = false; // a literal ended, only blanks since
        for (qsizetype i = 0; i < source.size(); ++i) {
            const QChar c = source[i];
            if (open) {
                if (c == u'\\' && i + 1 < source.size()) {
                    const QChar next = source[++i];
                    // An escaped quote is taken here, so it does not end the literal; line breaks
                    // and tabs become blanks to suit the simplified quotes.
                    joined += next == u'n' || next == u't' ? QChar(u' ') : next;
                } else if (c == u'"') {
                    open = false;
                    pending = true;
                } else {
                    joined += c;
                }
            } else if (c == u'"' && (i == 0 || source[i - 1] != u'\'')) {
                open = true;
            } else if (pending && !c.isSpace()) {
                // Only a nonblank that opens no literal finishes the text; until then joined keeps
                // growing, so "a" "b" gives "ab".
                texts << simplified(joined);
                joined.clear();
                pending = false;
            }
        }
    }
    return texts;
}

// The quote is the program's text, or a part of one; %1, %n and the like stand for anything.
bool isProgramText(const QString &quote, const QStringList &texts)
{
    for (const QString &text : texts) {
        if (text.contains(quote))
            return true;
        if (!text.contains(u'%'))
            continue;
        static const QRegularExpression placeholder(QStringLiteral("%(\\d|n)"));
        QStringList pieces;
        qsizetype fixed = 0;
        for (const QString &piece : text.split(placeholder)) {
            pieces << QRegularExpression::escape(piece);
            // For "Page %1 of %2" the pieces are "Page ", " of " and an empty one, so fixed is 9
            // and quotes of up to 18 characters are tried.
            fixed += piece.size();
        }
        // "%1" alone, or nearly, would stand for any quote at all.
        if (fixed * 2 < quote.size())
            continue;
        // Each placeholder must stand for at least one character, and the escaped pieces match
        // literally, so a "?" in a text stays a question mark.
        const QString pattern = pieces.join(QStringLiteral(".+"));
        if (QRegularExpression(QRegularExpression::anchoredPattern(pattern))
                .match(quote)
                .hasMatch())
            return true;
    }
    return false;
}

} // namespace

// The guide that Help > ReadMe shows names the program's keys and quotes its own texts.
class TestUserGuide : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { prepareTestEnvironment(); }

    void namesEveryKeyOfTheMainWindow_data();
    void namesEveryKeyOfTheMainWindow();
    void quotesTheProgramsOwnTexts_data();
    void quotesTheProgramsOwnTexts();
};

void TestUserGuide::namesEveryKeyOfTheMainWindow_data()
{
    QTest::addColumn<QString>("key");
    FakeServices fakes;
    frmEditor editor(fakes.services());
    QStringList keys;
    // Shortcuts may sit on the window itself or in menus at any depth; an action met in both
    // places adds its key once.
    QList<QAction *> actions = editor.actions();
    for (QMenu *menu : editor.findChildren<QMenu *>())
        actions << menu->actions();
    for (const QAction *action : std::as_const(actions)) {
        const QString key = action->shortcut().toString(QKeySequence::PortableText);
        if (!key.isEmpty() && !keys.contains(key))
            keys << key;
    }
    // Too few keys would mean the collection broke, and the test would then pass with little
    // checked.
    QVERIFY(keys.size() > 10);
    for (const QString &key : std::as_const(keys))
        QTest::newRow(qPrintable(key)) << key;
}

void TestUserGuide::namesEveryKeyOfTheMainWindow()
{
    QFETCH(QString, key);
    // The key must stand alone: "F1" is not found in "F10" or in "Shift+F1".
    static const QRegularExpression named(QStringLiteral("(?<![\\w+])%1(?![\\w+])"));
    const QString guide = guideText();
    QVERIFY(!guide.isEmpty());
    QVERIFY2(
        guide.contains(QRegularExpression(named.pattern().arg(QRegularExpression::escape(key)))),
        qPrintable(key + " is not in the guide"));
}

void TestUserGuide::quotesTheProgramsOwnTexts_data()
{
    QTest::addColumn<QString>("quote");
    // What the guide quotes as the program's own words: whole sentences, questions and the
    // progress notes. Other quotes are examples ("Untitled", "aab").
    static const QRegularExpression quoted(QStringLiteral("\"([^\"]+)\""));
    QStringList quotes;
    for (const QRegularExpressionMatch &match : quoted.globalMatch(guideText())) {
        // A quote may run over a line break in the guide, so its blanks are reduced as those of
        // the program's texts are.
        const QString quote = simplified(match.captured(1));
        if ((quote.endsWith(u'.') || quote.endsWith(u'?') || quote.endsWith(u'%')) &&
            !quotes.contains(quote))
            quotes << quote;
    }
    QVERIFY(quotes.size() > 3);
    for (const QString &quote : std::as_const(quotes))
        QTest::newRow(qPrintable(quote)) << quote;
}

void TestUserGuide::quotesTheProgramsOwnTexts()
{
    QFETCH(QString, quote);
    // Static, so the sources are scanned once and not again for every quote.
    static const QStringList texts = programTexts();
    QVERIFY2(isProgramText(quote, texts), qPrintable("the program never says: " + quote));
}

QTEST_MAIN(TestUserGuide)
#include "tst_userguide.moc"
