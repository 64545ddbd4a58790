// SPDX-License-Identifier: GPL-3.0-or-later
#include "editing/frmreplace.h"
#include "editing/searchform.h"
#include "editing/searchwindows.h"
#include "engine/lineeditaccessible.h"
#include "shell/frmeditor.h"
#include "support/editorwindows.h"
#include "support/fakeservices.h"
#include "support/querywatchdog.h"
#include "support/testenvironment.h"
#include "sysinfo/frmsys.h"
#include "sysinfo/sysinfolauncher.h"
#include "textarea/textarea.h"

#include <QAccessible>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

// What a screen reader hears for each control of every window.
class TestAccessibility : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls this once before the first test, so the environment is prepared before any
    // window exists.
    void initTestCase() { prepareTestEnvironment(); }

    void controlsAreNamed_data();
    void controlsAreNamed();
    void documentTextAndCaret();
    void systemInfoFiguresAreReadWithTheirCaptions_data();
    void systemInfoFiguresAreReadWithTheirCaptions();
    void windowsAreDialogs_data();
    void windowsAreDialogs();
    void boxesAnswerInCharacters_data();
    void boxesAnswerInCharacters();
    void everyQueryAtEveryOffsetAnswers_data();
    void everyQueryAtEveryOffsetAnswers();
};

// Windows and controls are looked up by object name, so renaming one in the program breaks its row
// here.
void TestAccessibility::controlsAreNamed_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("name");

    QTest::newRow("document") << "frmEditor"
                              << "txtEdit"
                              << "Document";
    QTest::newRow("find box") << "SearchForm"
                              << "txtSearch"
                              << "Find What";
    QTest::newRow("find button") << "SearchForm"
                                 << "cmdFind"
                                 << "Find";
    QTest::newRow("find next button") << "SearchForm"
                                      << "cmdFindNext"
                                      << "Find Next";
    QTest::newRow("replace from box") << "frmReplace"
                                      << "FromText"
                                      << "Word to Replace";
    QTest::newRow("replace with box") << "frmReplace"
                                      << "ToText"
                                      << "With";
    QTest::newRow("replace button") << "frmReplace"
                                    << "CmdSubstitute"
                                    << "Replace";
    QTest::newRow("system ok") << "frmSys"
                               << "cmdEnd"
                               << "Ok";
}

void TestAccessibility::controlsAreNamed()
{
    QFETCH(QString, window);
    QFETCH(QString, control);
    FakeServices fakes;
    frmEditor editor(fakes.services());
    editor.show();
    // All the windows are opened for every row, whichever one it asks about, so that the lookup
    // below can find any of them.
    editor.searchWindows().showFind();
    editor.searchWindows().showReplace();
    editor.sysInfo().show();
    const QList<QWidget *> windows{&editor, editor.searchWindows().searchForm(),
                                   editor.searchWindows().replaceForm(), editor.sysInfo().window()};
    QWidget *owner = nullptr;
    for (QWidget *w : windows) {
        // The null check matters: a window that failed to open is skipped here, and the test then
        // fails at the owner check instead of crashing.
        if (w && w->objectName() == window)
            owner = w;
    }
    QVERIFY(owner);
    auto *widget = owner->findChild<QWidget *>(control);
    QVERIFY(widget);
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(widget);
    QVERIFY(accessible);
    // QTEST compares with the column "name" of the current row, so no local variable is fetched
    // for it.
    QTEST(accessible->text(QAccessible::Name), "name");
}

// A screen reader reads and edits the document through the text interfaces of the text area.
void TestAccessibility::documentTextAndCaret()
{
    FakeServices fakes;
    frmEditor editor(fakes.services());
    editor.show();
    TextArea &text = editor.txtEdit();
    // Eleven characters, a line feed and eleven more make the 23 expected below. The second line
    // starts at 12.
    text.loadText(QStringLiteral("Hello world\nsecond line"));
    text.setSelStart(6);
    text.setSelLength(5);

    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(text.widget());
    QVERIFY(accessible);
    QCOMPARE(accessible->role(), QAccessible::EditableText);
    QCOMPARE(accessible->text(QAccessible::Name), QStringLiteral("Document"));
    QAccessibleTextInterface *reader = accessible->textInterface();
    QVERIFY(reader);
    QCOMPARE(reader->characterCount(), 23);
    QCOMPARE(reader->text(0, 5), QStringLiteral("Hello"));
    // Starting from -1, which is none of the expected values, shows that the calls really fill
    // these in.
    int start = -1;
    int end = -1;
    QCOMPARE(reader->selectionCount(), 1);
    reader->selection(0, &start, &end);
    QCOMPARE(start, 6);
    // The end is exclusive: "world" covers 6 to 10, so 11 is reported.
    QCOMPARE(end, 11);
    // Offset 14 is the "c" of "second". The whole word is returned, from 12 to 18, not just the
    // part after the offset.
    QCOMPARE(reader->textAtOffset(14, QAccessible::WordBoundary, &start, &end),
             QStringLiteral("second"));
    QCOMPARE(start, 12);
    QCOMPARE(end, 18);

    // Moving the caret through the interface also drops the selection of "world", and the text
    // area itself must show both effects.
    reader->setCursorPosition(2);
    QCOMPARE(text.selStart(), qsizetype(2));
    QCOMPARE(text.selLength(), qsizetype(0));
    QCOMPARE(reader->cursorPosition(), 2);

    QAccessibleEditableTextInterface *writer = accessible->editableTextInterface();
    QVERIFY(writer);
    // An insertion by a screen reader has to act as one typed by the user: it marks the document
    // as modified and is taken back by a single undo.
    writer->insertText(5, QStringLiteral(","));
    QCOMPARE(text.text(), QStringLiteral("Hello, world\nsecond line"));
    QVERIFY(text.isModified());
    text.undo();
    QCOMPARE(text.text(), QStringLiteral("Hello world\nsecond line"));
}

// The second column is the object name of the label that carries the caption. These names follow
// no pattern, so they are listed as they are in the window.
void TestAccessibility::systemInfoFiguresAreReadWithTheirCaptions_data()
{
    QTest::addColumn<QString>("figure");
    QTest::addColumn<QString>("captionLabel");
    QTest::addColumn<QString>("caption");

    // The figures read once at load and, after a tick, the ticking ones.
    QTest::newRow("system name") << "lblName"
                                 << "Label1"
                                 << "System Name";
    QTest::newRow("system time") << "lblTime"
                                 << "Label9"
                                 << "System Time";
    QTest::newRow("system date") << "lblDate"
                                 << "Label8"
                                 << "System Date";
    QTest::newRow("version") << "lblVersion"
                             << "Label7"
                             << "System Version";
    QTest::newRow("free space") << "lblSpace"
                                << "lebl6"
                                << "Free Disk Space (C)";
    QTest::newRow("resolution") << "lblRes"
                                << "lbl7"
                                << "Display Resolution";
    QTest::newRow("memory load") << "lblUsedMem"
                                 << "Label4"
                                 << "Total Memory";
    QTest::newRow("available physical") << "lblAvailPhys"
                                        << "Label2"
                                        << "Available Physical Mem";
    QTest::newRow("available virtual") << "lblAvailVirt"
                                       << "Label5"
                                       << "Available Virtual Memory";
}

void TestAccessibility::systemInfoFiguresAreReadWithTheirCaptions()
{
    QFETCH(QString, figure);
    QFETCH(QString, captionLabel);
    QFETCH(QString, caption);

    FakeServices fakes;
    frmEditor editor(fakes.services());
    editor.sysInfo().show();
    frmSys *window = editor.sysInfo().window();
    QVERIFY(window);
    // The tick is called directly, which fills the ticking figures at once without waiting for the
    // timer.
    window->Timer1Timer();
    auto *value = window->findChild<QLabel *>(figure);
    QVERIFY(value);
    // An empty figure would let the comparison of the name with the text below succeed with
    // nothing to read.
    QVERIFY(!value->text().isEmpty());

    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(value);
    QVERIFY(accessible);
    // The figure is what is read as the label's name...
    QCOMPARE(accessible->text(QAccessible::Name), value->text());
    // ...with its caption as its description and as the label that labels it.
    QCOMPARE(accessible->text(QAccessible::Description), caption);
    const auto labels = accessible->relations(QAccessible::Label);
    // Exactly one label may be tied to a figure; with two, a screen reader could read the wrong
    // caption.
    QCOMPARE(labels.size(), 1);
    QCOMPARE(labels.constFirst().first->object()->objectName(), captionLabel);
    // Only the beginning is compared, so the visible label may carry more after the caption. The
    // message shows the full label text on failure.
    QVERIFY2(labels.constFirst().first->text(QAccessible::Name).startsWith(caption),
             qPrintable(labels.constFirst().first->text(QAccessible::Name)));
}

void TestAccessibility::windowsAreDialogs_data()
{
    QTest::addColumn<QString>("window");
    QTest::newRow("search") << "SearchForm";
    QTest::newRow("replace") << "frmReplace";
    QTest::newRow("system info") << "frmSys";
}

// The windows a command opens over the main one read as dialogs, not as fillers.
void TestAccessibility::windowsAreDialogs()
{
    QFETCH(QString, window);
    EditorWindows windows(true);
    // The window is fetched by its object name, the same string the row holds.
    QWidget *widget = windows.window(window);
    QVERIFY(widget);
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(widget);
    QVERIFY(accessible);
    QCOMPARE(accessible->role(), QAccessible::Dialog);
    QCOMPARE(accessible->text(QAccessible::Name), widget->windowTitle());
    // The main window must keep its own role, so the dialog role can't simply be given to every
    // top-level window.
    QCOMPARE(QAccessible::queryAccessibleInterface(&windows.editor)->role(), QAccessible::Window);
}

// The query is a small command: a word naming the operation, then its numbers. For line, word and
// char the expected string is the text found followed by its start and end.
void TestAccessibility::boxesAnswerInCharacters_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("expected");

    // Seven characters but eight UTF-16 units, since the emoji takes two. An answer counted in
    // units is off by one for everything after it.
    const QString emoji = QStringLiteral("a\U0001F600b zzz");
    const struct {
        const char *window;
        const char *box;
        const char *name;
    } boxes[] = {{"SearchForm", "txtSearch", "find what"},
                 {"frmReplace", "FromText", "word to replace"},
                 {"frmReplace", "ToText", "with"}};
    // Each box gets the same set of rows, with its name in front so that a failure tells which box
    // it was.
    for (const auto &b : boxes) {
        const auto row = [&](const char *what, const QString &text, const char *query,
                             const QString &expected) {
            QTest::addRow("%s, %s", b.name, what)
                << b.window << b.box << text << QString::fromLatin1(query) << expected;
        };
        // All of "zzz" (Qt's own interface read it one short).
        row("the line at the end", "zzz", "line 3", "zzz 0 3");
        row("the whole text", "zzz", "text 0 -1", "zzz");
        row("the word at the end", "zzz", "word 3", "zzz 0 3");
        row("the count", emoji, "count", "7");
        // Setting the text leaves the caret at its end, at unit 8, which has to be reported as
        // character 7.
        row("the caret at the end", emoji, "caret", "7");
        // The emoji is one character, from 1 to 2, and comes back whole rather than as half of a
        // pair.
        row("a character", emoji, "char 1", QStringLiteral("\U0001F600 1 2"));
        // Counted in characters, "zzz" starts at 4: "a", the emoji, "b" and the space come before
        // it.
        row("the word after an emoji", emoji, "word 5", "zzz 4 7");
        row("a selection", emoji, "select 1 2", QStringLiteral("\U0001F600"));
        row("an emoji inserted", emoji, "insert 2", QStringLiteral("a\U0001F600\U0001F600b zzz"));
        // Half an emoji is no character, so the insertion must leave the text as it was.
        row("half an emoji inserted", emoji, "insert-half 2", emoji);
        // The reader gets the visible symbol U+2400 in place of the NUL, so the text isn't cut off
        // at it and its length stays the same.
        row("a NUL", QStringLiteral("a") + QChar(0) + "b", "text 0 -1", QStringLiteral("a\u2400b"));
        row("single line", emoji, "state", "single line, editable");
    }
}

// Find What, Word to Replace and With answer as the document does: in characters, every
// character readable.
void TestAccessibility::boxesAnswerInCharacters()
{
    QFETCH(QString, window);
    QFETCH(QString, box);
    QFETCH(QString, text);
    QFETCH(QString, query);
    EditorWindows windows(true);
    QWidget *owner = windows.window(window);
    QVERIFY(owner);
    auto *edit = owner->findChild<QLineEdit *>(box);
    QVERIFY(edit);
    edit->setText(text);
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(edit);
    // The role and the text interfaces alone would also fit Qt's own interface for a line edit.
    // The cast makes sure that the program's replacement is the one answering.
    QVERIFY(dynamic_cast<LineEditAccessible *>(accessible));
    QCOMPARE(accessible->role(), QAccessible::EditableText);
    QAccessibleTextInterface *reader = accessible->textInterface();
    QAccessibleEditableTextInterface *editor = accessible->editableTextInterface();
    QVERIFY(reader && editor);
    // Words are separated by single spaces, and the numbers are read by position only in the
    // branches that need them.
    const QStringList words = query.split(u' ');
    const auto number = [&](int i) { return words.at(i).toInt(); };
    int start = -1;
    int end = -1;
    QString answer;
    if (words[0] == u"line" || words[0] == u"word" || words[0] == u"char") {
        const auto type = words[0] == u"line"   ? QAccessible::LineBoundary
                          : words[0] == u"word" ? QAccessible::WordBoundary
                                                : QAccessible::CharBoundary;
        answer = reader->textAtOffset(number(1), type, &start, &end);
        // The boundaries are added to the answer, so a right text with wrong offsets still fails.
        answer += QStringLiteral(" %1 %2").arg(start).arg(end);
    } else if (words[0] == u"text") {
        // An end of -1 means up to the end of the text.
        answer = reader->text(number(1), number(2));
    } else if (words[0] == u"count") {
        answer = QString::number(reader->characterCount());
    } else if (words[0] == u"caret") {
        answer = QString::number(reader->cursorPosition());
    } else if (words[0] == u"select") {
        reader->setSelection(0, number(1), number(2));
        // The selection is set in characters but read from the line edit itself, so it shows
        // whether the conversion to UTF-16 positions was right.
        answer = edit->selectedText();
    } else if (words[0] == u"insert") {
        editor->insertText(number(1), QStringLiteral("\U0001F600"));
        // The text is read from the widget and not through the interface that changed it.
        answer = edit->text();
    } else if (words[0] == u"insert-half") {
        // What Qt's bridge hands on of InsertText(2, "😀", 1): one UTF-16 unit of it.
        editor->insertText(number(1), QString(QChar(0xD83D)));
        answer = edit->text();
    } else if (words[0] == u"state") {
        const QAccessible::State state = accessible->state();
        answer = QStringLiteral("%1, %2").arg(state.multiLine ? "multi-line" : "single line",
                                              state.editable ? "editable" : "read-only");
    }
    // A query word that matches no branch leaves the answer empty, and as no row expects an empty
    // string, a misspelt query fails.
    QTEST(answer, "expected");
}

// The document and the three boxes go through the same loop.
void TestAccessibility::everyQueryAtEveryOffsetAnswers_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("box");

    QTest::newRow("document") << "frmEditor"
                              << "txtEdit";
    QTest::newRow("find what") << "SearchForm"
                               << "txtSearch";
    QTest::newRow("word to replace") << "frmReplace"
                                     << "FromText";
    QTest::newRow("with") << "frmReplace"
                          << "ToText";
}

// What a screen reader asks of an editable text, at every offset and past both ends, answers;
// a query that never returns ends the test with its name.
void TestAccessibility::everyQueryAtEveryOffsetAnswers()
{
    QFETCH(QString, window);
    QFETCH(QString, box);
    EditorWindows windows(true);
    QWidget *owner = windows.window(window);
    QVERIFY(owner);
    // The mix is chosen for text that is hard to divide: characters outside the basic plane, an
    // emoji made of two code points, Chinese without spaces, Hebrew running from right to left,
    // and digits.
    const QString text = QStringLiteral("Hello, world! \U0001F600 \U0001F44D\U0001F3FD. ") +
                         QStringLiteral("我们今天去北京大学。 שלום 123 hello world");
    // The document with a second line; a box has only one.
    QWidget *widget = windows.text(
        window, box, owner->findChild<QLineEdit *>(box) ? text : text + "\nA second line.\n");
    QVERIFY(widget);
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(widget);
    QAccessibleTextInterface *reader = accessible ? accessible->textInterface() : nullptr;
    QVERIFY(reader);
    // A query that loops forever can't be caught by a check after it, so the watchdog has to be
    // running before the first one.
    QueryWatchdog watchdog;
    const int count = reader->characterCount();
    const QAccessible::TextBoundaryType types[] = {
        QAccessible::CharBoundary,      QAccessible::WordBoundary, QAccessible::SentenceBoundary,
        QAccessible::ParagraphBoundary, QAccessible::LineBoundary, QAccessible::NoBoundary};
    const char *const kinds[] = {"at", "before", "after"};
    // Two offsets before the start and two past the end are included, which makes count + 5
    // offsets, each asked for six boundaries in three directions.
    for (int offset = -2; offset <= count + 2; ++offset) {
        for (const auto type : types) {
            for (const char *kind : kinds) {
                // The step is announced before the query it describes, with all its parameters, so
                // that a query that hangs can be named.
                watchdog.step(
                    QStringLiteral("%1: text %2 offset %3 of %4, boundary %5")
                        .arg(QLatin1StringView(QTest::currentDataTag()), QLatin1StringView(kind))
                        .arg(offset)
                        .arg(count)
                        .arg(int(type)));
                // -2 is neither a valid offset nor the -1 that means nothing was found, so a query
                // that leaves these untouched fails the range check.
                int start = -2;
                int end = -2;
                // "at" and "after" share their first letter, so the second one is looked at too;
                // "b" alone is enough for "before".
                const QString found = kind[0] == 'a' && kind[1] == 't'
                                          ? reader->textAtOffset(offset, type, &start, &end)
                                      : kind[0] == 'b'
                                          ? reader->textBeforeOffset(offset, type, &start, &end)
                                          : reader->textAfterOffset(offset, type, &start, &end);
                // A unit is found within the text, or none at all.
                QVERIFY2((start == -1 && end == -1) || (0 <= start && start <= end && end <= count),
                         qPrintable(QStringLiteral("%1..%2").arg(start).arg(end)));
                // The text returned with a unit must be the same as what the plain text query
                // gives for its range. When nothing was found there is no range to compare.
                if (start >= 0)
                    QCOMPARE(found, reader->text(start, end));
            }
        }
        watchdog.step(QStringLiteral("%1: geometry and attributes at %2")
                          .arg(QLatin1StringView(QTest::currentDataTag()))
                          .arg(offset));
        const QRect character = reader->characterRect(offset);
        // The centre of a character's rectangle is fed back as a point, and only when there is a
        // rectangle. Which offset comes back isn't checked, only that the call returns.
        if (!character.isEmpty())
            reader->offsetAtPoint(character.center());
        int start = -2;
        int end = -2;
        // The attributes and the short text are likewise asked for without checking the result,
        // also at offsets outside the text.
        reader->attributes(offset, &start, &end);
        reader->text(offset, offset + 3);
    }
    // This comes after the last query, so the watchdog no longer waits for a further step.
    watchdog.done();
}

// The windows are real widgets, so this main creates a full application object, unlike one for
// tests without a GUI.
QTEST_MAIN(TestAccessibility)
#include "tst_accessibility.moc"
