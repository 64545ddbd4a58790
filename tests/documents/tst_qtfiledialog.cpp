// SPDX-License-Identifier: GPL-3.0-or-later
#include "documents/temporaryfiles.h"
#include "documentstestsupport.h"
#include "platform/qtfiledialog.h"
#include "support/testenvironment.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

class TestQtFileDialog : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { prepareTestEnvironment(); }
    void leavesOutSaveTemporaries_data();
    void leavesOutSaveTemporaries();
    void startsWhereTheLastWasLeft_data();
    void startsWhereTheLastWasLeft();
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
            QStringList shown;
            const QModelIndex root = view->rootIndex();
            for (int row = 0; row < view->model()->rowCount(root); ++row)
                shown << view->model()->index(row, 0, root).data().toString();
            return shown;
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

void TestQtFileDialog::startsWhereTheLastWasLeft_data()
{
    QTest::addColumn<bool>("save");
    QTest::addColumn<QString>("named"); // the dialog's file name before; "" for none yet
    QTest::addColumn<QString>("typed"); // "" accepts the name offered
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("offered");
    QTest::addColumn<QString>("chosen");

    QTest::newRow("Open, first: the start folder, a name typed alone is there")
        << false << ""
        << "notes.txt"
        << "start"
        << ""
        << "start/notes.txt";
    QTest::newRow("Save As, first: likewise") << true << ""
                                              << "new.txt"
                                              << "start"
                                              << ""
                                              << "start/new.txt";
    QTest::newRow("Open, after a file: its folder and name") << false << "sub/notes.txt"
                                                             << ""
                                                             << "sub"
                                                             << "notes.txt"
                                                             << "sub/notes.txt";
    QTest::newRow("Save As, after a file: its folder and name") << true << "sub/notes.txt"
                                                                << ""
                                                                << "sub"
                                                                << "notes.txt"
                                                                << "sub/notes.txt";
    QTest::newRow("Save As, after a file: what is typed replaces the name")
        << true << "sub/notes.txt"
        << "other.txt"
        << "sub"
        << "notes.txt"
        << "sub/other.txt";
}

void TestQtFileDialog::startsWhereTheLastWasLeft()
{
    QFETCH(bool, save);
    QFETCH(QString, named);
    QFETCH(QString, typed);
    QFETCH(QString, folder);
    QFETCH(QString, offered);
    QFETCH(QString, chosen);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir(dir.path()).mkpath("start"));
    QVERIFY(QDir(dir.path()).mkpath("sub"));
    QVERIFY(writeFile(dir.filePath("start/notes.txt"), "text"));
    QVERIFY(writeFile(dir.filePath("sub/notes.txt"), "text"));

    QString shownFolder;
    QString shownName;
    QString selectedName;
    QTimer::singleShot(0, this, [&] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        shownFolder = dialog->directory().absolutePath();
        auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        auto *view = dialog->findChild<QListView *>(QStringLiteral("listView"));
        if (!name || !view) {
            dialog->reject();
            return;
        }
        // The folder is read on a thread of the dialog's own, and the file offered selected in
        // its list once it is there: on a real desktop often before the window manager has
        // given the dialog the keyboard, when the list's selection rewrites the name box.
        QWidget elsewhere;
        elsewhere.show();
        elsewhere.activateWindow();
        if (!QTest::qWaitFor([view] { return view->model()->rowCount(view->rootIndex()) > 0; }) ||
            !QTest::qWaitForWindowActive(&elsewhere)) {
            dialog->reject();
            return;
        }
        if (!offered.isEmpty())
            dialog->selectFile(offered);
        dialog->activateWindow();
        if (!QTest::qWaitForWindowActive(dialog)) {
            dialog->reject();
            return;
        }
        shownName = name->text();
        selectedName = name->selectedText();
        // Typed over the name offered, as a person does, and Enter.
        if (!typed.isEmpty())
            QTest::keyClicks(name, typed);
        // A name the dialog cannot take brings a message box of its own: answered, the test
        // then fails on the result instead of waiting.
        QTimer::singleShot(0, dialog, [] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget()))
                box->reject();
        });
        QTest::keyClick(name, Qt::Key_Return);
        if (dialog->isVisible())
            dialog->reject();
    });
    QtFileDialog files;
    files.setStartFolder(dir.filePath("start"));
    if (!named.isEmpty())
        files.setFileName(dir.filePath(named));
    const QString result = save ? files.showSave(QStringLiteral("All Files (*.*)|*.*"), 1)
                                : files.showOpen(QStringLiteral("All Files (*.*)|*.*"), 1);

    QCOMPARE(shownFolder, dir.filePath(folder));
    QCOMPARE(shownName, offered);
    // Offered selected, so that typing replaces it.
    QCOMPARE(selectedName, offered);
    QCOMPARE(result, dir.filePath(chosen));
    QCOMPARE(files.fileName(), dir.filePath(chosen));
}

QTEST_MAIN(TestQtFileDialog)
#include "tst_qtfiledialog.moc"
