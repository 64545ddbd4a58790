#include "editing/frmreplace.h"
#include "editing/searchform.h"
#include "editing/searchwindows.h"
#include "shell/frmeditor.h"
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

QTEST_MAIN(TestAccessibility)
#include "tst_accessibility.moc"
