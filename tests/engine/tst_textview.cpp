// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/textview.h"

#include "engine/editsession.h"
#include "support/testenvironment.h"
#include "support/testfonts.h"
#include "support/textviewfixture.h"

#include <QAccessible>
#include <QClipboard>
#include <QMenu>
#include <QMimeData>
#include <QScreen>
#include <QScrollBar>
#include <QStyleHints>
#include <QtTest>

#include <random>

// The view's keyboard, editing, undo, paste paths and input methods, driven by events as a
// person (or an input method) would.
class TestTextView : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test runs this once before the first test. init() and cleanup() instead run around every
    // test function, and again around each row of a data-driven one, so no row sees the view of
    // the row before it.
    void initTestCase() { prepareTestEnvironment(); }
    void init();
    void cleanup();

    // Qt Test pairs slots by name: it runs caretMoves_data() to fill a table, then caretMoves()
    // once for each row. Renaming one slot of a pair without the other breaks the pairing, and the
    // test would then find no columns to fetch.
    void caretMoves_data();
    void caretMoves();
    void homeAndEndOfWrappedRows();
    void deletesWholeClusters_data();
    void deletesWholeClusters();
    void everyEnterIsALineBreak_data();
    void everyEnterIsALineBreak();
    void typingAndOverwrite();
    void undoSteps_data();
    void undoSteps();
    void undoToCleanClearsModified();
    void changesAreReportedExactly();
    void pasteWithoutText_data();
    void pasteWithoutText();
    void dropInsertsAndSelects();
    void movingTheSelection_data();
    void movingTheSelection();
    void contextMenuEnabling();
    void inputMethodPreeditThenCommit();
    void inputMethodQueries();
    void editMenuKeysStayWithTheView_data();
    void editMenuKeysStayWithTheView();
    void mouseSelects_data();
    void mouseSelects();
    void dragBeyondTheEdgeScrolls();
    void holdingStillNearTheEdgeKeepsScrolling();
    void overwriteCaretCoversItsCharacter_data();
    void overwriteCaretCoversItsCharacter();
    void preeditTakesTheSelection();
    void cancelledCompositionGivesTheSelectionBack_data();
    void cancelledCompositionGivesTheSelectionBack();
    void caretMovesOnTheScreen_data();
    void caretMovesOnTheScreen();
    void caretIsDrawnWhereTypingGoes_data();
    void caretIsDrawnWhereTypingGoes();
    void textAccessGeometry();
    void accessibilityEvents();
    void everyCaretMoveIsAnnounced_data();
    void everyCaretMoveIsAnnounced();
    void keysOverLongLinesKeepTheRowsWhole_data();
    void keysOverLongLinesKeepTheRowsWhole();
    void randomKeysKeepTheRowsWhole_data();
    void randomKeysKeepTheRowsWhole();
    void aKeyRepaintsWhatChanged_data();
    void aKeyRepaintsWhatChanged();
    void theScreenShowsWhatAWholePaintDraws_data();
    void theScreenShowsWhatAWholePaintDraws();

private:
    // Positions are offsets in UTF-16 units, with a line break counting as one. The anchor comes
    // first and may lie after the caret, which gives a selection made backwards; equal values give
    // a bare caret.
    void load(const QString &text, qsizetype anchor, qsizetype caret);
    void press(const QString &keys);
    // Fails unless the view's rows, as a screen reader walks them, run over the whole text in
    // order, each within its line.
    void checkRowsTileTheText(const char *where);

    // Made anew by init() and destroyed by cleanup(), so a test may change the font, the overwrite
    // mode or the history without restoring them.
    std::unique_ptr<TextView> m_view;
};

// Qt Test does not run the test function if a check fails in here, so a window that never appears
// is reported at this place and not as a wrong caret or a missing rectangle later on.
void TestTextView::init()
{
    m_view = makeTextView();
    // A face of its own for every script here, whatever this machine's default font.
    m_view->setFont(TestFonts::font(TestFonts::Face::DejaVuSans, 10));
    // The size matters to the tests: 400 pixels make a line of a thousand characters wrap, and 300
    // pixels hold far fewer rows than the texts of 300 and 500 lines that the scrolling tests
    // load.
    m_view->resize(400, 300);
    m_view->show();
    // The geometry, mouse and painting tests ask where characters stand on the screen, so the
    // window has to be exposed before any of them starts.
    QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
    m_view->setFocus();
}

// The clipboard belongs to the whole application and outlives the view. Text left there by one
// test would enable Paste in the menu of the next one.
void TestTextView::cleanup()
{
    m_view.reset();
    QGuiApplication::clipboard()->clear();
}

void TestTextView::load(const QString &text, qsizetype anchor, qsizetype caret)
{
    // Loading comes first, as the positions refer to the new text. The tests count on a loaded
    // text being unmodified and having no undo steps: pasteWithoutText() checks that nothing can
    // be undone after it, and undoToCleanClearsModified() starts from a clean flag.
    m_view->loadText(Text(text));
    m_view->setSelection(anchor, caret);
}

// Presses space-separated key combinations such as "Shift+Right Ctrl+End".
void TestTextView::press(const QString &keys)
{
    // A space separates the combinations, so the space bar has to be written by its key name,
    // "Space". Empty parts are dropped, which makes doubled spaces harmless.
    for (const QString &name : keys.split(u' ', Qt::SkipEmptyParts)) {
        // QKeySequence parses the name and only its first combination is used, so one part of the
        // string is one key press with its modifiers.
        const QKeyCombination combination = QKeySequence(name)[0];
        // QTest derives the character from the key and the modifiers. A letter key without Shift
        // arrives in lower case, so "X" in a table types "x"; the tests that need capitals use
        // QTest::keyClicks() instead.
        QTest::keyClick(m_view.get(), combination.key(), combination.keyboardModifiers());
    }
}

// Each row starts with a bare caret at "start", presses "keys" and names where caret and anchor
// must end. The two differ only in the rows that hold Shift, where the anchor has to stay at the
// start.
void TestTextView::caretMoves_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("start");
    QTest::addColumn<QString>("keys");
    QTest::addColumn<int>("caret");
    QTest::addColumn<int>("anchor");

    // Three emoji of two units each, joined by two zero-width joiners, make 2+1+2+1+2 = 8 units.
    // Behind the "x" the sequence runs from 1 to 9, and the caret has to cross it in one press.
    const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467");
    QTest::newRow("right over a combining mark") << "e\u0301x" << 0 << "Right" << 2 << 2;
    QTest::newRow("left over a combining mark") << "e\u0301x" << 2 << "Left" << 0 << 0;
    QTest::newRow("right over a surrogate pair") << "a\U0001F600b" << 1 << "Right" << 3 << 3;
    QTest::newRow("left over a surrogate pair") << "a\U0001F600b" << 3 << "Left" << 1 << 1;
    QTest::newRow("right over an emoji sequence") << "x" + family + "y" << 1 << "Right" << 9 << 9;
    QTest::newRow("left over an emoji sequence") << "x" + family + "y" << 9 << "Left" << 1 << 1;
    // A flag is two regional indicators of two units each, so one press goes from 0 to 4. Stopping
    // at 2 would split the pair.
    QTest::newRow("right over a flag") << "\U0001F1EA\U0001F1EA!" << 0 << "Right" << 4 << 4;
    QTest::newRow("right over a line break") << "ab\ncd" << 2 << "Right" << 3 << 3;
    // The Unicode separators and noncharacters are characters of their line.
    QTest::newRow("right over a line separator") << "a\u2028b" << 0 << "Right Right" << 2 << 2;
    QTest::newRow("left over a paragraph separator") << "a\u2029b" << 3 << "Left Left" << 1 << 1;
    // The separator at 1 does not end the line, so the first line is "a", the separator and "b",
    // and its break stands at 3. The next line starts at 4, and Down from column 1 gives 5. Were
    // the separator a break, Down would stop at the "b" instead.
    QTest::newRow("down past a line separator") << "a\u2028b\ncd" << 1 << "Down" << 5 << 5;
    QTest::newRow("end of a line with noncharacters")
        << "a\uFDD0\uFDD1b\nc" << 0 << "End" << 4 << 4;
    // Left and Right go the way the text runs on the screen (caretMovesOnTheScreen has more).
    QTest::newRow("hebrew in latin, on the screen")
        << QStringLiteral("ab \u05E9\u05DC\u05D5\u05DD cd") << 3 << "Right Right" << 5 << 5;
    // The line runs from right to left, so Left goes forward in the text: two presses lead from 0
    // to 2.
    QTest::newRow("arabic, on the screen")
        << QStringLiteral("\u0633\u0644\u0627\u0645 x") << 0 << "Left Left" << 2 << 2;
    // A word jump to the right ends at the start of the next word, past the space: from 0 to 4,
    // not to 3. Ctrl+Left from the end likewise stops at the start of "three", at 8.
    QTest::newRow("next word") << "one two three" << 0 << "Ctrl+Right" << 4 << 4;
    QTest::newRow("two words on") << "one two three" << 0 << "Ctrl+Right Ctrl+Right" << 8 << 8;
    QTest::newRow("previous word") << "one two three" << 13 << "Ctrl+Left" << 8 << 8;
    // The line break is a stop of its own: from the end of "ab" the jump ends at 3, before "cd",
    // and does not run on through that word.
    QTest::newRow("next word over a line break") << "ab\ncd" << 2 << "Ctrl+Right" << 3 << 3;
    QTest::newRow("select next word") << "one two" << 0 << "Ctrl+Shift+Right" << 4 << 0;
    // The lines start at 0, 7 and 10. From column 5 the first Down can only reach 9, the end of
    // "ab", but the second goes to 10 + 5 = 15. The column wanted is remembered across the short
    // line; taking it anew there would give 12.
    QTest::newRow("down keeps the column") << "abcdef\nab\nabcdef" << 5 << "Down Down" << 15 << 15;
    QTest::newRow("down to a short line") << "abcdef\nab\nabcdef" << 5 << "Down" << 9 << 9;
    QTest::newRow("up keeps the column") << "abcdef\nab\nabcdef" << 15 << "Up Up" << 5 << 5;
    // With no row above, Up goes to the start of the text, and Down on the last row goes to its
    // end, as the next row of the table shows.
    QTest::newRow("up on the first line") << "abc\ndef" << 2 << "Up" << 0 << 0;
    QTest::newRow("down on the last line") << "abc\ndef" << 5 << "Down" << 7 << 7;
    QTest::newRow("home") << "abc\ndef" << 6 << "Home" << 4 << 4;
    QTest::newRow("end") << "abc\ndef" << 1 << "End" << 3 << 3;
    QTest::newRow("shift extends, twice") << "hello" << 0 << "Shift+Right Shift+Right" << 2 << 0;
    QTest::newRow("shift end") << "hello" << 1 << "Shift+End" << 5 << 1;
    QTest::newRow("shift down") << "ab\ncd" << 1 << "Shift+Down" << 4 << 1;
    QTest::newRow("document end") << "ab\ncd\nef" << 0 << "Ctrl+End" << 8 << 8;
    QTest::newRow("document start") << "ab\ncd\nef" << 7 << "Ctrl+Home" << 0 << 0;
    QTest::newRow("select to document end") << "ab\ncd" << 1 << "Ctrl+Shift+End" << 5 << 1;
    // The lines below an edit move with it, laid out or not.
    QTest::newRow("after typing above") << "aaa\nbbb\nccc" << 0 << "X Y Ctrl+End Home" << 10 << 10;
    // Del leaves "aa\nbbb\nccc", ten units long, so End on the last line gives 10. A line start
    // remembered from before the deletion would make it 11.
    QTest::newRow("after deleting above")
        << "aaa\nbbb\nccc" << 0 << "Del Down Down End" << 10 << 10;
    // A page is taller than these three lines, so the caret goes to the very end of the text, and
    // with PgUp to its start, whatever the column.
    QTest::newRow("page down on a short text") << "a\nb\nc" << 0 << "PgDown" << 5 << 5;
    QTest::newRow("page up on a short text") << "a\nb\nc" << 4 << "PgUp" << 0 << 0;
}

void TestTextView::caretMoves()
{
    QFETCH(QString, text);
    QFETCH(int, start);
    QFETCH(QString, keys);
    load(text, start, start);
    press(keys);
    // QTEST compares with the column of the given name in the current row and needs the value to
    // have exactly the column's type. The positions are qsizetype and the columns int, hence the
    // casts here and in the other tests.
    QTEST(int(m_view->cursorPosition()), "caret");
    QTEST(int(m_view->anchorPosition()), "anchor");
}

void TestTextView::homeAndEndOfWrappedRows()
{
    // A thousand characters without a line break, so every row end met here comes from wrapping.
    const QString text = QStringLiteral("word ").repeated(200);
    load(text, 0, 0);
    // The pair holds the start and the end of the row on the screen. At a wrap the end is also the
    // start of the next row, which is what the checks below build on.
    const qsizetype rowEnd = m_view->accessVisualLine(0).second;
    // Guards the test itself: if the text fitted into one row, the end would be the text's size
    // and the checks below would say nothing about wrapping.
    QVERIFY(rowEnd > 0 && rowEnd < text.size());
    // End stops before the space that ends the row, so the caret stays on it.
    press(QStringLiteral("End"));
    // The position rowEnd already belongs to the second row. If the first row ended at 50, End has
    // to give 49; a caret at 50 would be drawn at the start of the row below.
    QCOMPARE(m_view->cursorPosition(), rowEnd - 1);
    QCOMPARE(m_view->accessVisualLine(m_view->cursorPosition()).first, 0);
    press(QStringLiteral("Down Home"));
    // Home in the second row goes to the start of that row and not to the start of the line, which
    // is 0.
    QCOMPARE(m_view->cursorPosition(), rowEnd);
    press(QStringLiteral("Shift+End"));
    QCOMPARE(m_view->anchorPosition(), rowEnd);
    QCOMPARE(m_view->accessVisualLine(m_view->cursorPosition()).first, rowEnd);
    // Up without Shift drops the selection made by Shift+End and leaves the second row for the
    // first. Only the row is checked, as the exact position depends on the widths of the letters.
    press(QStringLiteral("Up"));
    QCOMPARE(m_view->accessVisualLine(m_view->cursorPosition()).first, 0);
}

// Backspace and Del are not mirror images. Del takes the whole cluster after the caret, while
// Backspace may take just the last code point where a cluster is typed from parts; the rows set
// the two against each other.
void TestTextView::deletesWholeClusters_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("caret");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<int>("caretAfter");

    const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467");
    // A mark typed after its letter is backspaced on its own.
    QTest::newRow("backspace a letter and its mark") << "ae\u0301b" << 3 << "Backspace"
                                                     << "aeb" << 2;
    // The same text as in the row above, deleted from the front: "e" and its mark go together,
    // since a mark left alone would attach itself to the "a".
    QTest::newRow("delete a letter and its mark") << "ae\u0301b" << 1 << "Del"
                                                  << "ab" << 1;
    QTest::newRow("backspace a surrogate pair") << "a\U0001F600b" << 3 << "Backspace"
                                                << "ab" << 1;
    QTest::newRow("delete a surrogate pair") << "a\U0001F600b" << 1 << "Del"
                                             << "ab" << 1;
    // Unlike a letter and its mark, an emoji sequence goes whole with Backspace: all 8 units,
    // leaving the caret at 1. Taking the last code point would leave a joiner dangling and show a
    // different picture.
    QTest::newRow("backspace an emoji sequence") << "x" + family << 9 << "Backspace"
                                                 << "x" << 1;
    QTest::newRow("delete an emoji sequence") << family + "y" << 0 << "Del"
                                              << "y" << 0;
    QTest::newRow("backspace a line separator") << "a\u2028b" << 2 << "Backspace"
                                                << "ab" << 1;
    QTest::newRow("delete a paragraph separator") << "a\u2029b" << 1 << "Del"
                                                  << "ab" << 1;
    QTest::newRow("backspace a noncharacter") << "a\uFDD1b" << 2 << "Backspace"
                                              << "ab" << 1;
    // The break before the caret is a single unit, so the caret goes from 3 to 2 and stands where
    // the two lines met.
    QTest::newRow("backspace joins lines") << "ab\ncd" << 3 << "Backspace"
                                           << "abcd" << 2;
    QTest::newRow("delete joins lines") << "ab\ncd" << 2 << "Del"
                                        << "abcd" << 2;
    // At either end of the text there is nothing to take, and the key must leave text and caret
    // alone.
    QTest::newRow("backspace at the start") << "ab" << 0 << "Backspace"
                                            << "ab" << 0;
    QTest::newRow("delete at the end") << "ab" << 2 << "Del"
                                       << "ab" << 2;
    // The word goes and the space before it stays, so the caret ends at 4, ready for another word.
    QTest::newRow("delete the word before") << "one two" << 7 << "Ctrl+Backspace"
                                            << "one " << 4;
    // A syllable written with a zero-width joiner is typed from its parts as well: Backspace
    // takes its last code point.
    QTest::newRow("backspace in sinhala shri")
        << QStringLiteral("\u0DC1\u0DCA\u200D\u0DBB\u0DD3") << 5 << "Backspace"
        << QStringLiteral("\u0DC1\u0DCA\u200D\u0DBB") << 4;
    // Four units: a consonant, the virama, the joiner and a second consonant. Only the last goes,
    // and the joiner stays at the end, so that another consonant can be typed to form the conjunct
    // again.
    QTest::newRow("backspace in devanagari ksha")
        << QStringLiteral("\u0915\u094D\u200D\u0937") << 4 << "Backspace"
        << QStringLiteral("\u0915\u094D\u200D") << 3;
    QTest::newRow("backspace in marathi rya")
        << QStringLiteral("\u0930\u094D\u200D\u092F") << 4 << "Backspace"
        << QStringLiteral("\u0930\u094D\u200D") << 3;
    QTest::newRow("backspace in bengali rya")
        << QStringLiteral("\u09B0\u200D\u09CD\u09AF") << 4 << "Backspace"
        << QStringLiteral("\u09B0\u200D\u09CD") << 3;
    // Here the last code point is the joiner itself, so Backspace removes just that and keeps the
    // letter with its virama: from 3 units to 2.
    QTest::newRow("backspace in old-style malayalam chillu")
        << QStringLiteral("\u0D28\u0D4D\u200D") << 3 << "Backspace"
        << QStringLiteral("\u0D28\u0D4D") << 2;
    // Words in scripts without spaces, as a dictionary finds them.
    QTest::newRow("delete the chinese full stop before")
        << QStringLiteral("我们今天去北京大学。") << 10 << "Ctrl+Backspace"
        << QStringLiteral("我们今天去北京大学") << 9;
    // Nine characters without a space. The dictionary finds a last word of two, so the caret goes
    // from 9 to 7. Treating the whole run as one word would empty the line.
    QTest::newRow("delete the chinese word before")
        << QStringLiteral("我们今天去北京大学") << 9 << "Ctrl+Backspace"
        << QStringLiteral("我们今天去北京") << 7;
    // Deleting forwards from 3 takes the two characters of the next word only, and the caret stays
    // at 3.
    QTest::newRow("delete the japanese word after")
        << QStringLiteral("今日は良い天気ですね。") << 3 << "Ctrl+Del"
        << QStringLiteral("今日は天気ですね。") << 3;
}

void TestTextView::deletesWholeClusters()
{
    QFETCH(QString, text);
    QFETCH(int, caret);
    QFETCH(QString, key);
    load(text, caret, caret);
    press(key);
    QTEST(m_view->text().toString(), "expected");
    QTEST(int(m_view->cursorPosition()), "caretAfter");
}

// Keys and modifiers are kept as plain integers in the table and cast back in the test. The
// keypad's Enter is a key of its own in Qt and comes with the keypad modifier, so each of the four
// combinations is tried separately.
void TestTextView::everyEnterIsALineBreak_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::newRow("Return") << int(Qt::Key_Return) << int(Qt::NoModifier);
    QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier);
    QTest::newRow("Shift+Return") << int(Qt::Key_Return) << int(Qt::ShiftModifier);
    QTest::newRow("Shift+keypad Enter")
        << int(Qt::Key_Enter) << int(Qt::ShiftModifier | Qt::KeypadModifier);
}

void TestTextView::everyEnterIsALineBreak()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    load(QStringLiteral("ab"), 1, 1);
    QTest::keyClick(m_view.get(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    // Qt's own text widgets insert a line separator, U+2028, for Shift+Return. Here Shift must
    // make no difference: the text holds a plain line feed and counts two lines.
    QCOMPARE(m_view->text().toString(), QStringLiteral("a\nb"));
    QCOMPARE(m_view->text().lineCount(), 2);
    QCOMPARE(m_view->cursorPosition(), 2);
}

void TestTextView::typingAndOverwrite()
{
    // "hello" is selected, so the first letter replaces it and the second is added behind it.
    load(QStringLiteral("hello world"), 0, 5);
    QTest::keyClicks(m_view.get(), QStringLiteral("HI"));
    QCOMPARE(m_view->text().toString(), QStringLiteral("HI world"));
    // Tab is text in this view. It must not move the focus to another widget, as it does in most
    // forms.
    QTest::keyClick(m_view.get(), Qt::Key_Tab);
    QCOMPARE(m_view->text().toString(), QStringLiteral("HI\t world"));
    // Control characters from Ctrl+letter never land in the text.
    QTest::keyClick(m_view.get(), Qt::Key_B, Qt::ControlModifier);
    QCOMPARE(m_view->text().toString(), QStringLiteral("HI\t world"));

    // The caret stands before "b": X and Y replace "b" and "c", and Z finds the line break under
    // the caret. Z is inserted before the break, since replacing it would join the two lines.
    load(QStringLiteral("abc\nd"), 1, 1);
    press(QStringLiteral("Ins"));
    QVERIFY(m_view->overwriteMode());
    QTest::keyClicks(m_view.get(), QStringLiteral("XYZ"));
    // Overwriting stops at the end of the line.
    QCOMPARE(m_view->text().toString(), QStringLiteral("aXYZ\nd"));
    // The key toggles, so a second press leaves the mode again.
    press(QStringLiteral("Ins"));
    QVERIFY(!m_view->overwriteMode());
}

// The two lists run in the order of the undos: entry 0 is the state after the first Ctrl+Z, and
// the last entry is the state with nothing left to undo. Their length is therefore also the number
// of steps that the actions must make.
void TestTextView::undoSteps_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("actions");
    QTest::addColumn<QStringList>("undone");
    QTest::addColumn<QStringList>("selections");

    // Each row starts from a text with a caret (|) or a selection ([ is the anchor, | the caret),
    // types or presses (keys in [brackets]); then every undo is taken in turn and gives a text
    // and a selection ("anchor..caret", or the caret alone).
    const auto row = [](const char *name, const char *start, const char *actions,
                        const QStringList &undone, const QStringList &selections) {
        // The marks are ASCII and are taken out by the test before loading. Clipboard text is
        // always "XY" for these rows, which is why a pasted piece shows up under that name.
        QTest::newRow(name) << QString::fromUtf8(start) << QString::fromUtf8(actions) << undone
                            << selections;
    };
    row("typed run is one step", "|", "abc", {""}, {"0"});
    // Left and then Right bring the caret back to where it was, yet the run is over: "cd" is
    // undone without "ab". Comparing positions alone would merge the two.
    row("moving away starts a new run", "|", "ab[Left][Right]cd", {"ab", ""}, {"2", "0"});
    // Two backspaces are one step, and undoing it puts back both letters with the caret at 4. The
    // typing before them is a second step.
    row("backspacing is a run of its own", "|", "abcd[Backspace][Backspace]", {"abcd", ""},
        {"4", "0"});
    // The break belongs to the run it ends: the first undo takes only "cd" and leaves the caret at
    // 3, behind the break, and the second takes "ab" and the break together.
    row("a line break ends the run", "|", "ab[Return]cd", {"ab\n", ""}, {"3", "0"});
    row("a paragraph is undone a line at a time", "|", "ab[Return]cd[Return]ef",
        {"ab\ncd\n", "ab\n", ""}, {"6", "3", "0"});
    // A paste neither joins the typing before it nor takes in the typing after it, so three undos
    // are needed for what looks like one run of six letters.
    row("paste is its own step", "|", "ab[Ctrl+V]cd", {"abXY", "ab", ""}, {"4", "2", "0"});
    // The anchor is at 1 and the caret at 3. Replacing a selection is undone with the selection
    // restored, unlike the plain deletions in the rows below.
    row("paste over a selection brings the selection back", "o[ne|", "[Ctrl+V]", {"one"}, {"1..3"});
    // Undoing a deletion selects nothing, so that the next key does not delete it again.
    row("backspace", "one two|", "[Backspace]", {"one two"}, {"7"});
    row("delete", "|one two", "[Del][Del]", {"one two"}, {"0"});
    row("ctrl+backspace", "one two|", "[Ctrl+Backspace]", {"one two"}, {"7"});
    row("ctrl+delete", "|one two", "[Ctrl+Del]", {"one two"}, {"0"});
    // The caret was the later end of the selection, at 5, and returns there with nothing selected.
    // The next row has the caret at the earlier end and expects 1.
    row("backspace over a selection", "o[ne t|wo", "[Backspace]", {"one two"}, {"5"});
    row("delete over a selection", "o|ne t[wo", "[Del]", {"one two"}, {"1"});
    // Overwriting two letters is one step, and undoing it has to bring back the letters that were
    // overwritten, not merely remove the typed ones.
    row("overwrite", "|abc", "[Ins]XY", {"abc"}, {"0"});
}

void TestTextView::undoSteps()
{
    QFETCH(QString, start);
    QFETCH(QString, actions);
    QFETCH(QStringList, undone);
    QFETCH(QStringList, selections);
    // Taken from the string with both marks still in it, because the order of the marks decides
    // whether the anchor has to be corrected below.
    const qsizetype anchorMark = start.indexOf(u'[');
    QString text = start;
    text.remove(u'[');
    // The caret mark is looked up after "[" is gone, so its index is already the position in the
    // bare text. Every row needs this mark; without it the index would be -1.
    const qsizetype caret = text.indexOf(u'|');
    text.remove(u'|');
    // An anchor mark behind the caret mark is one place too far to the right, as "|" still counts
    // before it. In "o|ne t[wo" the "[" has index 6 and the anchor is 5. With "[" first, its index
    // is the position, and without "[" there is no selection.
    const qsizetype anchor = anchorMark < 0                     ? caret
                             : anchorMark > start.indexOf(u'|') ? anchorMark - 1
                                                                : anchorMark;
    load(text, anchor, caret);
    QGuiApplication::clipboard()->setText(QStringLiteral("XY"));
    // The pattern cuts the actions into bracketed key names (group 1) and runs of plain text
    // (group 2). "ab[Return]cd" gives "ab", then the key Return, then "cd".
    static const QRegularExpression pieces(QStringLiteral("\\[([^\\]]+)\\]|([^\\[]+)"));
    for (auto it = pieces.globalMatch(actions); it.hasNext();) {
        const QRegularExpressionMatch piece = it.next();
        // Group 1 is empty when the other alternative matched, so its length tells key names from
        // text to type.
        if (piece.capturedLength(1))
            press(piece.captured(1));
        else
            QTest::keyClicks(m_view.get(), piece.captured(2));
    }
    // Kept so that the redos at the end can be compared with what the actions really made.
    const QString typed = m_view->text().toString();
    // Gives the form used in the table: "1..3" for a selection, with the anchor first even if it
    // is the later end, and "3" for a caret alone.
    const auto selection = [&] {
        const qsizetype a = m_view->anchorPosition();
        const qsizetype c = m_view->cursorPosition();
        return a == c ? QString::number(c) : QStringLiteral("%1..%2").arg(a).arg(c);
    };
    for (qsizetype i = 0; i < undone.size(); ++i) {
        press(QStringLiteral("Ctrl+Z"));
        QCOMPARE(m_view->text().toString(), undone.at(i));
        QCOMPARE(selection(), selections.at(i));
    }
    // With this the number of steps is exact: one step more than the list has entries would still
    // be there to undo.
    QVERIFY(!m_view->canUndo());
    press(QStringLiteral("Ctrl+Y"));
    // One redo from the beginning gives the state before the last undo. For "abXY", "ab", "" that
    // is "ab", the entry before the last. With a single step there is no such entry, and the redo
    // gives the typed text at once.
    QCOMPARE(m_view->text().toString(), undone.size() > 1 ? undone.at(undone.size() - 2) : typed);
    // One step has been redone with Ctrl+Y already, so the loop starts at 1. The rest use the
    // other shortcut, so that both are covered.
    for (qsizetype i = 1; i < undone.size(); ++i)
        press(QStringLiteral("Ctrl+Shift+Z"));
    QCOMPARE(m_view->text().toString(), typed);
    QVERIFY(!m_view->canRedo());
}

void TestTextView::undoToCleanClearsModified()
{
    load(QStringLiteral("saved"), 5, 5);
    // The signal is counted as well as the flag read: it has to come when the flag changes, so
    // typing one letter and marking the text clean make two in all.
    QSignalSpy changed(&m_view->session(), &EditSession::modificationChanged);
    QVERIFY(!m_view->isModified());
    QTest::keyClicks(m_view.get(), QStringLiteral("!"));
    QVERIFY(m_view->isModified());
    QCOMPARE(changed.size(), 1);
    // Marks the present state, "saved!", as the clean one, as saving would. From here on the flag
    // depends on how far undo and redo are from this state.
    m_view->setModified(false);
    QCOMPARE(changed.size(), 2);
    QTest::keyClicks(m_view.get(), QStringLiteral("?"));
    QVERIFY(m_view->isModified());
    // Takes back only the "?", although "!" was typed just before it. The clean mark lies between
    // the two, and one merged step would jump over it.
    m_view->undo();
    QCOMPARE(m_view->text().toString(), QStringLiteral("saved!"));
    QVERIFY(!m_view->isModified());
    QCOMPARE(changed.last().at(0).toBool(), false);
    // Going back beyond the clean state makes the text modified again, since "saved" is no longer
    // what was marked. The redo below returns to the mark and clears the flag.
    m_view->undo();
    QVERIFY(m_view->isModified());
    m_view->redo();
    QVERIFY(!m_view->isModified());
    // Forgetting the steps keeps the flag.
    m_view->clearHistory();
    QVERIFY(!m_view->canUndo() && !m_view->canRedo());
    QVERIFY(!m_view->isModified());
    // The same check from the other side: a modified text stays modified when its steps are
    // forgotten, even though no undo could lead back to the clean state.
    QTest::keyClicks(m_view.get(), QStringLiteral("."));
    m_view->clearHistory();
    QVERIFY(m_view->isModified());
    // Marked modified by hand, no undo or redo makes it clean again.
    m_view->setModified(true);
    m_view->undo();
    m_view->redo();
    QVERIFY(m_view->isModified());
}

void TestTextView::changesAreReportedExactly()
{
    // A listener that keeps its own copy from the reported ranges alone stays equal to the text
    // through typing, merged runs, commands, undo and redo.
    load(QStringLiteral("first line\nsecond line"), 0, 0);
    QString copy = m_view->text().toString();
    // The session reports a position, a number of units removed and a number added, but not the
    // text itself. The listener has to read the added text from the view.
    connect(&m_view->session(), &EditSession::changed, this, [&](const TextChange &change) {
        // This works only because the signal comes when the text already holds the change: the
        // added range is read from the new text, while position and removed count are applied to
        // the old copy. A report that is off by one unit leaves the copy different from then on.
        copy.replace(change.position, change.removed,
                     m_view->text().mid(change.position, change.added));
    });
    const auto same = [&] { return copy == m_view->text().toString(); };
    press(QStringLiteral("End"));
    QTest::keyClicks(m_view.get(), QStringLiteral(" typed"));
    QVERIFY(same());
    // Two runs of deletions, one backwards at the end of the first line and one forwards at the
    // start of the text. Each run may be merged into one step but must still be reported key by
    // key.
    press(QStringLiteral("Backspace Backspace Backspace Ctrl+Home Del Del"));
    QVERIFY(same());
    // By now the first line is "rst line ty", with its break at 11, so the selection from 3 to 14
    // crosses into the second line. Typing over it removes a line break, and its undo brings one
    // back.
    m_view->setSelection(3, 14);
    QTest::keyClicks(m_view.get(), QStringLiteral("XY"));
    QVERIFY(same());
    m_view->replaceRange(0, 2, QStringLiteral("\n\n"));
    QVERIFY(same());
    // Six rounds are enough for the edits above. Any round that finds nothing left to undo must
    // not disturb the copy either. The index in the message tells which step was reported wrongly.
    for (int i = 0; i < 6; ++i) {
        m_view->undo();
        QVERIFY2(same(), qPrintable(QString::number(i)));
    }
    QCOMPARE(m_view->text().toString(), QStringLiteral("first line\nsecond line"));
    for (int i = 0; i < 6; ++i) {
        m_view->redo();
        QVERIFY2(same(), qPrintable(QString::number(i)));
    }
}

void TestTextView::pasteWithoutText_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("clipboard");

    // As in every text box, pasting or dropping no text changes nothing: the selection stays.
    for (const char *clipboard : {"emptied", "HTML only", "image only", "other data"}) {
        // Each of the four kinds of clipboard goes through each of the four paths, which gives
        // rows such as "Shift+Ins, image only".
        for (const char *path : {"Ctrl+V", "Shift+Ins", "menu", "drop"})
            QTest::addRow("%s, %s", path, clipboard) << path << clipboard;
    }
    // Without a primary selection (this platform has none) a middle click pastes nothing at all.
    QTest::newRow("middle click") << "middle"
                                  << "emptied";
}

void TestTextView::pasteWithoutText()
{
    QFETCH(QString, path);
    QFETCH(QString, clipboard);
    // "this" is selected. A paste that treated missing text as empty text would delete it, which
    // the checks at the end would notice.
    load(QStringLiteral("keep this"), 5, 9);
    // Fills either the clipboard or the dragged data. The last branch is for a drop in the
    // "emptied" rows only: it offers a text format whose text is empty, which is not the same as
    // offering no text at all.
    const auto fill = [&](QMimeData *data) {
        if (clipboard == u"HTML only")
            data->setHtml(QStringLiteral("<b>bold</b>"));
        else if (clipboard == u"image only")
            data->setImageData(QImage(4, 4, QImage::Format_RGB32));
        else if (clipboard == u"other data")
            data->setData(QStringLiteral("application/x-other"), "not text");
        else if (path == u"drop")
            data->setText(QString());
    };
    if (clipboard == u"emptied") {
        QGuiApplication::clipboard()->clear();
    } else {
        // The clipboard takes ownership of the data, so it is allocated and never deleted here.
        // The data of a drop further down stays with the test and lives on the stack.
        auto *data = new QMimeData;
        fill(data);
        QGuiApplication::clipboard()->setMimeData(data);
    }
    // Character 6 lies inside the selection from 5 to 9, so the drop and the middle click land on
    // the selected text itself.
    const QPoint onSelection = m_view->accessCharacterRect(6).center();
    if (path == QLatin1String("menu")) {
        // Without a parent the menu belongs to the caller, here the unique_ptr.
        std::unique_ptr<QMenu> menu(m_view->createContextMenu(nullptr));
        QAction *paste = menu->findChild<QAction *>(QStringLiteral("edit-paste"));
        QVERIFY(paste);
        // A disabled action ignores trigger(), so the signal is emitted directly afterwards. That
        // reaches the paste code although the menu shows it as unavailable.
        QVERIFY(!paste->isEnabled());
        // The clipboard may be emptied while the menu is open.
        Q_EMIT paste->triggered();
    } else if (path == QLatin1String("drop")) {
        // An empty text is offered and dropped; data without text is refused on entering.
        QMimeData data;
        fill(&data);
        QDragEnterEvent enter(onSelection, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(m_view->viewport(), &enter);
        // Only the row with an empty text is taken on entering, as it does have a text format.
        // HTML, an image or other data alone is refused.
        QCOMPARE(enter.isAccepted(), clipboard == u"emptied");
        // Sent even when entering was refused, which a real drag would not do. The handling of the
        // drop is thus checked by itself as well.
        QDropEvent drop(QPointF(onSelection), Qt::CopyAction, &data, Qt::LeftButton,
                        Qt::NoModifier);
        QCoreApplication::sendEvent(m_view->viewport(), &drop);
    } else if (path == QLatin1String("middle")) {
        QTest::mouseClick(m_view->viewport(), Qt::MiddleButton, {}, onSelection);
    } else {
        press(path);
    }
    QCOMPARE(m_view->text().toString(), QStringLiteral("keep this"));
    QCOMPARE(m_view->selectionStart(), 5);
    QCOMPARE(m_view->selectionEnd(), 9);
    // Not even an empty step may be left behind, or the next Ctrl+Z would seem to do nothing.
    QVERIFY(!m_view->canUndo());
}

void TestTextView::dropInsertsAndSelects()
{
    load(QStringLiteral("one two"), 0, 0);
    QMimeData data;
    data.setText(QStringLiteral("[a\r\nb]"));
    // The left edge of the "t" of "two", two pixels down, so that the drop goes before that letter
    // and inside the row rather than on its border.
    const QPoint at = m_view->accessCharacterRect(4).topLeft() + QPoint(0, 2);
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(m_view->viewport(), &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(m_view->viewport(), &drop);
    // Dropped breaks are line breaks like every other.
    QCOMPARE(m_view->text().toString(), QStringLiteral("one [a\nb]two"));
    QCOMPARE(m_view->selectedText(), QStringLiteral("[a\nb]"));
}

// The target "to" counts in the text as it is before the move. In the first row "one " goes to 8,
// before "three", although "three" starts at 4 once the selection has been taken out.
void TestTextView::movingTheSelection_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("end");
    QTest::addColumn<int>("to");
    QTest::addColumn<QString>("expected");

    // On "one two three\nfour".
    QTest::newRow("forward") << 0 << 4 << 8 << "two one three\nfour";
    QTest::newRow("backward") << 8 << 13 << 0 << "threeone two \nfour";
    QTest::newRow("to the next line") << 4 << 8 << 18 << "one three\nfourtwo ";
    // The target is one unit past the end of the selection, between the "t" and the "h" of
    // "three". It is the nearest place that still changes something, and forgetting to subtract
    // the four units taken out would show here.
    QTest::newRow("right after itself") << 4 << 8 << 9 << "one ttwo hree\nfour";
    // A target within the selection has no place of its own once the selection is taken out, so
    // the text must stay as it is.
    QTest::newRow("onto itself changes nothing") << 4 << 8 << 6 << "one two three\nfour";
}

void TestTextView::movingTheSelection()
{
    QFETCH(int, start);
    QFETCH(int, end);
    QFETCH(int, to);
    const QString original = QStringLiteral("one two three\nfour");
    load(original, start, end);
    QString copy = original;
    // Same listener as in changesAreReportedExactly(). A move removes text in one place and adds
    // it in another, and the reports have to add up to the result in whatever way they are
    // divided.
    connect(&m_view->session(), &EditSession::changed, this, [&](const TextChange &change) {
        copy.replace(change.position, change.removed,
                     m_view->text().mid(change.position, change.added));
    });
    m_view->moveSelection(to);
    QTEST(m_view->text().toString(), "expected");
    QCOMPARE(copy, m_view->text().toString());
    // The moved text stays selected at its new place, so it can be moved again at once.
    QCOMPARE(m_view->selectedText(), original.mid(start, end - start));
    if (m_view->text().toString() != original) {
        // One undo has to bring back both halves of the move and the selection. The last check
        // makes sure that no second step remains; the row that changes nothing skips all this.
        m_view->undo();
        QCOMPARE(m_view->text().toString(), original);
        QCOMPARE(copy, original);
        QCOMPARE(m_view->selectedText(), original.mid(start, end - start));
        QVERIFY(!m_view->canUndo());
    }
}

void TestTextView::contextMenuEnabling()
{
    load(QStringLiteral("text"), 0, 0);
    QGuiApplication::clipboard()->setText(QStringLiteral("clip"));
    // Lists the object names of the enabled actions in the order of the menu. The comparisons
    // below thus check the order as well, and do not depend on translated labels.
    const auto enabled = [&](QMenu &menu) {
        QStringList names;
        for (QAction *action : menu.actions()) {
            if (!action->isSeparator() && action->isEnabled())
                names << action->objectName();
        }
        return names;
    };
    {
        std::unique_ptr<QMenu> menu(m_view->createContextMenu(nullptr));
        // Nothing is selected and nothing has been edited, so only pasting and selecting all can
        // do anything.
        QCOMPARE(enabled(*menu), (QStringList{"edit-paste", "select-all"}));
    }
    m_view->setSelection(0, 2);
    // Typing and undoing leaves one step to redo and none to undo, which is why the next list has
    // "edit-redo" without "edit-undo".
    QTest::keyClicks(m_view.get(), QStringLiteral("X"));
    m_view->undo();
    // Selects "te" explicitly, so that the list below does not depend on what the undo left
    // selected.
    m_view->setSelection(0, 2);
    {
        std::unique_ptr<QMenu> menu(m_view->createContextMenu(nullptr));
        QCOMPARE(enabled(*menu), (QStringList{"edit-redo", "edit-cut", "edit-copy", "edit-paste",
                                              "edit-delete", "select-all"}));
        menu->findChild<QAction *>(QStringLiteral("edit-delete"))->trigger();
    }
    QCOMPARE(m_view->text().toString(), QStringLiteral("xt"));
    // A new menu is made after the deletion, as the earlier one was destroyed with its block. Undo
    // has to be enabled in it for the trigger to have an effect.
    std::unique_ptr<QMenu> menu(m_view->createContextMenu(nullptr));
    menu->findChild<QAction *>(QStringLiteral("edit-undo"))->trigger();
    QCOMPARE(m_view->text().toString(), QStringLiteral("text"));
}

void TestTextView::inputMethodPreeditThenCommit()
{
    load(QStringLiteral("ab"), 1, 1);
    QSignalSpy changes(&m_view->session(), &EditSession::changed);
    // The attribute puts the input method's caret after the first of the two letters; its length
    // of 1 means that this caret is shown.
    QList<QInputMethodEvent::Attribute> attributes{{QInputMethodEvent::Cursor, 1, 1, QVariant()}};
    QInputMethodEvent preedit(QStringLiteral("ni"), attributes);
    QCoreApplication::sendEvent(m_view.get(), &preedit);
    // The pre-edit text is shown, never stored.
    QCOMPARE(m_view->text().toString(), QStringLiteral("ab"));
    QCOMPARE(changes.size(), 0);
    // Painting with a pre-edit present takes its own way, since the row holds letters that are not
    // in the text. Doing it at once makes a failure there show in this test.
    m_view->repaint();

    // The event has no pre-edit string, which ends the composition, and its commit string goes
    // into the text as one reported change.
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("\u4F60"));
    QCoreApplication::sendEvent(m_view.get(), &commit);
    QCOMPARE(m_view->text().toString(), QStringLiteral("a\u4F60b"));
    QCOMPARE(m_view->cursorPosition(), 2);
    QCOMPARE(changes.size(), 1);
    // A commit that replaces text before the caret, as a correcting input method sends.
    QInputMethodEvent correct;
    // The replaced range is given relative to the caret: from 2 - 2 = 0, two units long. So "a"
    // and the committed character give way to "X", and the caret ends at 1.
    correct.setCommitString(QStringLiteral("X"), -2, 2);
    QCoreApplication::sendEvent(m_view.get(), &correct);
    QCOMPARE(m_view->text().toString(), QStringLiteral("Xb"));
    QCOMPARE(m_view->cursorPosition(), 1);
    m_view->undo();
    QCOMPARE(m_view->text().toString(), QStringLiteral("a\u4F60b"));
}

void TestTextView::inputMethodQueries()
{
    QVERIFY(m_view->testAttribute(Qt::WA_InputMethodEnabled));
    // The anchor is at 8 and the caret at 13, both in the second line, which starts at 6.
    load(QStringLiteral("first\nsecond line\nthird"), 8, 13);
    const auto query = [&](Qt::InputMethodQuery q) { return m_view->inputMethodQuery(q); };
    QCOMPARE(query(Qt::ImEnabled).toBool(), true);
    QCOMPARE(query(Qt::ImSurroundingText).toString(), QStringLiteral("second line"));
    // Input methods see the caret's line alone, so positions count from its start: 13 - 6 = 7 for
    // the caret and 8 - 6 = 2 for the anchor. They have to match the surrounding text given above.
    QCOMPARE(query(Qt::ImCursorPosition).toInt(), 7);
    QCOMPARE(query(Qt::ImAnchorPosition).toInt(), 2);
    QCOMPARE(query(Qt::ImCurrentSelection).toString(), QStringLiteral("cond "));
    QCOMPARE(query(Qt::ImFont).value<QFont>(), m_view->font());
    QVERIFY(Qt::InputMethodHints(query(Qt::ImHints).toInt()) & Qt::ImhMultiLine);
    const QRect caret = query(Qt::ImCursorRectangle).toRect();
    // Input methods place their candidate window by this rectangle, so it has to lie within the
    // widget.
    QVERIFY(m_view->rect().contains(caret));
    QCOMPARE(caret, m_view->cursorRect());

    // On a very long line only a window around the caret is handed over.
    const QString line = QStringLiteral("x").repeated(100000);
    load(line, 50000, 50000);
    const QString around = query(Qt::ImSurroundingText).toString();
    // Handing over all 100000 characters at every key would be slow. The bound leaves the exact
    // size of the window open.
    QVERIFY(around.size() < 5000);
    // As many characters follow the caret in the window as precede it. The position has to be
    // counted from the start of the window here, not from the start of the line.
    QCOMPARE(around.size() - query(Qt::ImCursorPosition).toInt(),
             query(Qt::ImCursorPosition).toInt());
}

void TestTextView::editMenuKeysStayWithTheView_data()
{
    QTest::addColumn<QString>("keys");
    QTest::addColumn<bool>("overridden");
    // Besides the commands of an edit menu the list has a movement key, a plain letter and Return,
    // as a window could use any of them as a shortcut too.
    for (const char *key : {"Ctrl+Z", "Ctrl+Y", "Ctrl+X", "Ctrl+C", "Ctrl+V", "Ctrl+A", "Del",
                            "Shift+Del", "Shift+Ins", "Ctrl+Ins", "Ctrl+Home", "a", "Return"})
        QTest::newRow(key) << key << true;
    for (const char *key : {"F5", "Ctrl+F", "Ctrl+O", "Ctrl+H", "F1"})
        QTest::newRow(key) << key << false;
}

void TestTextView::editMenuKeysStayWithTheView()
{
    // As in any text box, the editing keys are the view's even where a window's menu has them
    // as shortcuts; the other shortcuts pass on to the window.
    QFETCH(QString, keys);
    const QKeyCombination combination = QKeySequence(keys)[0];
    // Qt sends this event to the focused widget before it looks for shortcuts; accepting it makes
    // the key arrive there as an ordinary key press. The letter carries its character as from a
    // keyboard, the other keys have none.
    QKeyEvent override(QEvent::ShortcutOverride, combination.key(), combination.keyboardModifiers(),
                       combination.key() == Qt::Key_A ? QStringLiteral("a") : QString());
    // Qt events start out accepted. Without this line the check below could pass for a key that
    // the view never looked at.
    override.ignore();
    QCoreApplication::sendEvent(m_view.get(), &override);
    QTEST(override.isAccepted(), "overridden");
}

void TestTextView::mouseSelects_data()
{
    QTest::addColumn<QString>("gesture");
    QTest::addColumn<int>("caret");
    QTest::addColumn<int>("anchor");

    // On "one two three\nsecond line", with the caret at 1 beforehand.
    QTest::newRow("click places the caret") << "click 9" << 9 << 9;
    QTest::newRow("shift+click extends") << "shift 9" << 9 << 1;
    // The word "two" runs from 4 to 7 and is selected without the space behind it. The caret goes
    // to its end, so Shift with an arrow key would extend it from there.
    QTest::newRow("double click selects the word") << "double 5" << 7 << 4;
    QTest::newRow("double click on a space") << "double 3" << 4 << 3;
    // With its line break, so that cutting it leaves no blank line.
    QTest::newRow("triple click selects the line") << "triple 5" << 14 << 0;
    QTest::newRow("drag selects") << "drag 16" << 16 << 0;
    // The test selects 0 to 7 beforehand, so the click at 2 falls inside the selection and has to
    // collapse it.
    QTest::newRow("click into a selection places the caret") << "reclick 2" << 2 << 2;
    // A double or triple click held and dragged goes on by words or by lines, either way.
    QTest::newRow("double click, drag on by words") << "double-drag 5 10" << 13 << 4;
    // The first word, "three", is 8 to 13 and the pointer goes back to "two", 4 to 7. The anchor
    // has to change to the far end of the first word, 13, so that this word stays selected whole.
    QTest::newRow("double click, drag back by words") << "double-drag 9 5" << 4 << 13;
    // From the first line into the second: the selection ends at 25, the end of the text, as the
    // last line has no break to take along.
    QTest::newRow("triple click, drag on by lines") << "triple-drag 5 16" << 25 << 0;
    QTest::newRow("triple click, drag back by lines") << "triple-drag 16 5" << 0 << 25;
}

void TestTextView::mouseSelects()
{
    QFETCH(QString, gesture);
    load(QStringLiteral("one two three\nsecond line"), 1, 1);
    const QStringList parts = gesture.split(u' ');
    const QString &how = parts.at(0);
    QWidget *viewport = m_view->viewport();
    // Just inside the left edge of the character, so the caret goes before it.
    const auto before = [&](int position) {
        // accessCharacterRect() gives the box of the character. One pixel in and three down is
        // clearly inside it and nearer to its left edge than to its right one.
        return m_view->accessCharacterRect(position).topLeft() + QPoint(1, 3);
    };
    const QPoint at = before(parts.at(1).toInt());
    if (how == QLatin1String("click")) {
        QTest::mouseClick(viewport, Qt::LeftButton, {}, at);
    } else if (how == QLatin1String("shift")) {
        QTest::mouseClick(viewport, Qt::LeftButton, Qt::ShiftModifier, at);
    } else if (how == QLatin1String("double") || how == QLatin1String("triple")) {
        QTest::mouseDClick(viewport, Qt::LeftButton, {}, at);
        // The third click is an ordinary one that follows the double click at the same place,
        // which is how a mouse sends it too.
        if (how == QLatin1String("triple"))
            QTest::mouseClick(viewport, Qt::LeftButton, {}, at);
    } else if (how == QLatin1String("drag")) {
        QTest::mousePress(viewport, Qt::LeftButton, {}, before(0));
        // The move is built by hand to state that the left button is held: the event's own button
        // is none, as with all moves, while the set of pressed buttons has the left one.
        QMouseEvent move(QEvent::MouseMove, at, viewport->mapToGlobal(at), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(viewport, &move);
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, at);
    } else if (how.endsWith(QLatin1String("-drag"))) {
        // The last click of the gesture stays down while the pointer moves.
        QTest::mousePress(viewport, Qt::LeftButton, {}, at);
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, at);
        // QTest::mouseDClick() would also release the button. Here the second press has to stay
        // down for the move that follows, so the event is sent alone.
        QMouseEvent twice(QEvent::MouseButtonDblClick, at, viewport->mapToGlobal(at),
                          Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(viewport, &twice);
        // For three clicks the double click is released and a further press follows, which stays
        // down in its turn until the pointer has moved.
        if (how.startsWith(QLatin1String("triple"))) {
            QTest::mouseRelease(viewport, Qt::LeftButton, {}, at);
            QTest::mousePress(viewport, Qt::LeftButton, {}, at);
        }
        const QPoint to = before(parts.at(2).toInt());
        QMouseEvent move(QEvent::MouseMove, to, viewport->mapToGlobal(to), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(viewport, &move);
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, to);
    } else {
        // The gesture "reclick": the button goes down and up at the same point inside the
        // selection, without a move between them.
        m_view->setSelection(0, 7);
        QTest::mouseClick(viewport, Qt::LeftButton, {}, at);
    }
    QTEST(int(m_view->cursorPosition()), "caret");
    QTEST(int(m_view->anchorPosition()), "anchor");
}

void TestTextView::dragBeyondTheEdgeScrolls()
{
    load(QStringLiteral("line\n").repeated(300), 0, 0);
    QWidget *viewport = m_view->viewport();
    QTest::mousePress(viewport, Qt::LeftButton, {}, QPoint(5, 5));
    // Thirty pixels below the view, with the button still held. Only this one move is sent, so all
    // scrolling after it has to come from the view itself.
    const QPoint below(20, viewport->height() + 30);
    QMouseEvent move(QEvent::MouseMove, below, viewport->mapToGlobal(below), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &move);
    // The view keeps scrolling while the pointer stays below it, and the selection follows.
    QTRY_VERIFY(m_view->topPosition() > 5 * 40);
    // The caret follows the pointer, so it has to stay below the top row while the anchor remains
    // where the button went down.
    QVERIFY(m_view->cursorPosition() > m_view->topPosition());
    QCOMPARE(m_view->anchorPosition(), 0);
    // Ends the drag before the view is destroyed, so no button is left pressed for the next test.
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, below);
}

void TestTextView::holdingStillNearTheEdgeKeepsScrolling()
{
    load(QStringLiteral("line\n").repeated(300), 0, 0);
    QWidget *viewport = m_view->viewport();
    QTest::mousePress(viewport, Qt::LeftButton, {}, QPoint(5, 5));
    // Inside the view, just above its bottom edge, and still from then on.
    const QPoint nearBottom(20, viewport->height() - 3);
    QMouseEvent move(QEvent::MouseMove, nearBottom, viewport->mapToGlobal(nearBottom), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &move);
    const qsizetype first = m_view->topPosition();
    // A line is 5 units, so this waits until 10 more lines have gone past the top. The start is
    // read after the move, so a single scroll caused by the move itself does not count.
    QTRY_VERIFY(m_view->topPosition() > first + 10 * 5);
    QVERIFY(m_view->cursorPosition() > m_view->topPosition());
    QCOMPARE(m_view->anchorPosition(), 0);
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, nearBottom);
    const qsizetype released = m_view->topPosition();
    // The top is read right after the release and again 200 ms later: scrolling that went on after
    // the button was let go would show as a difference.
    QTest::qWait(200);
    QCOMPARE(m_view->topPosition(), released);
}

void TestTextView::overwriteCaretCoversItsCharacter_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("caret");
    QTest::newRow("a wide letter") << "aWb" << 1;
    QTest::newRow("a narrow letter") << "WiW" << 1;
    QTest::newRow("a letter and its mark") << "ae\u0301b" << 1;
}

void TestTextView::overwriteCaretCoversItsCharacter()
{
    QFETCH(QString, text);
    QFETCH(int, caret);
    // A proportional face, in which "W" and "i" have clearly different widths. With a fixed width
    // a block of one constant size would pass.
    m_view->setFont(TestFonts::font(TestFonts::Face::LiberationSans, 12));
    load(text, caret, caret);
    const QRect bar = m_view->cursorRect();
    m_view->setOverwriteMode(true);
    // The caret is the box of the character under it, which blinking repaints whole.
    const QRect block = m_view->cursorRect();
    // The accessible rectangle is in the widget's coordinates and the caret in the viewport's, so
    // the viewport's position is subtracted before comparing.
    const QRect character =
        m_view->accessCharacterRect(caret).translated(-m_view->viewport()->pos());
    QCOMPARE(block.left(), character.left());
    // One pixel is allowed at the right edge for rounding fractional letter widths; the left edge
    // has to match exactly.
    QVERIFY2(qAbs(block.right() - character.right()) <= 1,
             qPrintable(QStringLiteral("%1 against %2").arg(block.right()).arg(character.right())));
    // Only the width changes with the mode; top and height stay those of the ordinary caret.
    QCOMPARE(block.top(), bar.top());
    QCOMPARE(block.height(), bar.height());
    // At the end of the line it has the width of an average character.
    load(text, text.size(), text.size());
    // Loading leaves the overwrite mode on. There is no character under the caret here, so it must
    // not shrink to a thin bar.
    QVERIFY(m_view->cursorRect().width() > 2);
}

void TestTextView::preeditTakesTheSelection()
{
    m_view->setFont(TestFonts::font(TestFonts::Face::LiberationSans, 12));
    load(QStringLiteral("one two"), 4, 7);
    // The input method's caret is at 2, behind both letters of "ni", so the view's caret is
    // expected a full "ni" to the right of where the pre-edit starts.
    QList<QInputMethodEvent::Attribute> attributes{{QInputMethodEvent::Cursor, 2, 1, QVariant()}};
    QInputMethodEvent preedit(QStringLiteral("ni"), attributes);
    QCoreApplication::sendEvent(m_view.get(), &preedit);
    // The selection goes as the pre-edit starts, as in every text box.
    QCOMPARE(m_view->text().toString(), QStringLiteral("one "));
    QVERIFY(!m_view->hasSelection());
    // The caret (and the candidate window with it) stands at the pre-edit's caret, after "ni".
    const QRect inPreedit = m_view->cursorRect();
    const QFontMetricsF metrics(m_view->font(), m_view->viewport());
    // The pre-edit follows the space at 3. QRect::right() is the last pixel inside a rectangle, so
    // 1 is added to get the edge, and the viewport's offset is taken off as cursorRect() is
    // relative to the viewport.
    const qreal preeditStart = m_view->accessCharacterRect(3).right() + 1 - m_view->viewport()->x();
    QVERIFY2(qAbs(inPreedit.left() -
                  (preeditStart + metrics.horizontalAdvance(QStringLiteral("ni")))) <= 2,
             qPrintable(QString::number(inPreedit.left())));
    // The query answers in the widget's coordinates, so the viewport's position has to be added to
    // the caret for the two to agree.
    QCOMPARE(m_view->inputMethodQuery(Qt::ImCursorRectangle).toRect(),
             inPreedit.translated(m_view->viewport()->pos()));
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("\u4F60"));
    QCoreApplication::sendEvent(m_view.get(), &commit);
    QCOMPARE(m_view->text().toString(), QStringLiteral("one \u4F60"));
    // Taking the selection and writing the commit are one step.
    m_view->undo();
    QCOMPARE(m_view->text().toString(), QStringLiteral("one two"));
}

// The table gives the pre-edits in turn and an optional commit, then what must remain: text,
// selection and whether there is a step to undo.
void TestTextView::cancelledCompositionGivesTheSelectionBack_data()
{
    QTest::addColumn<QStringList>("preedits");
    QTest::addColumn<QString>("commit");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("anchor");
    QTest::addColumn<int>("caret");
    QTest::addColumn<bool>("canUndo");

    // "def" of "abc def ghi" selected, then pinyin typed; the last pre-edit is what the input
    // method shows when the composition ends, an empty one its end.
    QTest::newRow("escape") << QStringList{"n", "ni", ""} << QString() << "abc def ghi" << 4 << 7
                            << false;
    QTest::newRow("the pre-edit erased")
        << QStringList{"n", "ni", "n", ""} << QString() << "abc def ghi" << 4 << 7 << false;
    // Committing replaces "def" for good: the one character stands at 4, the caret is at 5 with
    // nothing selected, and there is a step to undo.
    QTest::newRow("committed") << QStringList{"n", "ni"} << QStringLiteral("\u4F60")
                               << QStringLiteral("abc \u4F60 ghi") << 5 << 5 << true;
}

void TestTextView::cancelledCompositionGivesTheSelectionBack()
{
    QFETCH(QStringList, preedits);
    QFETCH(QString, commit);
    load(QStringLiteral("abc def ghi"), 4, 7);
    for (const QString &text : preedits) {
        QInputMethodEvent preedit(text, {});
        QCoreApplication::sendEvent(m_view.get(), &preedit);
        // While something is being composed "def" is out of the text and its two spaces stand side
        // by side. After an empty pre-edit the word is back, so that case is left to the checks at
        // the end.
        if (!text.isEmpty())
            QCOMPARE(m_view->text().toString(), QStringLiteral("abc  ghi"));
    }
    if (!commit.isEmpty()) {
        QInputMethodEvent event;
        event.setCommitString(commit);
        QCoreApplication::sendEvent(m_view.get(), &event);
        // A composition ended after its commit takes nothing back.
        QInputMethodEvent after;
        QCoreApplication::sendEvent(m_view.get(), &after);
    }
    QTEST(m_view->text().toString(), "text");
    QTEST(int(m_view->anchorPosition()), "anchor");
    QTEST(int(m_view->cursorPosition()), "caret");
    // What was cancelled left no step behind, to undo or to redo.
    QTEST(m_view->canUndo(), "canUndo");
    // The selection was taken out and put back, which must not appear as a step that can be done
    // again.
    QVERIFY(!m_view->canRedo());
}

void TestTextView::caretIsDrawnWhereTypingGoes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("intoTheOtherPart");

    // A line that starts or ends with a run of the other direction: the caret is drawn in two,
    // a full one where text of the line's direction goes, a half one where the other goes.
    const QString dated = QStringLiteral("2024 שלום עולם");
    const QString mixed = QStringLiteral("hello שלום");
    const QString price = QStringLiteral("السعر ٢٥٠");
    // The rows come in pairs with the same text and key. The first types a character of the line's
    // own direction, which goes where the full caret is, the second one of the other direction,
    // which goes where the half caret is.
    QTest::newRow("home of a hebrew line starting with a year, hebrew typed")
        << dated << "Home" << QStringLiteral("א") << false;
    QTest::newRow("home of a hebrew line starting with a year, a digit typed")
        << dated << "Home" << QStringLiteral("1") << true;
    QTest::newRow("end of a latin line ending in hebrew, latin typed")
        << mixed << "End" << QStringLiteral("x") << false;
    QTest::newRow("end of a latin line ending in hebrew, hebrew typed")
        << mixed << "End" << QStringLiteral("א") << true;
    QTest::newRow("end of an arabic line ending with a price, arabic typed")
        << price << "End" << QStringLiteral("ب") << false;
    QTest::newRow("end of an arabic line ending with a price, a digit typed")
        << price << "End" << QStringLiteral("٣") << true;
    // A line of one direction has a single caret; it is the counter-example for the check on the
    // second part.
    QTest::newRow("a latin line") << "hello"
                                  << "End"
                                  << "x" << false;
}

void TestTextView::caretIsDrawnWhereTypingGoes()
{
    QFETCH(QString, text);
    QFETCH(QString, keys);
    QFETCH(QString, typed);
    QFETCH(bool, intoTheOtherPart);
    load(text, 0, 0);
    press(keys);
    const QRect caret = m_view->cursorRect();
    const QRect other = m_view->otherCursorRect();
    // Ties the test to its table: "hello" is the one row with no second caret, so a further row of
    // a single direction would need this condition changed.
    QCOMPARE(other.isEmpty(), text == u"hello");
    const qsizetype at = m_view->cursorPosition();
    // A key of a keyboard of that script, which brings its character.
    QKeyEvent key(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, typed);
    QCoreApplication::sendEvent(m_view.get(), &key);
    QCOMPARE(m_view->cursorPosition(), at + typed.size());
    // The typed character stands where the caret's part was, the text on the side the line
    // keeps to (the right of a right-to-left line) staying where it was.
    const QRect box = m_view->accessCharacterRect(at).translated(-m_view->viewport()->pos());
    // The edge of the typed character that faces the line's start: the left one in a Latin line
    // and the right one in a Hebrew or Arabic line, with 1 added because QRect::right() lies
    // inside the box.
    const int near = text.isRightToLeft() ? box.right() + 1 : box.left();
    const int expected = intoTheOtherPart ? other.left() : caret.left();
    // Letter widths are fractional and get rounded separately for caret and box, so two pixels are
    // allowed. Being at the wrong end of the run is off by far more.
    QVERIFY2(std::abs(near - expected) <= 2,
             qPrintable(QStringLiteral("typed at x %1, caret at %2, its other part at %3")
                            .arg(near)
                            .arg(caret.left())
                            .arg(other.left())));
}

// The number of presses is what it takes to cross the line from one edge to the other. Latin and
// Hebrew letters are one unit each, so for the plain arrows it equals the length of the text.
void TestTextView::caretMovesOnTheScreen_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("start");
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("presses");

    const QString hebrew = QStringLiteral("\u05E9\u05DC\u05D5\u05DD");
    QTest::newRow("Right through latin") << "abc def" << 0 << "Right" << 7;
    QTest::newRow("Left through hebrew") << hebrew + " " + hebrew << 0 << "Left" << 9;
    QTest::newRow("Right through hebrew") << hebrew + " " + hebrew << 9 << "Right" << 9;
    // 3 + 4 + 3 = 10 units and 10 presses. Inside the Hebrew word the position in the text goes
    // down while the caret on the screen goes right, so only the drawn caret can be compared.
    QTest::newRow("Right through hebrew in latin") << "ab " + hebrew + " cd" << 0 << "Right" << 10;
    QTest::newRow("Left through hebrew in latin") << "ab " + hebrew + " cd" << 10 << "Left" << 10;
    QTest::newRow("Left through latin in hebrew") << hebrew + " ab " + hebrew << 0 << "Left" << 12;
    // Three words of 4 letters and two spaces, 14 units in all, are crossed in three jumps. The
    // row below starts at 14, the left edge, and comes back.
    QTest::newRow("Ctrl+Left through hebrew")
        << hebrew + " " + hebrew + " " + hebrew << 0 << "Ctrl+Left" << 3;
    QTest::newRow("Ctrl+Right through hebrew")
        << hebrew + " " + hebrew + " " + hebrew << 14 << "Ctrl+Right" << 3;
}

void TestTextView::caretMovesOnTheScreen()
{
    // The caret as drawn goes the way the key says at every press: rightwards with Right and
    // leftwards with Left, through right-to-left and mixed lines too.
    QFETCH(QString, text);
    QFETCH(int, start);
    QFETCH(QString, key);
    QFETCH(int, presses);
    m_view->setFont(TestFonts::font(TestFonts::Face::DejaVuSans, 12));
    load(text, start, start);
    // Tests the end of the name, so that "Ctrl+Right" counts as rightwards too.
    const bool right = key.endsWith(u"Right");
    for (int i = 0; i < presses; ++i) {
        const int was = m_view->cursorRect().center().x();
        press(key);
        const int now = m_view->cursorRect().center().x();
        // The comparison is strict: a press that changes the position but leaves the caret at the
        // same place on the screen would look like a dead key, and fails.
        QVERIFY2(right ? now > was : now < was,
                 qPrintable(QStringLiteral("press %1: x %2 -> %3 at %4")
                                .arg(i + 1)
                                .arg(was)
                                .arg(now)
                                .arg(m_view->cursorPosition())));
    }
    // Past the last place nothing moves any more.
    const QRect last = m_view->cursorRect();
    // One press beyond the edge. The caret must neither turn round nor jump to another place.
    press(key);
    QCOMPARE(m_view->cursorRect(), last);
}

void TestTextView::textAccessGeometry()
{
    // The repeats make an empty line, at 11, and a line joined from two copies, "gamma alpha
    // beta".
    const QString text = QStringLiteral("alpha beta\n\ngamma ").repeated(3);
    load(text, 0, 0);
    const TextAccess &access = *m_view;
    QCOMPARE(access.accessWidget(), m_view.get());
    QVERIFY(access.accessText().contentEquals(text));
    for (qsizetype p = 0; p < text.size(); ++p) {
        // A line break is no visible character, so it is left out of the checks on boxes and on
        // points within them.
        if (text.at(p) == u'\n')
            continue;
        const QRect rect = access.accessCharacterRect(p);
        QVERIFY2(!rect.isEmpty(), qPrintable(QString::number(p)));
        // The middle of a character's left half is the position before it.
        QCOMPARE(access.accessPositionAt(QPoint(rect.left() + rect.width() / 4, rect.center().y())),
                 p);
    }
    // A point outside the view belongs to no character and gives -1, not the nearest position.
    QCOMPARE(access.accessPositionAt(QPoint(-5, -5)), -1);
    // The row of "alpha beta" ends at 10, before its break. The empty line at 11 is a row whose
    // start and end are the same.
    QCOMPARE(access.accessVisualLine(3), std::make_pair(qsizetype(0), qsizetype(10)));
    QCOMPARE(access.accessVisualLine(11), std::make_pair(qsizetype(11), qsizetype(11)));

    m_view->accessSetSelection(2, 5);
    QCOMPARE(access.accessAnchor(), 2);
    QCOMPARE(access.accessCursor(), 5);
    // "alpha" is exchanged for "ALPHA!", one unit longer, so the caret moves from 5 to 6, behind
    // the new text. A single undo restores everything.
    m_view->accessReplace(0, 5, QStringLiteral("ALPHA!"));
    QCOMPARE(m_view->text().mid(0, 7), QStringLiteral("ALPHA! "));
    QCOMPARE(access.accessCursor(), 6);
    m_view->undo();
    QVERIFY(m_view->text().contentEquals(text));
    QVERIFY(!access.accessReadOnly());

    // Off screen nothing is drawn, so no rectangle; scrolling there brings it in.
    load(QStringLiteral("line\n").repeated(500), 0, 0);
    const qsizetype far = 5 * 400;
    QVERIFY(access.accessCharacterRect(far).isEmpty());
    m_view->accessScrollTo(far);
    QVERIFY(!access.accessCharacterRect(far).isEmpty());
}

namespace {
// At file scope because the observer is a plain function with no object to hold the list. It keeps
// its content between tests, so each user clears it before installing the observer.
QList<std::pair<QAccessible::Event, QString>> accessibleEvents;

// Turns an event into its type and a short string, so that whole sequences can be compared as a
// list. The casts rely on the type: each type handled here comes with the event class it is cast
// to.
void recordAccessibleEvent(QAccessibleEvent *event)
{
    QString detail;
    switch (event->type()) {
    case QAccessible::TextInserted: {
        auto *inserted = static_cast<QAccessibleTextInsertEvent *>(event);
        detail =
            QStringLiteral("%1+%2").arg(inserted->changePosition()).arg(inserted->textInserted());
        break;
    }
    case QAccessible::TextRemoved: {
        auto *removed = static_cast<QAccessibleTextRemoveEvent *>(event);
        detail = QStringLiteral("%1-%2").arg(removed->changePosition()).arg(removed->textRemoved());
        break;
    }
    case QAccessible::TextUpdated: {
        auto *updated = static_cast<QAccessibleTextUpdateEvent *>(event);
        // Both texts go in with one call of arg(), which fills them in a single pass. In two calls
        // a "%3" inside the removed text would be replaced by the inserted one.
        detail = QStringLiteral("%1:%2>%3")
                     .arg(updated->changePosition())
                     .arg(updated->textRemoved(), updated->textInserted());
        break;
    }
    case QAccessible::TextCaretMoved:
        detail =
            QString::number(static_cast<QAccessibleTextCursorEvent *>(event)->cursorPosition());
        break;
    case QAccessible::TextSelectionChanged: {
        auto *selection = static_cast<QAccessibleTextSelectionEvent *>(event);
        detail = QStringLiteral("%1..%2")
                     .arg(selection->selectionStart())
                     .arg(selection->selectionEnd());
        break;
    }
    case QAccessible::TextAttributeChanged:
        detail = QStringLiteral("attributes");
        break;
    // Events of other kinds, such as those for the focus, are not recorded and so cannot disturb
    // the expected lists.
    default:
        return;
    }
    accessibleEvents.append({event->type(), detail});
}
} // namespace

void TestTextView::accessibilityEvents()
{
    // The text is loaded before the observer is installed, so the events of loading are not part
    // of the record.
    load(QStringLiteral("abc"), 3, 3);
    accessibleEvents.clear();
    TextView::setAccessibilityObserver(recordAccessibleEvent);
    QTest::keyClicks(m_view.get(), QStringLiteral("d"));
    press(QStringLiteral("Shift+Left"));
    QTest::keyClicks(m_view.get(), QStringLiteral("X"));
    // Backspace removes the "X" at 3, which gives a removal and a caret event. Home then moves the
    // caret from 3 to 0 with no selection before or after, hence a caret event alone.
    press(QStringLiteral("Backspace Home"));
    // A huge insert is announced with a bounded text.
    m_view->replaceRange(0, 0, QStringLiteral("y").repeated(1 << 20));
    // The observer is taken out before the checks. A check that fails returns from the function at
    // once and would leave it installed for the next test.
    TextView::setAccessibilityObserver(nullptr);

    // Every move of the caret is announced, with the selection's change where it changed too.
    using A = QAccessible;
    // Read by key: typing "d" gives an insertion and a caret event, Shift+Left a selection and a
    // caret event, and "X" over the selected "d" one update, not a removal and an insertion,
    // followed by the collapsed selection and the caret.
    const QList<std::pair<QAccessible::Event, QString>> expected{
        {A::TextInserted, "3+d"}, {A::TextCaretMoved, "4"},  {A::TextSelectionChanged, "3..4"},
        {A::TextCaretMoved, "3"}, {A::TextUpdated, "3:d>X"}, {A::TextSelectionChanged, "4..4"},
        {A::TextCaretMoved, "4"}, {A::TextRemoved, "3-X"},   {A::TextCaretMoved, "3"},
        {A::TextCaretMoved, "0"}};
    QCOMPARE(accessibleEvents.mid(0, expected.size()), expected);
    // The huge insert adds exactly two events, of which the first is the update. Its text would be
    // over a million characters if it were passed on whole.
    QCOMPARE(accessibleEvents.size(), expected.size() + 2);
    QCOMPARE(accessibleEvents.at(expected.size()).first, QAccessible::TextUpdated);
    QVERIFY(accessibleEvents.at(expected.size()).second.size() < 10000);
}

void TestTextView::everyCaretMoveIsAnnounced_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("anchor");
    QTest::addColumn<int>("caret");
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QStringList>("events");

    // Events as "selection start..end", "caret at", "+inserted", "-removed".
    QTest::newRow("Shift+Left") << "abc" << 3 << 3 << "Shift+Left"
                                << QStringList{"selection 2..3", "caret 2"};
    // The selection runs from 1 to 2 with the caret at its start. Right moves the caret to the end
    // and drops the selection, and both changes are announced.
    QTest::newRow("collapsing with Right")
        << "abc" << 2 << 1 << "Right" << QStringList{"selection 2..2", "caret 2"};
    QTest::newRow("Ctrl+A") << "abc" << 1 << 1 << "Ctrl+A"
                            << QStringList{"selection 0..3", "caret 3"};
    // The order is part of the check: first the text, then the selection, then the caret, so that
    // a reader never hears a position in a text it does not know yet.
    QTest::newRow("deleting a selection")
        << "abc" << 0 << 2 << "Del" << QStringList{"-0 ab", "selection 0..0", "caret 0"};
    QTest::newRow("typing") << "ab" << 2 << 2 << "X" << QStringList{"+2 x", "caret 3"};
    // With no selection before and none after, no selection event is sent.
    QTest::newRow("Home") << "ab" << 2 << 2 << "Home" << QStringList{"caret 0"};
    QTest::newRow("Shift+End after a selection")
        << "abc" << 1 << 0 << "Shift+End" << QStringList{"selection 1..3", "caret 3"};
    // Offsets in characters: an emoji is one, of two UTF-16 units.
    QTest::newRow("typing after emoji") << QStringLiteral("\U0001F600\U0001F600") << 4 << 4 << "X"
                                        << QStringList{"+2 x", "caret 3"};
    // In units the caret goes from 1 to 3, but readers count whole characters and are told 2.
    QTest::newRow("right over an emoji")
        << QStringLiteral("a\U0001F600b") << 1 << 1 << "Right" << QStringList{"caret 2"};
    QTest::newRow("selecting an emoji") << QStringLiteral("\U0001F600b") << 0 << 0 << "Shift+Right"
                                        << QStringList{"selection 0..1", "caret 1"};
    // The caret is at 4 units, that is after two emoji. The second is removed whole, at character
    // 1, and its text is given as the complete pair.
    QTest::newRow("deleting an emoji after a pair")
        << QStringLiteral("\U0001F600\U0001F44Dc") << 4 << 4 << "Backspace"
        << QStringList{"-1 \U0001F44D", "caret 1"};
    // A NUL reaches readers as a visible sign of its own, one character as the NUL is.
    QTest::newRow("deleting a NUL")
        << QStringLiteral("a") + QChar(0) + QStringLiteral("b") << 2 << 2 << "Backspace"
        << QStringList{QStringLiteral("-1 \u2400"), "caret 1"};
    // No key but a word the test knows: changing the font moves no caret and edits no text, so one
    // event about attributes is all that may come.
    QTest::newRow("a font of other effects")
        << "ab" << 0 << 0 << "effects" << QStringList{"attributes"};
}

void TestTextView::everyCaretMoveIsAnnounced()
{
    QFETCH(QString, text);
    QFETCH(int, anchor);
    QFETCH(int, caret);
    QFETCH(QString, keys);
    QFETCH(QStringList, events);
    load(text, anchor, caret);
    accessibleEvents.clear();
    TextView::setAccessibilityObserver(recordAccessibleEvent);
    // This row is told apart by the content of its keys column, as the word is not the name of a
    // key to press.
    if (keys == u"effects") {
        // What Tools > Effects does: the view's font, bold now.
        QFont bold = m_view->font();
        bold.setBold(true);
        m_view->setFont(bold);
    } else {
        press(keys);
    }
    TextView::setAccessibilityObserver(nullptr);
    QStringList seen;
    for (const auto &[type, detail] : accessibleEvents) {
        switch (type) {
        case QAccessible::TextSelectionChanged:
            seen << QStringLiteral("selection ") + detail;
            break;
        case QAccessible::TextCaretMoved:
            seen << QStringLiteral("caret ") + detail;
            break;
        case QAccessible::TextInserted:
            // Turns "2+x" into "+2 x", the form in the table. All plus signs are replaced, so a
            // row whose inserted text has one would see it as a space; the same goes for "-" in
            // removed text.
            seen << QStringLiteral("+") + QString(detail).replace(u'+', u' ');
            break;
        case QAccessible::TextRemoved:
            seen << QStringLiteral("-") + QString(detail).replace(u'-', u' ');
            break;
        // Other recorded events, such as a change of attributes or an update, appear with their
        // detail as it is.
        default:
            seen << detail;
            break;
        }
    }
    QCOMPARE(seen, events);
}

// Starts at 0 and asks for the row at the position where the previous one ended, until the end of
// the text is reached. For "ab\n\nc" that gives the rows 0-2, 3-3 and 4-5. A failing check returns
// from this function alone, but the test counts as failed.
void TestTextView::checkRowsTileTheText(const char *where)
{
    const Text &text = m_view->text();
    qsizetype expected = 0;
    // The guard stops a walk that goes on without reaching the end, so wrong rows fail the test
    // and do not hang it.
    for (int guard = 0;; ++guard) {
        QVERIFY2(guard < 100000, where);
        const auto [start, end] = m_view->accessVisualLine(expected);
        // The row found must begin exactly at the position asked for. A later start would leave a
        // gap, an earlier one an overlap with the row before.
        QVERIFY2(start == expected && end >= start && end <= text.size(),
                 qPrintable(QStringLiteral("%1: row at %2 is %3-%4 of %5")
                                .arg(QLatin1StringView(where))
                                .arg(expected)
                                .arg(start)
                                .arg(end)
                                .arg(text.size())));
        // A row may end at a line break but never beyond it.
        QVERIFY2(text.lineAt(start) == text.lineAt(end), where);
        if (end == text.size())
            break;
        // The next row starts where this one ends, or after the line break that ends it.
        expected = text.at(end) == u'\n' ? end + 1 : end;
        // An empty row with no break after it leads back to the same position, so the walk would
        // stand still. It is reported here at once, long before the guard would notice.
        if (expected == end && end == start)
            QFAIL(where);
    }
}

void TestTextView::keysOverLongLinesKeepTheRowsWhole_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("keys");
    QTest::addColumn<int>("caret");

    // The 400 letters have no space, so this line can only be broken within the run; the one below
    // has 5000 characters and wraps at its spaces.
    const QString pieces = QStringLiteral("short line\n") + QString(400, u'x') + "\nend line";
    const QString segments =
        QStringLiteral("short line\n") + QStringLiteral("word ").repeated(1000) + "\nend line";
    // An edit in the first line moved the second; its laid-out pieces stayed where they were.
    QTest::newRow("a line of 400 after an edit above")
        << pieces << "Down Up End Backspace Down Home" << 10;
    QTest::newRow("a line of 400 after typing above") << pieces << "Down Up End A Down Home" << 12;
    QTest::newRow("a line of 5000 after an edit above")
        << segments << "Down Up End Backspace Down Home" << 10;
    // Two backspaces, one in the long line and one in the first, shorten the text by 2. The last
    // line has 8 letters, so it starts at the old size less 10.
    QTest::newRow("the line after a line of 5000")
        << segments << "Ctrl+End Up Home Backspace Ctrl+Home End Backspace Ctrl+End Home"
        << int(segments.size()) - 10;
}

void TestTextView::keysOverLongLinesKeepTheRowsWhole()
{
    QFETCH(QString, text);
    QFETCH(QString, keys);
    load(text, 0, 0);
    // Painting between the keys makes the view use its rows in each state. Without it several
    // edits could pass before the old layout is looked at again.
    m_view->repaint();
    for (const QString &key : keys.split(u' ')) {
        press(key);
        m_view->repaint();
    }
    QTEST(int(m_view->cursorPosition()), "caret");
    checkRowsTileTheText(QTest::currentDataTag());
}

void TestTextView::randomKeysKeepTheRowsWhole_data()
{
    QTest::addColumn<quint32>("seed");
    QTest::addColumn<QString>("text");

    // Short lines among long ones: in pieces (over 128 units), in segments (over 4096) and one
    // cluster of a thousand marks.
    const QString pieces = QString(400, u'x');
    const QString words = QStringLiteral("word ").repeated(1000);
    // One letter with a thousand marks is a single cluster of 1001 units, which the caret may not
    // enter and a row may not cut, although it is far longer than ordinary clusters.
    const QString marks = QStringLiteral("a") + QString(1000, QChar(0x0301)) + " b";
    const QString text =
        QStringLiteral("short line\n%1\nmiddle\n%2\n%3\nend line\n").arg(pieces, words, marks);
    bool given = false;
    // Sets "given" only when the variable holds a number. A failure seen with some seed can thus
    // be repeated as a row of its own, ahead of the fixed seeds, which run in any case.
    const quint32 seed = qEnvironmentVariableIntValue("TARVIK_VIEW_SEED", &given);
    if (given)
        QTest::newRow("seed from the environment") << seed << text;
    for (const quint32 fixed : {1u, 2u, 3u})
        QTest::addRow("seed %u", fixed) << fixed << text;
}

void TestTextView::randomKeysKeepTheRowsWhole()
{
    QFETCH(quint32, seed);
    QFETCH(QString, text);
    // The order of this list belongs to what a seed means: adding, removing or moving an entry
    // makes the same seed press different keys.
    const QStringList keys = {
        "Left",           "Right",     "Up",        "Down",       "Home",        "End",
        "PgUp",           "PgDown",    "Ctrl+Left", "Ctrl+Right", "Backspace",   "Del",
        "Ctrl+Backspace", "Ctrl+Del",  "Return",    "A",          "Space",       "Shift+Down",
        "Shift+Right",    "Ctrl+Home", "Ctrl+End",  "Ctrl+Z",     "Ctrl+Shift+Z"};
    // The standard fixes the numbers this generator gives, but not those of its distributions.
    // Taking the remainder below therefore replays the same keys with every library.
    std::mt19937 random(seed);
    load(text, 0, 0);
    for (int step = 0; step < 600; ++step) {
        const QString key = keys.at(int(random() % quint32(keys.size())));
        press(key);
        const qsizetype caret = m_view->cursorPosition();
        QVERIFY(caret >= 0 && caret <= m_view->text().size());
        const auto [start, end] = m_view->accessVisualLine(caret);
        // Both ends count as inside: a caret at the end of a line stands on the row's end, before
        // the break. The message has the seed, the step and the key needed to repeat the failure.
        QVERIFY2(start <= caret && caret <= end,
                 qPrintable(QStringLiteral("seed %1 step %2 (%3)").arg(seed).arg(step).arg(key)));
        // Walking all rows and painting after every key would be slow, so it is done every 50
        // steps. The steps in between also let several edits pile up on rows that have not been
        // painted.
        if (step % 50 == 0) {
            m_view->repaint();
            checkRowsTileTheText(qPrintable(QStringLiteral("seed %1 step %2").arg(seed).arg(step)));
        }
    }
    // The last check in the loop is at step 550; this one covers the 49 steps after it.
    checkRowsTileTheText("the end");
}

namespace {
// The region of the paints a widget gets.
class PaintRecorder : public QObject {
public:
    // Being an event filter, it sees the paint events before the widget does and needs no change
    // to the view. It has to be destroyed or unused before the widget gets paints that should not
    // count.
    explicit PaintRecorder(QWidget *widget) { widget->installEventFilter(this); }
    QRegion painted;
    int paints = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            // Regions are added up over all paints, since one key may cause several, such as the
            // old caret's place and the new one's.
            painted += static_cast<QPaintEvent *>(event)->region();
            ++paints;
        }
        // False lets the event go on to the widget, which has to paint as usual.
        return false;
    }
};

// Forty lines of "line N", the caret at the start of the sixth.
QString fortyLines()
{
    QString text;
    // The first ten lines are 7 units long with their break, so the sixth line starts at 5 * 7 =
    // 35, where aKeyRepaintsWhatChanged() puts the caret.
    for (int i = 0; i < 40; ++i)
        text += QStringLiteral("line %1\n").arg(i);
    return text;
}
} // namespace

void TestTextView::aKeyRepaintsWhatChanged_data()
{
    QTest::addColumn<QString>("keys");
    QTest::addColumn<int>("rowsRepainted");

    // In rows of the view, from the one the change starts in; -1: from there to the bottom, -2:
    // the caret's boxes alone, 0: the whole view.
    QTest::newRow("a letter typed") << "X" << 1;
    // Only the last key of a row is measured: End merely takes the caret to the end of the line
    // beforehand.
    QTest::newRow("backspace within the line") << "End Backspace" << 1;
    QTest::newRow("the caret to the next character") << "Right" << -2;
    QTest::newRow("the caret down a row") << "Down" << -2;
    QTest::newRow("a selection grown by a character") << "Shift+Right" << 1;
    QTest::newRow("a selection grown by a row") << "Shift+Down" << 2;
    QTest::newRow("a line break typed") << "Return" << -1;
    // The caret is at the start of the sixth line, so Backspace joins that line to the fifth. The
    // change starts one row above the caret, and all rows below move up.
    QTest::newRow("two lines joined") << "Backspace" << -1;
    QTest::newRow("a scroll to the end") << "Ctrl+End" << 0;
}

// A key draws again what it changed, not the whole view: the rows of an edit within a line, the
// caret where it was and where it is; everything below a change only when the rows there moved.
void TestTextView::aKeyRepaintsWhatChanged()
{
    QFETCH(QString, keys);
    QFETCH(int, rowsRepainted);
    load(fortyLines(), 35, 35);
    const QStringList all = keys.split(u' ');
    // All but the last key, and every paint they cause, first.
    for (qsizetype i = 0; i + 1 < all.size(); ++i)
        press(all.at(i));
    // Paints still due from loading or from the preparing keys are carried out now. Otherwise they
    // would be recorded and blamed on the last key.
    m_view->viewport()->repaint();
    QCoreApplication::processEvents();
    PaintRecorder recorder(m_view->viewport());
    // Taken before the key, as it marks where the caret was; its height also serves as the height
    // of a row.
    const QRect caret = m_view->cursorRect();
    press(all.last());
    QTRY_VERIFY(recorder.paints > 0);
    // The wait ends at the first paint, so further ones that are already due are let through
    // before the region is judged.
    QCoreApplication::processEvents();
    const QRect painted = recorder.painted.boundingRect();
    const QRect viewport = m_view->viewport()->rect();
    const int rowHeight = caret.height();
    if (rowsRepainted == 0) {
        QCOMPARE(painted, viewport);
    } else if (rowsRepainted == -2) {
        // Where the caret was and where it is, and nothing of the rows around.
        const QRegion carets = QRegion(caret.adjusted(-2, 0, 2, 0)) +
                               QRegion(m_view->cursorRect().adjusted(-2, 0, 2, 0));
        // Takes the two caret boxes, with two pixels more on either side, from what was painted.
        // Anything left over was drawn for nothing.
        QCOMPARE(recorder.painted - carets, QRegion());
    } else if (rowsRepainted == -1) {
        // The row above the caret is allowed, for the case where two lines are joined. Painting
        // has to go on to the bottom, as every row below has moved.
        QVERIFY2(painted.top() >= caret.top() - rowHeight - 1,
                 qPrintable(QString::number(painted.top())));
        QCOMPARE(painted.bottom(), viewport.bottom());
    } else {
        // An upper limit on the height, with two pixels to spare. The check below adds that the
        // paint was at the caret and not somewhere else.
        QVERIFY2(
            painted.height() <= rowsRepainted * rowHeight + 2,
            qPrintable(
                QStringLiteral("%1 pixels of rows of %2").arg(painted.height()).arg(rowHeight)));
        QVERIFY(painted.intersects(caret) || painted.intersects(m_view->cursorRect()));
    }
}

void TestTextView::theScreenShowsWhatAWholePaintDraws_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("keys");

    // Each of these lines is wider than the view, so an edit can change where the following rows
    // break, and the rows below may or may not move.
    const QString wrapped = QStringLiteral("a long line of words that wraps over several rows of "
                                           "the view, word after word after word\n")
                                .repeated(6);
    // Lines of both directions by turns: "ab", Hebrew and "cd", then a Hebrew line that starts
    // with a year. A change in them can move letters on both sides of the caret.
    const QString mixed =
        QStringLiteral("ab \u05E9\u05DC\u05D5\u05DD cd\n2024 \u05E9\u05DC\u05D5\u05DD\n")
            .repeated(8);
    QTest::newRow("typing and deleting") << fortyLines() << "X Y Z Backspace Del Right Left";
    QTest::newRow("lines broken and joined") << fortyLines() << "Return Return Backspace Up Del";
    QTest::newRow("a selection grown and shrunk")
        << fortyLines() << "Shift+Down Shift+Down Shift+Right Shift+Up Shift+Left Left";
    QTest::newRow("typing into wrapped rows")
        << wrapped << "End X Y Backspace Backspace Backspace Down Home Del Del";
    QTest::newRow("selected text typed over") << wrapped << "Shift+Down Shift+End X";
    QTest::newRow("mixed directions") << mixed << "End Left Left X Home Down Shift+End Backspace";
    QTest::newRow("scrolling away and back")
        << fortyLines() << "Ctrl+End X Ctrl+Home Y PgDown PgUp";
}

// What the screen holds after each key, drawn a piece at a time, is what painting the whole
// view draws: nothing changed is left undrawn.
void TestTextView::theScreenShowsWhatAWholePaintDraws()
{
    QFETCH(QString, text);
    QFETCH(QString, keys);
    // The caret stays shown, so that both pictures hold it.
    const int flash = QGuiApplication::styleHints()->cursorFlashTime();
    // A flash time of 0 stops the blinking. The setting is shared by the whole application, which
    // is why the old value is kept and put back.
    QGuiApplication::styleHints()->setCursorFlashTime(0);
    m_view->activateWindow();
    // The caret and the colours of the selection can depend on the window being active and
    // focused, so both are awaited before the first picture.
    QVERIFY(QTest::qWaitForWindowActive(m_view.get()));
    QTRY_VERIFY(m_view->hasFocus());
    load(text, 30, 30);
    m_view->repaint();
    for (const QString &key : keys.split(u' ')) {
        press(key);
        // Gives the event loop time to carry out the paints that the key asked for, as the screen
        // is read next.
        QTest::qWait(20);
        // What is really on the screen, put together from partial paints. grab() below has the
        // widget draw itself completely anew, so a region that was not repainted shows up as a
        // difference.
        const QImage screen = m_view->screen()
                                  ->grabWindow(m_view->winId())
                                  .toImage()
                                  .convertToFormat(QImage::Format_RGB32);
        const QImage whole = m_view->grab().toImage().convertToFormat(QImage::Format_RGB32);
        QCOMPARE(screen.size(), whole.size());
        // Both pictures are saved for comparing by eye, and the flash time is restored first
        // because QFAIL returns from the function.
        if (screen != whole) {
            whole.save(QStringLiteral(TARVIK_ARTIFACTS_DIR "/textview-whole.png"));
            screen.save(QStringLiteral(TARVIK_ARTIFACTS_DIR "/textview-screen.png"));
            QGuiApplication::styleHints()->setCursorFlashTime(flash);
            QFAIL(qPrintable(
                QStringLiteral("after %1: the screen differs from a whole paint").arg(key)));
        }
    }
    QGuiApplication::styleHints()->setCursorFlashTime(flash);
}

// Provides main() with the application object and runs the private slots. The class is declared in
// a source file, so the code that moc generates for it has to be included here, after the class.
QTEST_MAIN(TestTextView)
#include "tst_textview.moc"
