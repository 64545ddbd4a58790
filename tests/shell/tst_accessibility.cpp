#include "editing/frmreplace.h"
#include "editing/searchform.h"
#include "editing/searchwindows.h"
#include "shell/frmeditor.h"
#include "shell/textarea.h"
#include "support/fakeservices.h"
#include "support/testenvironment.h"
#include "sysinfo/frmsys.h"
#include "sysinfo/sysinfolauncher.h"

#include <QAccessible>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

// What a screen reader hears for each control of every window.
class TestAccessibility : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { prepareTestEnvironment(); }

    void controlsAreNamed_data();
    void controlsAreNamed();
    void documentTextAndCaret();
};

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
    QTest::newRow("system name") << "frmSys"
                                 << "lblName"
                                 << "System Name";
    QTest::newRow("free space") << "frmSys"
                                << "lblSpace"
                                << "Free Disk Space (C)";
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
    editor.searchWindows().showFind();
    editor.searchWindows().showReplace();
    editor.sysInfo().show();
    const QList<QWidget *> windows{&editor, editor.searchWindows().searchForm(),
                                   editor.searchWindows().replaceForm(), editor.sysInfo().window()};
    QWidget *owner = nullptr;
    for (QWidget *w : windows) {
        if (w && w->objectName() == window)
            owner = w;
    }
    QVERIFY(owner);
    auto *widget = owner->findChild<QWidget *>(control);
    QVERIFY(widget);
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(widget);
    QVERIFY(accessible);
    QTEST(accessible->text(QAccessible::Name), "name");
}

// A screen reader reads and edits the document through the text interfaces of the text area.
void TestAccessibility::documentTextAndCaret()
{
    FakeServices fakes;
    frmEditor editor(fakes.services());
    editor.show();
    TextArea &text = editor.txtEdit();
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
    int start = -1;
    int end = -1;
    QCOMPARE(reader->selectionCount(), 1);
    reader->selection(0, &start, &end);
    QCOMPARE(start, 6);
    QCOMPARE(end, 11);
    QCOMPARE(reader->textAtOffset(14, QAccessible::WordBoundary, &start, &end),
             QStringLiteral("second"));
    QCOMPARE(start, 12);
    QCOMPARE(end, 18);

    reader->setCursorPosition(2);
    QCOMPARE(text.selStart(), qsizetype(2));
    QCOMPARE(text.selLength(), qsizetype(0));
    QCOMPARE(reader->cursorPosition(), 2);

    QAccessibleEditableTextInterface *writer = accessible->editableTextInterface();
    QVERIFY(writer);
    writer->insertText(5, QStringLiteral(","));
    QCOMPARE(text.text(), QStringLiteral("Hello, world\nsecond line"));
    QVERIFY(text.isModified());
    text.undo();
    QCOMPARE(text.text(), QStringLiteral("Hello world\nsecond line"));
}

QTEST_MAIN(TestAccessibility)
#include "tst_accessibility.moc"
