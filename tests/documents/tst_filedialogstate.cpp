// SPDX-License-Identifier: GPL-3.0-or-later
#include "documents/documentcommands.h"
#include "documentstestsupport.h"
#include "shell/frmeditor.h"
#include "support/fakeservices.h"
#include "support/testenvironment.h"
#include "textarea/textarea.h"

#include <QAction>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>

// One file dialog for the run: each starts where the last one was left, or where the file the
// window holds is, whichever is newer; the first in the folder the program was started in.
class TestFileDialogState : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { prepareTestEnvironment(); }
    void init();
    void cleanup();

    void nextDialogStarts_data();
    void nextDialogStarts();
    void startOfAName_data();
    void startOfAName();
    void currentDirectoryStaysTheWorkingFolder();

private:
    QString path(const QString &name) const { return m_dir->filePath(name); }
    // Creates the missing parent folders first, so "a/sub/deep.txt" works in an empty folder. A
    // failure ends the whole run through qFatal(), because QVERIFY cannot be used in a function
    // that returns a value.
    QString makeFile(const QString &name, const QByteArray &bytes)
    {
        const QString full = path(name);
        QDir().mkpath(QFileInfo(full).path());
        if (!writeFile(full, bytes))
            qFatal("cannot write %s", qPrintable(full));
        return full;
    }
    DocumentCommands &commands() { return m_editor->documents(); }
    void run(const QString &step);

    // Members are destroyed in reverse order, so the editor goes before the services it was built
    // with, and the folder goes last.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_before;
    std::unique_ptr<FakeServices> m_fakes;
    std::unique_ptr<frmEditor> m_editor;
};

void TestFileDialogState::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // The program was started from a shell in "work".
    QVERIFY(QDir(m_dir->path()).mkdir("work"));
    // The current directory belongs to the whole process, so it is kept here for cleanup() to
    // restore.
    m_before = QDir::currentPath();
    // Done before the editor is built, so that "work" is the current directory from the editor's
    // first moment.
    QVERIFY(QDir::setCurrent(path("work")));
    m_fakes = std::make_unique<FakeServices>();
    m_editor = std::make_unique<frmEditor>(m_fakes->services());
    makeFile("readme/Readme.txt", "the guide\n");
    // The guide lies outside "work" and outside the folders the steps use, so a dialog that
    // wrongly followed it would show up in the comparison.
    commands().setReadMeFolders({path("readme")});
}

void TestFileDialogState::cleanup()
{
    // The editor goes first because it was given the services of m_fakes. The current directory is
    // moved out of the temporary folder before that folder is deleted.
    m_editor.reset();
    m_fakes.reset();
    QDir::setCurrent(m_before);
    m_dir.reset();
}

// "verb argument": what the user does.
void TestFileDialogState::run(const QString &step)
{
    // Splits at the first blank only: "open a/one.txt" gives "open" and "a/one.txt", while
    // "cancel" gives an empty name.
    const QString verb = step.section(QLatin1Char(' '), 0, 0);
    const QString name = step.section(QLatin1Char(' '), 1);
    FakeFileDialog &dialog = m_fakes->fileDialog;
    if (verb == "open") {
        // The answer must be queued before the command, since the dialog takes it during the call.
        dialog.answers << path(name);
        commands().open();
    } else if (verb == "cancel") {
        // No answer is queued, which is how the fake plays a user who cancels.
        commands().open();
    } else if (verb == "saveas") {
        dialog.answers << path(name);
        commands().saveAs();
    } else if (verb == "web") {
        dialog.answers << path(name);
        commands().viewWebpage();
    } else if (verb == "history") {
        // The argument is an index into the menu array. After a/one.txt and then c/page.html were
        // opened, "history 1" is expected to bring back a/one.txt, the older of the two.
        m_editor->mnuFileArray().at(name.toInt())->trigger();
    } else if (verb == "cmdline") {
        commands().openFile(path(name));
    } else if (verb == "drop") {
        commands().openDropped(path(name));
    } else if (verb == "new") {
        commands().newDocument();
    } else if (verb == "readme") {
        commands().readMe();
    } else if (verb == "remove") {
        QVERIFY(QDir(path(name)).removeRecursively());
    } else {
        // Returns from run() only: the test is marked as failed, but the caller goes on with its
        // next step.
        QFAIL(qPrintable("no such step: " + step));
    }
}

void TestFileDialogState::nextDialogStarts_data()
{
    // The steps run in order through run(); the other two columns are the folder and the suggested
    // name expected in the next dialog.
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("folder"); // in the test's folder
    QTest::addColumn<QString>("name");

    QTest::newRow("the first: the working folder, no name") << QStringList{} << "work"
                                                            << "";
    QTest::newRow("after Open: its file") << QStringList{"open a/one.txt"} << "a"
                                          << "one.txt";
    QTest::newRow("after Save As: its file")
        << QStringList{"open a/one.txt", "saveas b/two.txt"} << "b"
        << "two.txt";
    QTest::newRow("after View a Webpage: its file") << QStringList{"web c/page.html"} << "c"
                                                    << "page.html";
    QTest::newRow("a cancelled dialog changes nothing")
        << QStringList{"open a/one.txt", "cancel"} << "a"
        << "one.txt";
    // No a/none.txt is ever made, so opening it fails, yet choosing it in the dialog is enough to
    // move the start.
    QTest::newRow("a file that failed to open is still the last chosen")
        << QStringList{"open a/one.txt", "open a/none.txt"} << "a"
        << "none.txt";
    QTest::newRow("a history entry opened since is newer")
        << QStringList{"open a/one.txt", "open c/page.html", "history 1"} << "a"
        << "one.txt";
    QTest::newRow("a file from the command line") << QStringList{"cmdline d/three.txt"} << "d"
                                                  << "three.txt";
    // Folder d exists because of three.txt, so the missing file's name can still be offered there.
    QTest::newRow("a new file from the command line") << QStringList{"cmdline d/not-yet.txt"} << "d"
                                                      << "not-yet.txt";
    QTest::newRow("a dropped file") << QStringList{"open a/one.txt", "drop e/dropped.txt"} << "e"
                                    << "dropped.txt";
    QTest::newRow("New keeps the last") << QStringList{"open a/one.txt", "new"} << "a"
                                        << "one.txt";
    QTest::newRow("the guide keeps the last") << QStringList{"open a/one.txt", "readme"} << "a"
                                              << "one.txt";
    // Removing a/sub takes deep.txt with it. The start climbs to "a", and the name is dropped
    // because it belonged to the folder that is gone.
    QTest::newRow("a folder removed since: the nearest one there")
        << QStringList{"open a/sub/deep.txt", "remove a/sub"} << "a"
        << "";
}

void TestFileDialogState::nextDialogStarts()
{
    QFETCH(QStringList, steps);
    QFETCH(QString, folder);
    QFETCH(QString, name);
    makeFile("a/one.txt", "one\n");
    makeFile("a/sub/deep.txt", "deep\n");
    makeFile("c/page.html", "<p>page</p>\n");
    makeFile("d/three.txt", "three\n");
    makeFile("e/dropped.txt", "dropped\n");
    // Stays empty: Save As to b/two.txt needs the folder, not the file.
    QVERIFY(QDir(m_dir->path()).mkdir("b"));
    for (const QString &step : steps)
        run(step);

    // With no answers left, both dialogs below are cancelled, so looking at the start does not
    // move it.
    m_fakes->fileDialog.answers.clear();
    // Read after the steps, as a "saveas" step may already have raised it. One more than this
    // proves that lastStart comes from the save dialog just asked for.
    const int before = m_fakes->fileDialog.saveCount;
    commands().saveAs();
    QCOMPARE(m_fakes->fileDialog.saveCount, before + 1);
    QCOMPARE(m_fakes->fileDialog.lastStart.folder, path(folder));
    QCOMPARE(m_fakes->fileDialog.lastStart.name, name);
    // Open starts at the same place as Save As: one dialog.
    commands().open();
    QCOMPARE(m_fakes->fileDialog.lastStart.folder, path(folder));
    QCOMPARE(m_fakes->fileDialog.lastStart.name, name);
}

// These rows test the rule for the start on a dialog alone, without commands. An empty file name
// or start folder means that the setter is not called; an empty expected folder means the test's
// own folder.
void TestFileDialogState::startOfAName_data()
{
    QTest::addColumn<QString>("fileName");    // in the test's folder; "" for none
    QTest::addColumn<QString>("startFolder"); // likewise
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("name");

    // A lone low surrogate has no valid UTF-8 form, so this name cannot be written as proper UTF-8
    // text.
    const QString raw = QStringLiteral("caf") + QChar(0xDCE9);
    QTest::newRow("no name yet: the start folder") << ""
                                                   << "work"
                                                   << "work"
                                                   << "";
    // Neither "gone" nor "gone/deeper" exists, so the search climbs two levels to the test's
    // folder.
    QTest::newRow("no name yet, the start folder gone: its parent") << ""
                                                                    << "gone/deeper"
                                                                    << ""
                                                                    << "";
    // The words in brackets are markers, not folders: the test turns "(none)" into a null string
    // and "(home)" into the user's home folder.
    QTest::newRow("no current directory when started: the home folder") << ""
                                                                        << "(none)"
                                                                        << "(home)"
                                                                        << "";
    QTest::newRow("a name: its folder and itself") << "work/a.txt"
                                                   << ""
                                                   << "work"
                                                   << "a.txt";
    QTest::newRow("a name not there any more: still offered") << "work/removed.txt"
                                                              << ""
                                                              << "work"
                                                              << "removed.txt";
    // Climbs past "deeper" and "gone" to "work". The name a.txt is not offered there, since it
    // never meant a file in that folder.
    QTest::newRow("a name whose folder is gone: the nearest folder, no name")
        << "work/gone/deeper/a.txt"
        << ""
        << "work"
        << "";
    QTest::newRow("a name that is not UTF-8: its folder, no name") << "work/" + raw + ".txt"
                                                                   << ""
                                                                   << "work"
                                                                   << "";
    // Here a.txt itself is readable, but its folder has to be left, so the name is dropped with
    // it.
    QTest::newRow("a folder that is not UTF-8: the nearest that is") << raw + "/a.txt"
                                                                     << ""
                                                                     << ""
                                                                     << "";
}

void TestFileDialogState::startOfAName()
{
    QFETCH(QString, fileName);
    QFETCH(QString, startFolder);
    QFETCH(QString, folder);
    QFETCH(QString, name);
    FakeFileDialog dialog;
    if (startFolder == "(none)")
        dialog.setStartFolder(QString());
    else if (!startFolder.isEmpty())
        dialog.setStartFolder(path(startFolder));
    if (!fileName.isEmpty())
        dialog.setFileName(path(fileName));
    // cleanPath() brings the expected folder to its plain form, so a trailing slash cannot make
    // equal folders differ.
    QCOMPARE(dialog.start().folder,
             folder == "(home)" ? QDir::homePath() : QDir::cleanPath(path(folder)));
    QCOMPARE(dialog.start().name, name);
}

// Nothing moves the current directory away from where the program was started: a name typed
// alone means a file there, never beside the program.
void TestFileDialogState::currentDirectoryStaysTheWorkingFolder()
{
    QCOMPARE(QDir::currentPath(), path("work"));
    commands().readMe();
    // Shows that the guide really was opened; otherwise the unchanged directory below would prove
    // nothing.
    QCOMPARE(m_editor->caption(), QStringLiteral("Tarvik Text Editor: Readme File"));
    QCOMPARE(QDir::currentPath(), path("work"));
    commands().saveAs();
    // No answer was queued, so this dialog was cancelled, but its start was recorded. It is "work"
    // although the window now shows a file from another folder.
    QCOMPARE(m_fakes->fileDialog.lastStart.folder, path("work"));
    // Makes sure the two folders differ, so the checks above cannot pass by coincidence.
    QVERIFY(QDir::currentPath() != QCoreApplication::applicationDirPath());
}

// Unlike a test of plain file code, this one builds an editor window for each row, so it needs the
// full application object and not just the core one.
QTEST_MAIN(TestFileDialogState)
#include "tst_filedialogstate.moc"
