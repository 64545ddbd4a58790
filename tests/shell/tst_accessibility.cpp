#include "editing/frmreplace.h"
#include "editing/searchform.h"
#include "editing/searchwindows.h"
#include "shell/frmeditor.h"
#include "support/fakeservices.h"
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
    // Qt Test calls this slot once, ahead of the first test, so no editor is built before the
    // environment is prepared.
    void initTestCase() { prepareTestEnvironment(); }

    void controlsAreNamed_data();
    void controlsAreNamed();
    void documentTextAndCaret();
    void systemInfoFiguresAreReadWithTheirCaptions_data();
    void systemInfoFiguresAreReadWithTheirCaptions();
};

// Each row holds the object name of a window, the object name of a control inside it and the name
// to be read out. Object names are matched exactly, so renaming a widget breaks its row even if
// the accessible name is unchanged.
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

// Opens all four windows for each row, then narrows down by object name: first the window, then
// the control within it. The search starts from the owning window, so a control of the same name
// elsewhere cannot satisfy the row.
void TestAccessibility::controlsAreNamed()
{
    QFETCH(QString, window);
    QFETCH(QString, control);
    FakeServices fakes;
    frmEditor editor(fakes.services());
    editor.show();
    // The windows are shown before their pointers are collected below, so the lookup does not
    // depend on whether they exist before their first showing.
    editor.searchWindows().showFind();
    editor.searchWindows().showReplace();
    editor.sysInfo().show();
    const QList<QWidget *> windows{&editor, editor.searchWindows().searchForm(),
                                   editor.searchWindows().replaceForm(), editor.sysInfo().window()};
    QWidget *owner = nullptr;
    for (QWidget *w : windows) {
        // A null pointer is skipped here, so a window that is missing shows up as a failed check
        // on the owner and not as a crash.
        if (w && w->objectName() == window)
            owner = w;
    }
    // QVERIFY returns from the test function when it fails, which is what keeps the next line from
    // using a null pointer. The later pointer checks work the same way.
    QVERIFY(owner);
    auto *widget = owner->findChild<QWidget *>(control);
    QVERIFY(widget);
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(widget);
    QVERIFY(accessible);
    // QTEST compares with the named column of the current row, so the expected name needs no
    // QFETCH.
    QTEST(accessible->text(QAccessible::Name), "name");
}

// A screen reader reads and edits the document through the text interfaces of the text area.
void TestAccessibility::documentTextAndCaret()
{
    // The offsets below count characters from zero over the whole document, with the line break as
    // one character: "Hello world" fills 0 to 10, the break is 11 and "second line" starts at 12.
    FakeServices fakes;
    frmEditor editor(fakes.services());
    editor.show();
    TextArea &text = editor.txtEdit();
    text.loadText(QStringLiteral("Hello world\nsecond line"));
    // Start 6 and length 5 select "world". The accessible side reports a start and an end instead,
    // so the same selection must come back as 6 and 6 + 5 = 11, the end being one past the last
    // selected character.
    text.setSelStart(6);
    text.setSelLength(5);

    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(text.widget());
    QVERIFY(accessible);
    QCOMPARE(accessible->role(), QAccessible::EditableText);
    QCOMPARE(accessible->text(QAccessible::Name), QStringLiteral("Document"));
    QAccessibleTextInterface *reader = accessible->textInterface();
    QVERIFY(reader);
    // 11 characters, one line break and 11 more make 23.
    QCOMPARE(reader->characterCount(), 23);
    QCOMPARE(reader->text(0, 5), QStringLiteral("Hello"));
    // The interface writes its results through these pointers. Starting from -1, which is no valid
    // offset, means a call that leaves them alone cannot pass by luck.
    int start = -1;
    int end = -1;
    QCOMPARE(reader->selectionCount(), 1);
    reader->selection(0, &start, &end);
    QCOMPARE(start, 6);
    QCOMPARE(end, 11);
    // Offset 14 is the "c" of "second", inside the word, so the word has to be extended in both
    // directions: back to 12 and on to 18, one past its end.
    QCOMPARE(reader->textAtOffset(14, QAccessible::WordBoundary, &start, &end),
             QStringLiteral("second"));
    QCOMPARE(start, 12);
    QCOMPARE(end, 18);

    // Moving the caret through the accessible side must also drop the selection made earlier, so
    // the length goes from 5 to 0 and does not stay anchored at the old place.
    reader->setCursorPosition(2);
    QCOMPARE(text.selStart(), qsizetype(2));
    QCOMPARE(text.selLength(), qsizetype(0));
    QCOMPARE(reader->cursorPosition(), 2);

    QAccessibleEditableTextInterface *writer = accessible->editableTextInterface();
    QVERIFY(writer);
    // The position is passed explicitly and differs from the caret, which is at 2. Inserting at 5
    // puts the comma straight after "Hello".
    writer->insertText(5, QStringLiteral(","));
    QCOMPARE(text.text(), QStringLiteral("Hello, world\nsecond line"));
    // An edit made by a screen reader has to count as a change to the document and be undoable in
    // one step, just like typing.
    QVERIFY(text.isModified());
    text.undo();
    QCOMPARE(text.text(), QStringLiteral("Hello world\nsecond line"));
}

// Each row pairs the label that shows a figure with the label that holds its caption. The object
// names follow no pattern, so the pairing can be read only from this table.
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

// Checks that a bare figure is not read without its meaning: the value is the name, while the
// caption is reachable both as a description and through a relation to the caption label.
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
    // The tick is called directly, so the labels it fills have text at once and the test does not
    // wait for a real timer.
    window->Timer1Timer();
    auto *value = window->findChild<QLabel *>(figure);
    QVERIFY(value);
    // An empty figure would make the comparison of name and text below pass without proving
    // anything.
    QVERIFY(!value->text().isEmpty());

    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(value);
    QVERIFY(accessible);
    // The figure is what is read as the label's name...
    QCOMPARE(accessible->text(QAccessible::Name), value->text());
    // ...with its caption as its description and as the label that labels it.
    QCOMPARE(accessible->text(QAccessible::Description), caption);
    const auto labels = accessible->relations(QAccessible::Label);
    // With exactly one relation proved, the constFirst calls that follow have an element to
    // return.
    QCOMPARE(labels.size(), 1);
    QCOMPARE(labels.constFirst().first->object()->objectName(), captionLabel);
    // Only the beginning is compared, so the caption label may show more after the caption. The
    // second argument prints the whole text on failure, which a plain QVERIFY would not.
    QVERIFY2(labels.constFirst().first->text(QAccessible::Name).startsWith(caption),
             qPrintable(labels.constFirst().first->text(QAccessible::Name)));
}

// Builds a QApplication before running the tests, which widgets and their accessible interfaces
// need.
QTEST_MAIN(TestAccessibility)
#include "tst_accessibility.moc"
