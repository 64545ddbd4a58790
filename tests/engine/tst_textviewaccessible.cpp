// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/text.h"
#include "engine/textaccess.h"
#include "engine/textviewaccessible.h"
#include "support/testenvironment.h"

#include <QAccessible>
#include <QtTest>

#include <vector>

namespace {
// Each UTF-16 unit takes one cell, so the view's geometry is plain arithmetic: column times 10
// across, row times 20 down. The two sizes differ, so a mix-up of the axes changes the numbers the
// geometry tests compare.
constexpr int CellWidth = 10;
constexpr int CellHeight = 20;
// Two UTF-16 units and the terminating zero, which is where QString::fromUtf16 stops when it is
// given no length.
const char16_t Emoji[] = u"\U0001F600";
} // namespace

// A stand-in for the editor's view: a fixed-width grid, each document line wrapped every
// `wrap` units, that records what the accessibility layer asks of it.
class TextView : public QWidget, public TextAccess {
    Q_OBJECT
public:
    struct Replacement {
        qsizetype position;
        qsizetype length;
        QString text;
    };

    // The default wrap is longer than the lines of most tests, which then fill one row each. The
    // wrap must be positive: rows() advances by it, and with 0 would not get past the first
    // character of a line that has text.
    explicit TextView(const QString &text = {}, qsizetype wrap = 1000) : m_text(text), m_wrap(wrap)
    {
        // Runs for every view, so many times in one process, and before the test asks QAccessible
        // about the view.
        installTextViewAccessibility();
        setAccessibleName(QStringLiteral("Document"));
        setFocusPolicy(Qt::StrongFocus);
    }

    bool readOnly = false;
    // Holds the calls of accessReplace as they arrived, in UTF-16 units. The editing test counts
    // them to tell a refused edit from one that left the text as it was.
    std::vector<Replacement> replacements;
    std::vector<qsizetype> scrolls;

    // The method is const but hands out a plain QWidget pointer, hence the cast. The view stays
    // with the test that made it.
    QWidget *accessWidget() const override { return const_cast<TextView *>(this); }
    Text accessText() const override { return m_text; }
    qsizetype accessCursor() const override { return m_cursor; }
    qsizetype accessAnchor() const override { return m_anchor; }
    // Both ends are kept within the text but not sorted, so a backward selection stays one: anchor
    // 4, cursor 1. On "hello", a cursor of 99 is stored as 5. Positions here and in the other
    // access methods are UTF-16 units, not characters.
    void accessSetSelection(qsizetype anchor, qsizetype cursor) override
    {
        m_anchor = std::clamp<qsizetype>(anchor, 0, m_text.size());
        m_cursor = std::clamp<qsizetype>(cursor, 0, m_text.size());
    }
    // Widget coordinates. The column counts units from the start of the row, so a surrogate pair
    // is two cells wide. In "abc\ndefgh" position 8 is in the row that starts at 4, giving column
    // 4 of row 1 and the rectangle at (40, 20).
    QRect accessCharacterRect(qsizetype position) const override
    {
        const qsizetype row = rowOf(position);
        const qsizetype column = position - rows()[row].start;
        return QRect(int(column) * CellWidth, int(row) * CellHeight, CellWidth, CellHeight);
    }
    qsizetype accessPositionAt(const QPoint &point) const override
    {
        const auto all = rows();
        // The signs are tested first because integer division rounds towards zero: a y of -5
        // divided by 20 is 0 and would pass for the first row.
        if (point.x() < 0 || point.y() < 0 || point.y() / CellHeight >= qsizetype(all.size()))
            return -1;
        const Row &row = all[point.y() / CellHeight];
        // A point to the right of a row gives the row's end. For "abc\ndefgh" the point (15, 25)
        // falls in row 1, which starts at 4, and in column 1, so the answer is 5.
        return std::min(row.start + point.x() / CellWidth, row.end);
    }
    std::pair<qsizetype, qsizetype> accessVisualLine(qsizetype position) const override
    {
        // Copied, not bound by reference: rows() returns a temporary vector that is gone after
        // this statement. The end leaves out the line break, so position 9 of "abcdefghij\nxy"
        // wrapped at 4 gives 8 and 10.
        const Row row = rows()[rowOf(position)];
        return {row.start, row.end};
    }
    void accessScrollTo(qsizetype position) override { scrolls.push_back(position); }
    // Applies whatever it is given, with no look at readOnly and no check of the range. When a
    // test finds no replacement recorded, the accessibility layer itself held the edit back.
    // Afterwards the caret stands behind the new text with nothing selected.
    void accessReplace(qsizetype position, qsizetype length, const QString &text) override
    {
        replacements.push_back({position, length, text});
        m_text.replace(position, length, text);
        m_anchor = m_cursor = position + text.size();
    }
    bool accessReadOnly() const override { return readOnly; }

private:
    // A half-open range of units. endsLine marks the last row of a document line, whose end is the
    // break or the end of the text; for other rows the end is also the start of the next row.
    struct Row {
        qsizetype start;
        qsizetype end;
        bool endsLine;
    };

    // Builds the layout afresh from the text on each call, so an edit needs no update of its own.
    // "abcdefghij\nxy" wrapped at 4 gives 0-4, 4-8, 8-10 and 11-13, the last two ending their
    // lines; 10 is the break, which lies between rows.
    std::vector<Row> rows() const
    {
        std::vector<Row> result;
        for (qsizetype line = 0; line < m_text.lineCount(); ++line) {
            const qsizetype start = m_text.lineStart(line);
            const qsizetype end = start + m_text.lineLength(line);
            qsizetype from = start;
            // The body runs at least once so that an empty line still gets a row, with start equal
            // to end. A line that fills its last row exactly, such as four characters at a wrap of
            // 4, gets no empty row after it.
            do {
                const qsizetype to = std::min(from + m_wrap, end);
                result.push_back({from, to, to == end});
                from = to;
            } while (from < end);
        }
        return result;
    }
    // A wrap point belongs to the row it starts; a line's end to the row it ends.
    qsizetype rowOf(qsizetype position) const
    {
        const auto all = rows();
        for (qsizetype i = 0; i < qsizetype(all.size()); ++i) {
            const Row &row = all[i];
            // With the wrap at 4, position 4 fails for row 0-4, which does not end its line, and
            // is found in 4-8. Position 10 matches 8-10 through the second condition, since no
            // other row holds it.
            if (position >= row.start &&
                (position < row.end || (row.endsLine && position == row.end)))
                return i;
        }
        // A position outside the text matches nothing and falls to the last row. The callers index
        // with the result, so they rely on there being at least one row.
        return qsizetype(all.size()) - 1;
    }

    Text m_text;
    qsizetype m_wrap;
    qsizetype m_cursor = 0;
    qsizetype m_anchor = 0;
};

// Table-driven: QtTest runs each test once for every row its _data partner adds. QFETCH and QTEST
// find the columns by name, and the type used there must be the one given to addColumn. The tests
// go through the interfaces Qt hands out for a TextView, as a screen reader does, then look at the
// answer, at what the view recorded, or at both.
class TestTextViewAccessible : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // QtTest calls this slot once, before the first test and its data.
    void initTestCase() { prepareTestEnvironment(); }

    void identity_data();
    void identity();
    void factory_data();
    void factory();
    void textRanges_data();
    void textRanges();
    void caret_data();
    void caret();
    void selection_data();
    void selection();
    void boundaries_data();
    void boundaries();
    void hugeUnitsAreBounded_data();
    void hugeUnitsAreBounded();
    void longUnitsAreCutBetweenCharacters_data();
    void longUnitsAreCutBetweenCharacters();
    void characterGeometry_data();
    void characterGeometry();
    void offsetAtPoint_data();
    void offsetAtPoint();
    void scrollToSubstring_data();
    void scrollToSubstring();
    void editing_data();
    void editing();
    void attributesCarryTheEffects_data();
    void attributesCarryTheEffects();
    void offsetsCountCharacters_data();
    void offsetsCountCharacters();
    void readersGetEveryCharacter_data();
    void readersGetEveryCharacter();

private:
    // The interface belongs to QAccessible, which keeps it for the widget, so tests do not delete
    // it and must not use it after the view is gone. Null means there is no interface or that it
    // has no text part; callers check before use.
    static QAccessibleTextInterface *textOf(TextView &view)
    {
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(&view);
        return accessible ? accessible->textInterface() : nullptr;
    }
};

void TestTextViewAccessible::identity_data()
{
    QTest::addColumn<bool>("readOnly");
    QTest::newRow("editable") << false;
    QTest::newRow("read-only") << true;
}

void TestTextViewAccessible::identity()
{
    QFETCH(bool, readOnly);
    TextView view(QStringLiteral("text"));
    view.readOnly = readOnly;
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(&view);
    QVERIFY(accessible);
    // Qt gives any widget some accessible interface, so a non-null pointer alone would not show
    // that the one for text views was chosen.
    QVERIFY(dynamic_cast<TextViewAccessible *>(accessible));
    QCOMPARE(accessible->text(QAccessible::Name), QStringLiteral("Document"));
    QCOMPARE(accessible->role(), QAccessible::EditableText);
    // A copy of the state at this moment. The focus check further down has to ask for a new one.
    const QAccessible::State state = accessible->state();
    QCOMPARE(bool(state.editable), !readOnly);
    QCOMPARE(bool(state.readOnly), readOnly);
    QVERIFY(state.multiLine);
    QVERIFY(state.focusable);
    QVERIFY(!state.focused);
    QVERIFY(accessible->textInterface());
    QVERIFY(accessible->editableTextInterface());

    view.show();
    view.activateWindow();
    // A widget has focus only while its window is active, and both arrive through the event loop,
    // hence this wait and the polling QTRY_VERIFY below.
    QVERIFY(QTest::qWaitForWindowActive(&view));
    view.setFocus();
    QTRY_VERIFY(view.hasFocus());
    QVERIFY(accessible->state().focused);
    QCOMPARE(accessible->text(QAccessible::Name), QStringLiteral("Document"));
}

void TestTextViewAccessible::factory_data()
{
    QTest::addColumn<QString>("className");
    QTest::addColumn<bool>("isView");
    QTest::addColumn<bool>("created");
    // Both conditions must hold: the class name has to be the view's and the object has to be a
    // view. The second row passes a plain QWidget under the right name, the third a real view
    // under another name.
    QTest::newRow("the view") << "TextView" << true << true;
    QTest::newRow("a widget that is not a view") << "TextView" << false << false;
    QTest::newRow("another class name") << "QWidget" << true << false;
}

void TestTextViewAccessible::factory()
{
    QFETCH(QString, className);
    QFETCH(bool, isView);
    TextView view;
    QWidget plain;
    QAccessibleInterface *made =
        textViewAccessibleFactory(className, isView ? static_cast<QWidget *>(&view) : &plain);
    QTEST(made != nullptr, "created");
    // An interface cannot be deleted directly, as its destructor is protected. Registering it
    // yields the id by which QAccessible can delete it, here while the view it describes still
    // exists.
    if (made)
        QAccessible::deleteAccessibleInterface(QAccessible::registerAccessibleInterface(made));
    QVERIFY(!textViewAccessibleFactory(className, nullptr));
}

void TestTextViewAccessible::textRanges_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("end");
    QTest::addColumn<QString>("expected");

    // Seven characters with the break at 3. The rows fix an uneven contract: an end that is
    // negative or too large means the end of the text, while a negative start, a start past the
    // text or a reversed range gives an empty string and is not repaired.
    const QString two = QStringLiteral("abc\ndef");
    QTest::newRow("whole text") << two << 0 << 7 << two;
    QTest::newRow("across a break") << two << 2 << 5 << "c\nd";
    QTest::newRow("end past the text") << two << 4 << 99 << "def";
    QTest::newRow("negative end reads to the end") << two << 4 << -1 << "def";
    QTest::newRow("start after end") << two << 5 << 2 << "";
    QTest::newRow("start past the text") << two << 8 << 9 << "";
    QTest::newRow("negative start") << two << -1 << 3 << "";
    QTest::newRow("empty text") << "" << 0 << -1 << "";
    const qsizetype max = TextViewAccessible::kMaxTextLength;
    // The first kMaxTextLength characters are returned and the remaining ten dropped, even though
    // the caller asked for everything.
    QTest::newRow("huge range is cut") << QString(max + 10, u'x') << 0 << -1 << QString(max, u'x');
}

void TestTextViewAccessible::textRanges()
{
    QFETCH(QString, text);
    QFETCH(int, start);
    QFETCH(int, end);
    TextView view(text);
    QAccessibleTextInterface *accessible = textOf(view);
    QVERIFY(accessible);
    // Characters and UTF-16 units agree here because none of the texts holds a surrogate pair;
    // offsetsCountCharacters covers the texts where they differ.
    QCOMPARE(accessible->characterCount(), text.size());
    QTEST(accessible->text(start, end), "expected");
}

void TestTextViewAccessible::caret_data()
{
    QTest::addColumn<int>("anchor");
    QTest::addColumn<int>("cursor");
    QTest::addColumn<int>("moveTo");
    QTest::addColumn<int>("expected");

    QTest::newRow("to the middle") << 0 << 0 << 3 << 3;
    QTest::newRow("to the end") << 1 << 1 << 5 << 5;
    QTest::newRow("past the end") << 2 << 2 << 9 << 5;
    QTest::newRow("before the start") << 2 << 2 << -4 << 0;
    // Setting the caret also ends the selection: the anchor moves along with it, so both are 2
    // afterwards.
    QTest::newRow("from a selection") << 1 << 4 << 2 << 2;
}

void TestTextViewAccessible::caret()
{
    QFETCH(int, anchor);
    QFETCH(int, cursor);
    QFETCH(int, moveTo);
    QFETCH(int, expected);
    TextView view(QStringLiteral("hello"));
    view.accessSetSelection(anchor, cursor);
    QAccessibleTextInterface *accessible = textOf(view);
    QVERIFY(accessible);
    QCOMPARE(accessible->cursorPosition(), cursor);
    accessible->setCursorPosition(moveTo);
    QCOMPARE(view.accessCursor(), expected);
    QCOMPARE(view.accessAnchor(), expected);
    QCOMPARE(accessible->cursorPosition(), expected);
}

void TestTextViewAccessible::selection_data()
{
    QTest::addColumn<int>("anchor");
    QTest::addColumn<int>("cursor");
    QTest::addColumn<QString>("operation");
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("end");
    QTest::addColumn<int>("newAnchor");
    QTest::addColumn<int>("newCursor");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("selStart");
    QTest::addColumn<int>("selEnd");

    // In "hello": the view's anchor and caret, what the reader does, what follows.
    QTest::newRow("nothing selected") << 2 << 2 << "read" << 0 << 0 << 0 << 2 << 2 << 0 << 0 << 0;
    QTest::newRow("forward selection") << 1 << 4 << "read" << 0 << 0 << 0 << 1 << 4 << 1 << 1 << 4;
    // The view keeps anchor 4 and caret 1, but the reader is told 1 to 4: a range is reported with
    // its smaller offset first.
    QTest::newRow("backward selection") << 4 << 1 << "read" << 0 << 0 << 0 << 4 << 1 << 1 << 1 << 4;
    QTest::newRow("a second selection does not exist")
        << 1 << 4 << "read" << 1 << 0 << 0 << 1 << 4 << 1 << 0 << 0;
    QTest::newRow("set") << 0 << 0 << "set" << 0 << 1 << 3 << 1 << 3 << 1 << 1 << 3;
    // The start becomes the anchor and the end the caret, in the order given, so the caret lands
    // at 1. Reading it back still gives 1 to 4.
    QTest::newRow("set backwards") << 0 << 0 << "set" << 0 << 4 << 1 << 4 << 1 << 1 << 1 << 4;
    QTest::newRow("set past the end") << 0 << 0 << "set" << 0 << 2 << 99 << 2 << 5 << 1 << 2 << 5;
    // There is one selection, at index 0. Setting or removing any other index leaves the view as
    // it was, and reading one yields 0 and 0.
    QTest::newRow("set another index") << 1 << 4 << "set" << 1 << 0 << 2 << 1 << 4 << 1 << 1 << 4;
    QTest::newRow("add replaces the selection")
        << 0 << 2 << "add" << 0 << 3 << 5 << 3 << 5 << 1 << 3 << 5;
    // The selection collapses onto the caret at 4, not onto its start at 1.
    QTest::newRow("remove keeps the caret")
        << 1 << 4 << "remove" << 0 << 0 << 0 << 4 << 4 << 0 << 0 << 0;
    QTest::newRow("remove another index")
        << 1 << 4 << "remove" << 1 << 0 << 0 << 1 << 4 << 1 << 1 << 4;
}

void TestTextViewAccessible::selection()
{
    QFETCH(int, anchor);
    QFETCH(int, cursor);
    QFETCH(QString, operation);
    QFETCH(int, index);
    QFETCH(int, start);
    QFETCH(int, end);
    TextView view(QStringLiteral("hello"));
    view.accessSetSelection(anchor, cursor);
    QAccessibleTextInterface *accessible = textOf(view);
    QVERIFY(accessible);

    // -1 is not an expected value in any row, so a selection() call that leaves its outputs
    // untouched fails.
    int selStart = -1;
    int selEnd = -1;
    if (operation == u"set")
        accessible->setSelection(index, start, end);
    else if (operation == u"add")
        accessible->addSelection(start, end);
    else if (operation == u"remove")
        accessible->removeSelection(index);
    // For a read, the index column is the selection to ask for. For the other operations it was
    // already used by the change, and the result is read from index 0.
    const int readIndex = operation == u"read" ? index : 0;
    accessible->selection(readIndex, &selStart, &selEnd);

    QTEST(int(view.accessAnchor()), "newAnchor");
    QTEST(int(view.accessCursor()), "newCursor");
    QTEST(accessible->selectionCount(), "count");
    QTEST(selStart, "selStart");
    QTEST(selEnd, "selEnd");
}

void TestTextViewAccessible::boundaries_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("wrap");
    QTest::addColumn<int>("boundary");
    QTest::addColumn<QString>("which");
    QTest::addColumn<int>("offset");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("end");

    // Takes wrap last so that it can be left out, and streams the values in the order of the
    // addColumn calls above, which QtTest requires. The boundary type travels as an int and is
    // cast back in boundaries().
    const auto row = [](const char *name, const QString &text, QAccessible::TextBoundaryType type,
                        const char *which, int offset, const QString &expected, int start, int end,
                        int wrap = 1000) {
        QTest::newRow(name) << text << wrap << int(type) << QString::fromLatin1(which) << offset
                            << expected << start << end;
    };
    const QString emoji = QString::fromUtf16(Emoji);
    const QString accented = QStringLiteral("e\u0301");

    // a b 😀 é z, offsets in characters: the pair is one, at 2; the combining mark at 4.
    const QString chars = QStringLiteral("ab") + emoji + accented + QStringLiteral("z");
    const auto Char = QAccessible::CharBoundary;
    // A character unit is what a user sees as one, so it can span several offsets: 3 and 4, the
    // letter and its mark, both answer 3-5. At the end of the text the answer is an empty range at
    // 6, while "before" and "after" with nothing there answer -1 and -1.
    row("char at the start", chars, Char, "at", 0, "a", 0, 1);
    row("char at a pair", chars, Char, "at", 2, emoji, 2, 3);
    row("char right after a pair", chars, Char, "at", 3, accented, 3, 5);
    row("char at a combining mark", chars, Char, "at", 4, accented, 3, 5);
    row("char at the end", chars, Char, "at", 6, "", 6, 6);
    row("char before the end", chars, Char, "before", 6, "z", 5, 6);
    row("char before, after a combining mark", chars, Char, "before", 5, accented, 3, 5);
    row("char before, after a pair", chars, Char, "before", 3, emoji, 2, 3);
    row("char before the start", chars, Char, "before", 0, "", -1, -1);
    row("char after a pair", chars, Char, "after", 2, accented, 3, 5);
    row("char after the last", chars, Char, "after", 5, "", -1, -1);
    row("char after the end", chars, Char, "after", 6, "", -1, -1);
    row("char at a break", "a\nb", Char, "at", 1, "\n", 1, 2);

    // Hello 0-5, ", " 5-7, world 7-12, ! 12-13, break 13, Next 14-18, space 18, line 19-23.
    const QString words = QStringLiteral("Hello, world!\nNext line");
    const auto Word = QAccessible::WordBoundary;
    // Words cover the text without gaps: the run ", " is a unit of its own and so is the break.
    // The offset at the very end, 23, still belongs to the last word, which is why "before" gives
    // the space at 18 there and not "line".
    row("word at the start", words, Word, "at", 0, "Hello", 0, 5);
    row("word in a word", words, Word, "at", 9, "world", 7, 12);
    row("word at punctuation and space", words, Word, "at", 5, ", ", 5, 7);
    row("word at the end", words, Word, "at", 23, "line", 19, 23);
    row("word at a break", words, Word, "at", 13, "\n", 13, 14);
    row("word before", words, Word, "before", 9, ", ", 5, 7);
    row("word before the first", words, Word, "before", 2, "", -1, -1);
    row("word before the end", words, Word, "before", 23, " ", 18, 19);
    row("word after", words, Word, "after", 2, ", ", 5, 7);
    row("word after a break", words, Word, "after", 13, "Next", 14, 18);
    row("word after the last", words, Word, "after", 20, "", -1, -1);
    // Words of a script written without spaces, as a dictionary finds them.
    const QString chinese = QStringLiteral("我们今天去北京大学。");
    row("word in chinese", chinese, Word, "at", 6, QStringLiteral("北京"), 5, 7);
    row("word after, in chinese", chinese, Word, "after", 6, QStringLiteral("大学"), 7, 9);
    row("punctuation in chinese", chinese, Word, "at", 9, QStringLiteral("。"), 9, 10);
    // The repeated "word " fills 0 to 10000, so "target" starts at 10000 and the space after it is
    // at 10006. The offsets returned must count from the start of the text, however little of the
    // line is looked at.
    const QString longLine = QStringLiteral("word ").repeated(2000) + QStringLiteral("target") +
                             QStringLiteral(" word").repeated(2000);
    row("word deep in a long line", longLine, Word, "at", 10003, "target", 10000, 10006);
    row("word after, deep in a long line", longLine, Word, "after", 10003, " ", 10006, 10007);

    const QString sentences = QStringLiteral("Hi there. Next one.");
    const auto Sentence = QAccessible::SentenceBoundary;
    // A sentence keeps the space that follows it, so the first is 0-10 and the second starts at
    // 10. A line break, by contrast, ends a sentence and is not part of it, as the last row shows.
    row("sentence at", sentences, Sentence, "at", 3, "Hi there. ", 0, 10);
    row("sentence at the end", sentences, Sentence, "at", 19, "Next one.", 10, 19);
    row("sentence before", sentences, Sentence, "before", 12, "Hi there. ", 0, 10);
    row("sentence after", sentences, Sentence, "after", 3, "Next one.", 10, 19);
    row("sentence ends at a break", "One\nTwo.", Sentence, "at", 1, "One", 0, 3);

    // "one" 0-3 and its break, "two two" 4-11 and its break, an empty last line at 12.
    const QString paragraphs = QStringLiteral("one\ntwo two\n");
    const auto Paragraph = QAccessible::ParagraphBoundary;
    // A paragraph includes its break. The empty last line is a paragraph too, reported as 12-12
    // with no text, which a reader can tell from -1 and -1, the answer when there is no further
    // paragraph.
    row("paragraph at the start", paragraphs, Paragraph, "at", 0, "one\n", 0, 4);
    row("paragraph at its break", paragraphs, Paragraph, "at", 3, "one\n", 0, 4);
    row("paragraph in the middle", paragraphs, Paragraph, "at", 6, "two two\n", 4, 12);
    row("paragraph at an empty last line", paragraphs, Paragraph, "at", 12, "", 12, 12);
    row("paragraph before", paragraphs, Paragraph, "before", 6, "one\n", 0, 4);
    row("paragraph before an empty last line", paragraphs, Paragraph, "before", 12, "two two\n", 4,
        12);
    row("paragraph before the first", paragraphs, Paragraph, "before", 2, "", -1, -1);
    row("paragraph after, the empty last line", paragraphs, Paragraph, "after", 6, "", 12, 12);
    row("paragraph after the empty last line", paragraphs, Paragraph, "after", 12, "", -1, -1);
    row("paragraph at the end without a break", "ab", Paragraph, "at", 2, "ab", 0, 2);
    row("paragraph after the only one", "ab", Paragraph, "after", 0, "", -1, -1);

    // Wrapped every 4: "abcd" 0-4, "efgh" 4-8, "ij" 8-10 and its break, "xy" 11-13.
    const QString wrapped = QStringLiteral("abcdefghij\nxy");
    const auto Line = QAccessible::LineBoundary;
    // Offset 4 belongs to the row it starts. The view's row for "ij" is 8-10, yet the expected
    // line is 8-11 because the unit includes the break, which leaves no offset between "ij" and
    // "xy" uncovered.
    row("line at the start", wrapped, Line, "at", 0, "abcd", 0, 4, 4);
    row("line at a wrap point", wrapped, Line, "at", 4, "efgh", 4, 8, 4);
    row("line inside", wrapped, Line, "at", 5, "efgh", 4, 8, 4);
    row("line at its break", wrapped, Line, "at", 10, "ij\n", 8, 11, 4);
    row("line at the end", wrapped, Line, "at", 13, "xy", 11, 13, 4);
    row("line before", wrapped, Line, "before", 5, "abcd", 0, 4, 4);
    row("line before the first", wrapped, Line, "before", 3, "", -1, -1, 4);
    row("line after", wrapped, Line, "after", 5, "ij\n", 8, 11, 4);
    row("line after, across a break", wrapped, Line, "after", 9, "xy", 11, 13, 4);
    row("line after the last", wrapped, Line, "after", 13, "", -1, -1, 4);
    row("paragraph holds the wrapped lines", wrapped, Paragraph, "at", 5, "abcdefghij\n", 0, 11, 4);

    const auto None = QAccessible::NoBoundary;
    // Without a boundary the whole text is the single unit, so there is nothing before or after
    // it.
    row("whole text", paragraphs, None, "at", 3, paragraphs, 0, 12);
    row("nothing before the whole text", paragraphs, None, "before", 3, "", -1, -1);
    row("nothing after the whole text", paragraphs, None, "after", 3, "", -1, -1);

    // The same edge cases for every type. In an empty text offset 0 is valid and "at" gives an
    // empty range there. In "ab" the offset 2 would still be valid, so 3 is the first one out of
    // range. The type's number keeps the row names distinct.
    for (const auto type : {Char, Word, Sentence, Paragraph, Line, None}) {
        const QByteArray name = QByteArray::number(int(type));
        row(("empty text, at, type " + name).constData(), "", type, "at", 0, "", 0, 0);
        row(("empty text, before, type " + name).constData(), "", type, "before", 0, "", -1, -1);
        row(("empty text, after, type " + name).constData(), "", type, "after", 0, "", -1, -1);
        row(("past the end, type " + name).constData(), "ab", type, "at", 3, "", -1, -1);
        row(("negative offset, type " + name).constData(), "ab", type, "before", -1, "", -1, -1);
    }
}

void TestTextViewAccessible::boundaries()
{
    QFETCH(QString, text);
    QFETCH(int, wrap);
    QFETCH(int, boundary);
    QFETCH(QString, which);
    QFETCH(int, offset);
    TextView view(text, wrap);
    QAccessibleTextInterface *accessible = textOf(view);
    QVERIFY(accessible);
    const auto type = QAccessible::TextBoundaryType(boundary);
    // Starts at -2 because -1 is a real answer here, the one for "no such unit". Outputs left
    // unwritten can then not pass for it.
    int start = -2;
    int end = -2;
    QString found;
    if (which == u"at")
        found = accessible->textAtOffset(offset, type, &start, &end);
    else if (which == u"before")
        found = accessible->textBeforeOffset(offset, type, &start, &end);
    else
        found = accessible->textAfterOffset(offset, type, &start, &end);
    QTEST(found, "expected");
    QTEST(start, "start");
    QTEST(end, "end");
}

void TestTextViewAccessible::hugeUnitsAreBounded_data()
{
    QTest::addColumn<int>("boundary");
    QTest::addColumn<bool>("pairs");
    QTest::addColumn<int>("offset");

    // The length in UTF-16 units of both texts the test builds, more than twice the limit, so that
    // a window around the middle has to be cut on both sides.
    const int size = int(2 * TextViewAccessible::kMaxTextLength + 100);
    for (const auto type :
         {QAccessible::NoBoundary, QAccessible::ParagraphBoundary, QAccessible::LineBoundary}) {
        const QByteArray name = "type " + QByteArray::number(int(type));
        QTest::newRow((name + " at the start").constData()) << int(type) << false << 0;
        QTest::newRow((name + " in the middle").constData()) << int(type) << false << size / 2;
        QTest::newRow((name + " at the end").constData()) << int(type) << false << size;
        // The text of pairs has size / 2 characters, so size / 4 + 1 is one character past its
        // middle.
        QTest::newRow((name + " among pairs").constData()) << int(type) << true << size / 4 + 1;
    }
}

// A reader asking for a whole huge line or document gets a bounded window holding the offset,
// cut between characters.
void TestTextViewAccessible::hugeUnitsAreBounded()
{
    QFETCH(int, boundary);
    QFETCH(bool, pairs);
    QFETCH(int, offset);
    const qsizetype max = TextViewAccessible::kMaxTextLength;
    QString text;
    if (pairs) {
        text = QString::fromUtf16(Emoji).repeated(max + 50);
    } else {
        text = QString(2 * max + 100, u'a');
        // Marks every seventh unit. In a text of equal letters a window reported at the wrong
        // offset would compare equal; here it differs unless it is off by a multiple of seven.
        for (qsizetype i = 0; i < text.size(); i += 7)
            text[i] = u'b';
    }
    // The wrap exceeds the text, so the visual line is the whole text as well and has to be cut
    // like the paragraph.
    TextView view(text, int(text.size()) + 1);
    QAccessibleTextInterface *accessible = textOf(view);
    QVERIFY(accessible);
    int start = -1;
    int end = -1;
    const QString found =
        accessible->textAtOffset(offset, QAccessible::TextBoundaryType(boundary), &start, &end);
    // Offsets in characters: a pair is one, of the window's two units.
    const qsizetype perCharacter = pairs ? 2 : 1;
    // One character less than the limit is allowed, since a cut that would fall inside a pair has
    // to move by a unit.
    QVERIFY2(end - start <= max / perCharacter && end - start >= max / perCharacter - 1,
             qPrintable(QString::number(end - start)));
    QVERIFY(start <= offset && offset <= end);
    // All characters of a text have the same width, so multiplying turns character offsets back
    // into units. This checks that the text and the reported range belong together.
    QCOMPARE(found, text.mid(start * perCharacter, (end - start) * perCharacter));
}

void TestTextViewAccessible::longUnitsAreCutBetweenCharacters_data()
{
    QTest::addColumn<int>("boundary");
    QTest::newRow("word") << int(QAccessible::WordBoundary);
    QTest::newRow("sentence") << int(QAccessible::SentenceBoundary);
}

// A word or sentence longer than the stretch searched around the offset is cut, but never
// inside a character.
void TestTextViewAccessible::longUnitsAreCutBetweenCharacters()
{
    QFETCH(int, boundary);
    // Mathematical bold capital A, a letter outside the basic plane.
    const QString text = QStringLiteral("\U0001D400").repeated(5000);
    TextView view(text);
    QAccessibleTextInterface *accessible = textOf(view);
    QVERIFY(accessible);
    // Offsets in characters, each a pair of units.
    for (const int offset : {2500, 2501}) {
        int start = -1;
        int end = -1;
        const QString found =
            accessible->textAtOffset(offset, QAccessible::TextBoundaryType(boundary), &start, &end);
        QVERIFY(start <= offset && offset < end);
        // The unit may be cut, but not to a token piece: it has to hold more than 500 of the 5000
        // characters.
        QVERIFY(end - start > 500);
        QCOMPARE(found, text.mid(2 * start, 2 * (end - start)));
    }
}

void TestTextViewAccessible::characterGeometry_data()
{
    QTest::addColumn<int>("offset");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");

    // "abc" and "defgh" on their own rows.
    QTest::newRow("first character") << 0 << 0 << 0;
    QTest::newRow("inside the first line") << 2 << 0 << 2;
    QTest::newRow("start of the second line") << 4 << 1 << 0;
    QTest::newRow("last character") << 8 << 1 << 4;
}

void TestTextViewAccessible::characterGeometry()
{
    QFETCH(int, offset);
    QFETCH(int, row);
    QFETCH(int, column);
    TextView view(QStringLiteral("abc\ndefgh"));
    // Moved away from the screen's corner so that widget and screen coordinates differ. At the
    // corner, a missing conversion would go unnoticed; the check on the origin below makes sure
    // the move took effect.
    view.setGeometry(230, 140, 300, 200);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QAccessibleTextInterface *accessible = textOf(view);
    QVERIFY(accessible);

    const QPoint origin = view.mapToGlobal(QPoint(0, 0));
    QVERIFY(origin != QPoint(0, 0));
    const QRect rect = accessible->characterRect(offset);
    QCOMPARE(rect, QRect(origin + QPoint(column * CellWidth, row * CellHeight),
                         QSize(CellWidth, CellHeight)));
    // The way back: for offset 8 the centre lies 44 across and 29 down in the view, which is
    // column 4 of row 1, and that row starts at 4.
    QCOMPARE(accessible->offsetAtPoint(rect.center()), offset);
}

void TestTextViewAccessible::offsetAtPoint_data()
{
    QTest::addColumn<QPoint>("point");
    QTest::addColumn<int>("expected");

    // The point is given in the view's coordinates and mapped to the screen by the test: 25 / 20
    // is row 1, 15 / 10 is column 1, so offset 5.
    QTest::newRow("inside, in the view's own coordinates") << QPoint(15, 25) << 5;
    QTest::newRow("above and left of the text") << QPoint(-5, -5) << -1;
    // Inside the widget, which is 200 high, but 150 / 20 is row 7 and the text has two rows.
    QTest::newRow("below the text") << QPoint(5, 150) << -1;
}

void TestTextViewAccessible::offsetAtPoint()
{
    QFETCH(QPoint, point);
    TextView view(QStringLiteral("abc\ndefgh"));
    view.setGeometry(230, 140, 300, 200);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QAccessibleTextInterface *accessible = textOf(view);
    QVERIFY(accessible);
    QTEST(accessible->offsetAtPoint(view.mapToGlobal(point)), "expected");
    // An offset outside the text has no box, and the null rectangle says so.
    QCOMPARE(accessible->characterRect(-1), QRect());
    QCOMPARE(accessible->characterRect(99), QRect());
}

void TestTextViewAccessible::scrollToSubstring_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("end");
    QTest::addColumn<int>("shown");

    // The last request to the view decides what is visible, so it must be for the start of the
    // range, 2, and not for its end.
    QTest::newRow("a range ends with its start in view") << 2 << 9 << 2;
    QTest::newRow("an end past the text") << 4 << 99 << 4;
    // -1 stands for no scroll request at all.
    QTest::newRow("start past the text") << 50 << 60 << -1;
}

void TestTextViewAccessible::scrollToSubstring()
{
    QFETCH(int, start);
    QFETCH(int, end);
    QFETCH(int, shown);
    TextView view(QStringLiteral("abc\ndefgh\nijk"));
    QAccessibleTextInterface *accessible = textOf(view);
    QVERIFY(accessible);
    accessible->scrollToSubstring(start, end);
    // Compares the last request alone, so the layer may scroll to the end of the range first.
    QCOMPARE(view.scrolls.empty() ? -1 : int(view.scrolls.back()), shown);
}

void TestTextViewAccessible::editing_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("end");
    QTest::addColumn<QString>("inserted");
    QTest::addColumn<bool>("readOnly");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<int>("replacements");

    // On "hello world".
    QTest::newRow("insert at the start")
        << "insert" << 0 << 0 << "Say " << false << "Say hello world" << 1;
    QTest::newRow("insert at the end")
        << "insert" << 11 << 11 << "!" << false << "hello world!" << 1;
    // The text has 11 characters, so 11 is the last place to insert at. An insertion beyond it is
    // dropped, not moved to the end, whereas the end of a replaced range is brought back to the
    // text's end, as a row below shows.
    QTest::newRow("insert past the end")
        << "insert" << 12 << 12 << "!" << false << "hello world" << 0;
    QTest::newRow("insert nothing") << "insert" << 3 << 3 << "" << false << "hello world" << 0;
    QTest::newRow("delete a word") << "delete" << 5 << 11 << "" << false << "hello" << 1;
    // An end of -1 means the end of the text, as it does for reading. A reversed range, in the
    // next row, is refused and not swapped.
    QTest::newRow("delete to the end") << "delete" << 5 << -1 << "" << false << "hello" << 1;
    QTest::newRow("delete a reversed range")
        << "delete" << 6 << 2 << "" << false << "hello world" << 0;
    QTest::newRow("replace a word")
        << "replace" << 0 << 5 << "howdy" << false << "howdy world" << 1;
    QTest::newRow("replace past the end clamps")
        << "replace" << 6 << 40 << "there" << false << "hello there" << 1;
    QTest::newRow("insert when read-only")
        << "insert" << 0 << 0 << "x" << true << "hello world" << 0;
    QTest::newRow("delete when read-only")
        << "delete" << 0 << 5 << "" << true << "hello world" << 0;
    QTest::newRow("replace when read-only")
        << "replace" << 0 << 5 << "howdy" << true << "hello world" << 0;
}

void TestTextViewAccessible::editing()
{
    QFETCH(QString, operation);
    QFETCH(int, start);
    QFETCH(int, end);
    QFETCH(QString, inserted);
    QFETCH(bool, readOnly);
    TextView view(QStringLiteral("hello world"));
    view.readOnly = readOnly;
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(&view);
    QVERIFY(accessible);
    QAccessibleEditableTextInterface *editable = accessible->editableTextInterface();
    QVERIFY(editable);
    if (operation == u"insert")
        editable->insertText(start, inserted);
    else if (operation == u"delete")
        editable->deleteText(start, end);
    else
        editable->replaceText(start, end, inserted);
    QTEST(int(view.replacements.size()), "replacements");
    QTEST(view.accessText().toString(), "expected");
    // Asked through the interface obtained before the edit, which must answer with the text as it
    // is now.
    QTEST(accessible->textInterface()->text(0, -1), "expected");
}

void TestTextViewAccessible::attributesCarryTheEffects_data()
{
    QTest::addColumn<bool>("bold");
    QTest::addColumn<bool>("italic");
    QTest::addColumn<bool>("underline");
    QTest::addColumn<QStringList>("expected");
    // The weight as a number, normal too, as readers expect it.
    QTest::newRow("plain") << false << false << false
                           << QStringList{"font-weight:400", "font-style:normal"};
    QTest::newRow("bold") << true << false << false << QStringList{"font-weight:700"};
    QTest::newRow("italic") << false << true << false << QStringList{"font-style:italic"};
    QTest::newRow("underline") << false << false << true
                               << QStringList{"text-underline-style:solid",
                                              "text-underline-type:single"};
    QTest::newRow("all three") << true << true << true
                               << QStringList{"font-weight:700", "font-style:italic",
                                              "text-underline-style:solid"};
}

void TestTextViewAccessible::attributesCarryTheEffects()
{
    // What Tools > Effects sets on the whole text, a screen reader reads at every offset.
    QFETCH(bool, bold);
    QFETCH(bool, italic);
    QFETCH(bool, underline);
    QFETCH(QStringList, expected);
    TextView view(QStringLiteral("text"));
    // The size is set explicitly so that the "font-size:9pt" expected below does not depend on the
    // system's default font.
    QFont font(QStringLiteral("Liberation Sans"));
    font.setPointSize(9);
    font.setBold(bold);
    font.setItalic(italic);
    font.setUnderline(underline);
    view.setFont(font);
    QAccessibleTextInterface *accessible = textOf(view);
    QVERIFY(accessible);
    int start = -1;
    int end = -1;
    const QStringList attributes =
        accessible->attributes(2, &start, &end).split(u';', Qt::SkipEmptyParts);
    // The effects are the widget's font and apply to all of its text, so the run around offset 2
    // is the whole of "text", 0 to 4.
    QCOMPARE(start, 0);
    QCOMPARE(end, 4);
    QVERIFY(attributes.contains(QStringLiteral("font-size:9pt")));
    for (const QString &attribute : expected)
        QVERIFY2(attributes.contains(attribute), qPrintable(attributes.join(u';')));
    // The loop above can show that an attribute is present but not that it is absent, so the
    // underline is compared in both directions.
    QCOMPARE(attributes.contains(QStringLiteral("text-underline-style:solid")), underline);
}

void TestTextViewAccessible::offsetsCountCharacters_data()
{
    // A query is a small command: its kind, then arguments separated by spaces. The answer is
    // text, so a single column can hold counts, ranges and contents alike.
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("expected");

    // On "a😀b😀c word": ten characters, fourteen UTF-16 units; the caret after "a😀" (unit 3).
    QTest::newRow("the count") << "count"
                               << "10";
    QTest::newRow("the caret") << "caret"
                               << "2";
    // Characters 2 and 3 are "b" and the second emoji, which are units 3 to 6 of the text.
    QTest::newRow("a range") << "text 2 4" << QStringLiteral("b\U0001F600");
    QTest::newRow("to the end") << "text 6 -1"
                                << "word";
    QTest::newRow("a character at an emoji") << "at char 3" << QStringLiteral("\U0001F600 3 4");
    QTest::newRow("a word") << "at word 8"
                            << "word 6 10";
    QTest::newRow("the line") << "at line 10"
                              << QStringLiteral("a\U0001F600b\U0001F600c word 0 10");
    // The reader speaks in characters and the view in units. Character 3 comes after one pair and
    // so is unit 4; reading the selection back must turn it into 3 again.
    QTest::newRow("the selection") << "select 1 3"
                                   << "units 1 4, read 1 3";
    QTest::newRow("the caret put") << "put 4"
                                   << "units 6";
    // Character 4, the "c", comes after two pairs and so is unit 6. The view draws a cell per
    // unit, which puts the box in column 6.
    QTest::newRow("a character's box") << "box 4"
                                       << "unit 6";
    // The reverse: the point is in the middle of column 6, which is unit 6 and therefore character
    // 4.
    QTest::newRow("the offset at a point") << "point 6"
                                           << "4";
    QTest::newRow("an emoji inserted")
        << "insert 1 \U0001F600" << QStringLiteral("a\U0001F600\U0001F600b\U0001F600c word");
    // What Qt's bridge hands on of InsertText(1, "😀", 1): the text cut to one UTF-16 unit.
    QTest::newRow("half of an emoji inserted")
        << "insert 1 half" << QStringLiteral("a\U0001F600b\U0001F600c word");
    QTest::newRow("an emoji deleted") << "delete 1 2" << QStringLiteral("ab\U0001F600c word");
    QTest::newRow("the attributes' run") << "attributes 9"
                                         << "0 10";
}

void TestTextViewAccessible::offsetsCountCharacters()
{
    QFETCH(QString, query);
    TextView view(QStringLiteral("a\U0001F600b\U0001F600c word"));
    view.accessSetSelection(3, 3);
    view.setGeometry(230, 140, 300, 200);
    view.show();
    // The box and point queries map between view and screen, which needs the window in place.
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(&view);
    QAccessibleTextInterface *reader = accessible->textInterface();
    QAccessibleEditableTextInterface *editor = accessible->editableTextInterface();
    // The words of the query, the first its kind.
    const QStringList words = query.split(u' ');
    const QString kind = words.at(0);
    const auto number = [&](int i) { return words.at(i).toInt(); };
    QString answer;
    int start = -1;
    int end = -1;
    if (kind == u"count") {
        answer = QString::number(reader->characterCount());
    } else if (kind == u"caret") {
        answer = QString::number(reader->cursorPosition());
    } else if (kind == u"text") {
        answer = reader->text(number(1), number(2));
    } else if (kind == u"at") {
        const QAccessible::TextBoundaryType type =
            words.at(1) == u"char"   ? QAccessible::CharBoundary
            : words.at(1) == u"word" ? QAccessible::WordBoundary
                                     : QAccessible::LineBoundary;
        answer = reader->textAtOffset(number(2), type, &start, &end);
        answer += QStringLiteral(" %1 %2").arg(start).arg(end);
    } else if (kind == u"select") {
        reader->setSelection(0, number(1), number(2));
        reader->selection(0, &start, &end);
        answer = QStringLiteral("units %1 %2, read %3 %4")
                     .arg(view.accessAnchor())
                     .arg(view.accessCursor())
                     .arg(start)
                     .arg(end);
    } else if (kind == u"put") {
        reader->setCursorPosition(number(1));
        answer = QStringLiteral("units %1").arg(view.accessCursor());
    } else if (kind == u"box") {
        const QRect box = reader->characterRect(number(1));
        // Takes off the view's place on the screen and divides by the cell width, leaving the
        // unit's column in the first row.
        answer =
            QStringLiteral("unit %1").arg((box.x() - view.mapToGlobal(QPoint()).x()) / CellWidth);
    } else if (kind == u"point") {
        const QPoint at = view.mapToGlobal(QPoint(number(1) * CellWidth + CellWidth / 2, 5));
        answer = QString::number(reader->offsetAtPoint(at));
    } else if (kind == u"insert") {
        // Everything from the third field on, so an inserted text may itself contain spaces,
        // unlike the words split above.
        const QString inserted = query.section(u' ', 2);
        editor->insertText(number(1), inserted == u"half" ? QString(QChar(0xD83D)) : inserted);
        answer = view.accessText().toString();
        // The emoji used here are all the pair D83D DE00, so equal counts of the two halves mean
        // that no half was left in the text on its own.
        QVERIFY(!answer.contains(QChar(0xD83D)) ||
                answer.count(QChar(0xD83D)) == answer.count(QChar(0xDE00)));
    } else if (kind == u"delete") {
        editor->deleteText(number(1), number(2));
        answer = view.accessText().toString();
    } else if (kind == u"attributes") {
        reader->attributes(number(1), &start, &end);
        answer = QStringLiteral("%1 %2").arg(start).arg(end);
    }
    QTEST(answer, "expected");
}

void TestTextViewAccessible::readersGetEveryCharacter_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("read");

    const QChar nul(0);
    // A D-Bus string ends at a NUL: each is a visible sign of its own, so that nothing after it
    // is lost and every offset after it stays right.
    QTest::newRow("a NUL") << QStringLiteral("a") + nul + QStringLiteral("b")
                           << QStringLiteral("a\u2400b");
    QTest::newRow("NULs only") << QString(3, nul) << QStringLiteral("\u2400\u2400\u2400");
    QTest::newRow("a NUL after an emoji")
        << QStringLiteral("\U0001F600") + nul + QStringLiteral("z")
        << QStringLiteral("\U0001F600\u2400z");
    // D-Bus refuses the halves of pairs and the noncharacters: U+FFFD, one character each.
    QTest::newRow("a lone high half")
        << QStringLiteral("a") + QChar(0xD83D) + QStringLiteral("b") << QStringLiteral("a\uFFFDb");
    QTest::newRow("a lone low half")
        << QStringLiteral("a") + QChar(0xDE00) + QStringLiteral("b") << QStringLiteral("a\uFFFDb");
    // U+1FFFF takes two units but is one character, and so becomes one sign and not two.
    QTest::newRow("noncharacters")
        << QStringLiteral("a\uFDD0\uFFFE\U0001FFFFb") << QStringLiteral("a\uFFFD\uFFFD\uFFFDb");
    QTest::newRow("other control characters stay")
        << QStringLiteral("a\u0001\u007F\u0085b") << QStringLiteral("a\u0001\u007F\u0085b");
}

void TestTextViewAccessible::readersGetEveryCharacter()
{
    QFETCH(QString, text);
    QFETCH(QString, read);
    TextView view(text);
    QAccessibleTextInterface *reader = textOf(view);
    QVERIFY(reader);
    QCOMPARE(reader->text(0, -1), read);
    const int count = reader->characterCount();
    // Counts code points of the expected reading. The replacements are one for one, so the number
    // has to match the count the interface reports for the original text.
    QCOMPARE(int(read.toUcs4().size()), count);
    // Character by character, each at its own offset, and the last one's end is the count.
    QString joined;
    // Each step checks that the two ways of reading agree on the same character. An end of offset
    // + 1 holds because these texts have no combining marks, which would make a unit longer.
    for (int offset = 0; offset < count; ++offset) {
        int start = -1;
        int end = -1;
        const QString one = reader->textAtOffset(offset, QAccessible::CharBoundary, &start, &end);
        QCOMPARE(start, offset);
        QCOMPARE(end, offset + 1);
        QCOMPARE(reader->text(offset, offset + 1), one);
        joined += one;
    }
    QCOMPARE(joined, read);
    int start = -1;
    int end = -1;
    // None of the texts holds a line feed and all are shorter than the wrap, so the line at offset
    // 0 is the whole text.
    QCOMPARE(reader->textAtOffset(0, QAccessible::LineBoundary, &start, &end), read);
    QCOMPARE(end, count);
}

// Supplies main() with the application object that widgets need. The moc output is included after
// it because the classes with Q_OBJECT are declared in this source file and not in a header.
QTEST_MAIN(TestTextViewAccessible)
#include "tst_textviewaccessible.moc"
