#include "documents/temporaryfiles.h"
#include "documentstestsupport.h"
#include "platform/qtfiledialog.h"
#include "support/testenvironment.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFileDialog>
#include <QListView>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

class TestQtFileDialog : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { prepareTestEnvironment(); }
    void leavesOutSaveTemporaries_data();
    void leavesOutSaveTemporaries();
};

void TestQtFileDialog::leavesOutSaveTemporaries_data()
{
    QTest::addColumn<bool>("save");
    QTest::newRow("Open") << false;
    QTest::newRow("Save As") << true;
}

void TestQtFileDialog::leavesOutSaveTemporaries()
{
    QFETCH(bool, save);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(writeFile(dir.filePath("notes.txt"), "text"));
    QVERIFY(writeFile(dir.filePath(".hidden notes"), "text"));
    QVERIFY(writeFile(dir.filePath(".tvk-abcd1234"), "a save's temporary file"));
    QVERIFY(writeFile(dir.filePath(".tvk-backup-abcd1234"), "a backup"));
    QVERIFY(QDir(dir.path()).mkdir(".tvk-abcd5678")); // a folder is no temporary file
    const QString before = QDir::currentPath();
    QVERIFY(QDir::setCurrent(dir.path()));

    QStringList listed;
    bool seen = false;
    QTimer::singleShot(0, this, [&] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        // The dialog opens where the last one was left.
        dialog->setDirectory(dir.path());
        dialog->setFilter(dialog->filter() | QDir::Hidden); // as "Show hidden files" does
        auto *view = dialog->findChild<QListView *>(QStringLiteral("listView"));
        const auto names = [view] {
            QStringList names;
            const QModelIndex root = view->rootIndex();
            for (int row = 0; row < view->model()->rowCount(root); ++row)
                names << view->model()->index(row, 0, root).data().toString();
            return names;
        };
        // The folder is read on a thread of the dialog's own.
        seen = QTest::qWaitFor([&] {
            return names().contains(QStringLiteral(".hidden notes")) &&
                   names().contains(QStringLiteral(".tvk-backup-abcd1234"));
        });
        listed = names();
        dialog->reject();
    });
    QtFileDialog files;
    files.setHiddenNames([](QStringView name) { return TemporaryFiles::isTemporaryName(name); });
    const QString chosen = save ? files.showSave(QStringLiteral("All Files (*.*)|*.*"), 1)
                                : files.showOpen(QStringLiteral("All Files (*.*)|*.*"), 1);
    QDir::setCurrent(before);

    QVERIFY2(seen, qPrintable(listed.join(", ")));
    QCOMPARE(chosen, QString());
    QVERIFY(listed.contains(QStringLiteral("notes.txt")));
    QVERIFY(listed.contains(QStringLiteral(".tvk-abcd5678")));
    QVERIFY2(!listed.contains(QStringLiteral(".tvk-abcd1234")), qPrintable(listed.join(", ")));
}

QTEST_MAIN(TestQtFileDialog)
#include "tst_qtfiledialog.moc"
