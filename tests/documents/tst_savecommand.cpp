// SPDX-License-Identifier: GPL-3.0-or-later
#include "documents/documentcommands.h"
#include "documents/localfilename.h"
#include "documentstestsupport.h"
#include "shell/frmeditor.h"
#include "support/fakeservices.h"
#include "support/testenvironment.h"
#include "textarea/textarea.h"

#include <QAction>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <unistd.h>

namespace {

const QString Prefix = QStringLiteral("Tarvik Text Editor: ");
const QString OpenError =
    QStringLiteral("Error encountered while trying to open file, please retry.");
const QString Overwrite = QStringLiteral("Overwrite existing file?");
const QString OtherChange = QStringLiteral(
    "The file has been changed by another program. Overwrite the other program's changes?");
const QString ReloadDropping = QStringLiteral(
    "The file has been changed by another program. Reload it and drop your unsaved changes?");

// A file by the bytes of its name, which need not be UTF-8; "<none>" when it cannot be read.
QByteArray readByName(const QString &name)
{
    const int fd = ::open(LocalFileName::encode(name).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return "<none>";
    QByteArray bytes;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
        bytes.append(buffer, n);
    ::close(fd);
    return bytes;
}

} // namespace

// Ctrl+S, and a file named on the command line that is not there yet.
class TestSaveCommand : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { prepareTestEnvironment(); }
    void init();
    void cleanup();

    void ctrlS_data();
    void ctrlS();
    void commandLineFile_data();
    void commandLineFile();
    void newFileFromTheCommandLineSavedAs();

private:
    QString path(const QString &name) const { return m_dir->filePath(name); }
    QString makeFile(const QString &name, const QByteArray &bytes)
    {
        const QString full = path(name);
        if (!writeFile(full, bytes))
            qFatal("cannot write %s", qPrintable(full));
        return full;
    }
    DocumentCommands &commands() { return m_editor->documents(); }
    TextArea &text() { return m_editor->txtEdit(); }
    // Ctrl+S as the user gives it, in the text area.
    bool pressCtrlS();

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<FakeServices> m_fakes;
    std::unique_ptr<frmEditor> m_editor;
};

void TestSaveCommand::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_fakes = std::make_unique<FakeServices>();
    m_editor = std::make_unique<frmEditor>(m_fakes->services());
    commands().setReadMeFolders({path("readme")});
    QVERIFY(QDir(m_dir->path()).mkdir("readme"));
    makeFile("readme/Readme.txt", "the guide\n");
    m_editor->show();
}

void TestSaveCommand::cleanup()
{
    m_editor.reset();
    m_fakes.reset();
    m_dir.reset();
}

bool TestSaveCommand::pressCtrlS()
{
    m_editor->activateWindow();
    if (!QTest::qWaitForWindowActive(m_editor.get()))
        return false;
    text().setFocus();
    QTest::keyClick(text().widget(), Qt::Key_S, Qt::ControlModifier);
    return true;
}

void TestSaveCommand::ctrlS_data()
{
    QTest::addColumn<QString>("document");  // how the document came to be
    QTest::addColumn<QString>("meanwhile"); // what another program did to doc.txt since
    QTest::addColumn<QList<int>>("answers");
    QTest::addColumn<QString>("dialogAnswer"); // a Save As dialog is expected where not empty
    QTest::addColumn<QString>("question");     // the one question expected, if any
    QTest::addColumn<QString>("savedTo");      // the file that holds the text after
    QTest::addColumn<QByteArray>("docBytes");  // doc.txt after, "" when there is none

    const QList<int> none;
    const QByteArray typed = "typed old\n";
    QTest::newRow("a file's: saved in place, asking nothing") << "opened"
                                                              << "" << none << ""
                                                              << ""
                                                              << "doc.txt" << typed;
    QTest::newRow("a file's, unchanged text: saved all the same")
        << "opened unchanged"
        << "" << none << ""
        << ""
        << "doc.txt" << QByteArray("old\n");
    QTest::newRow("a saved document: saved in place") << "saved as"
                                                      << "" << none << ""
                                                      << ""
                                                      << "doc.txt" << typed;
    QTest::newRow("changed by another program, Yes")
        << "opened"
        << "rewritten" << QList<int>{MsgBox::Yes} << "" << OtherChange << "doc.txt" << typed;
    QTest::newRow("changed by another program, No")
        << "opened"
        << "rewritten" << QList<int>{MsgBox::No} << "" << OtherChange << ""
        << QByteArray("the other program's\n");
    QTest::newRow("changed by another program, asked again though told before")
        << "opened"
        << "rewritten, told" << QList<int>{MsgBox::No} << "" << OtherChange << ""
        << QByteArray("the other program's\n");
    QTest::newRow("deleted by another program: made again") << "opened"
                                                            << "deleted" << none << ""
                                                            << ""
                                                            << "doc.txt" << typed;
    QTest::newRow("Untitled: Save As") << "untitled"
                                       << "" << none << "new.txt"
                                       << ""
                                       << "new.txt" << QByteArray("old\n");
    QTest::newRow("Untitled: Save As cancelled") << "untitled"
                                                 << "" << none << "(cancel)"
                                                 << ""
                                                 << "" << QByteArray("old\n");
    QTest::newRow("Untitled: Save As onto a file asks")
        << "untitled"
        << "" << QList<int>{MsgBox::No} << "doc.txt" << Overwrite << "" << QByteArray("old\n");
    QTest::newRow("the guide: Save As") << "guide"
                                        << "" << none << "guide.txt"
                                        << ""
                                        << "guide.txt" << QByteArray("old\n");
}

void TestSaveCommand::ctrlS()
{
    QFETCH(QString, document);
    QFETCH(QString, meanwhile);
    QFETCH(QList<int>, answers);
    QFETCH(QString, dialogAnswer);
    QFETCH(QString, question);
    QFETCH(QString, savedTo);
    QFETCH(QByteArray, docBytes);

    const QString doc = makeFile("doc.txt", "old\n");
    if (document == "untitled" || document == "guide") {
        if (document == "guide")
            commands().readMe();
        text().setText(QStringLiteral("old\n"));
    } else {
        m_fakes->fileDialog.answers << doc;
        commands().open();
        if (document == "saved as") {
            QVERIFY(QFile::remove(doc));
            m_fakes->fileDialog.answers << doc;
            QVERIFY(commands().saveAs());
        }
        if (document != "opened unchanged")
            text().setSelText(QStringLiteral("typed "));
    }
    const QString before = m_editor->caption();
    const QString shown = text().text();
    if (meanwhile.startsWith("rewritten"))
        QVERIFY(writeFile(doc, "the other program's\n"));
    else if (meanwhile == "deleted")
        QVERIFY(QFile::remove(doc));
    if (meanwhile.endsWith("told")) {
        // The window came back to the user, who kept the text.
        m_fakes->prompter.answers << MsgBox::No;
        commands().checkFileOnDisk();
        QCOMPARE(m_fakes->prompter.calls.size(), 1);
        QCOMPARE(m_fakes->prompter.calls[0].text, ReloadDropping);
        m_fakes->prompter.calls.clear();
    }
    m_fakes->prompter.answers = answers;
    if (!dialogAnswer.isEmpty())
        m_fakes->fileDialog.answers
            << (dialogAnswer == "(cancel)" ? QString() : path(dialogAnswer));
    const int savesBefore = m_fakes->fileDialog.saveCount;

    QVERIFY(pressCtrlS());

    QCOMPARE(m_fakes->fileDialog.saveCount - savesBefore, dialogAnswer.isEmpty() ? 0 : 1);
    QCOMPARE(m_fakes->prompter.calls.size(), question.isEmpty() ? 0 : 1);
    if (!question.isEmpty())
        QCOMPARE(m_fakes->prompter.calls[0].text, question);
    QCOMPARE(QFileInfo::exists(doc), !docBytes.isEmpty());
    if (!docBytes.isEmpty())
        QCOMPARE(readFile(doc), docBytes);
    QCOMPARE(text().text(), shown);
    if (savedTo.isEmpty()) {
        QCOMPARE(m_editor->caption(), before);
    } else {
        QCOMPARE(readFile(path(savedTo)), shown.toUtf8());
        QCOMPARE(m_editor->caption(), Prefix + path(savedTo));
        QVERIFY(!text().isModified());
    }
}

void TestSaveCommand::commandLineFile_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("caption"); // after the prefix; "" for the file's own path
    QTest::addColumn<QString>("shown");
    QTest::addColumn<bool>("openError");

    QTest::newRow("a new file in a folder that is there") << "notes.txt"
                                                          << ""
                                                          << "" << false;
    QTest::newRow("a new file whose name is not UTF-8")
        << QString::fromUtf8("caf") + QChar(0xDCE9) + ".txt"
        << ""
        << "" << false;
    QTest::newRow("an existing file") << "there.txt"
                                      << ""
                                      << "there\n"
                                      << false;
    QTest::newRow("a missing folder") << "missing/notes.txt"
                                      << "Untitled"
                                      << "" << true;
    QTest::newRow("below a file, not a folder") << "there.txt/notes.txt"
                                                << "Untitled"
                                                << "" << true;
}

// A file not there yet, in a folder that is, starts an empty document under its name, which
// Ctrl+S creates; a missing folder is still an open error.
void TestSaveCommand::commandLineFile()
{
    QFETCH(QString, name);
    QFETCH(QString, caption);
    QFETCH(QString, shown);
    QFETCH(bool, openError);

    makeFile("there.txt", "there\n");
    const QString file = path(name);
    commands().openFile(file);
    QCOMPARE(m_editor->caption(), Prefix + (caption.isEmpty() ? file : caption));
    QCOMPARE(text().text(), shown);
    QVERIFY(!text().isModified());
    QCOMPARE(m_fakes->prompter.calls.size(), openError ? 1 : 0);
    if (openError) {
        QCOMPARE(m_fakes->prompter.calls[0].text, OpenError);
        return;
    }
    // Nothing was opened: a new file is in no history yet.
    QCOMPARE(commands().FileHistoryCount(), shown.isEmpty() ? 0 : 1);

    text().setSelText(QStringLiteral("written "));
    QVERIFY(pressCtrlS());
    QCOMPARE(m_fakes->fileDialog.saveCount, 0);
    QCOMPARE(m_fakes->prompter.calls.size(), 0);
    // A new document gains a final line break; a file's keeps its own.
    QCOMPARE(readByName(file),
             shown.isEmpty() ? QByteArray("written \n") : ("written " + shown).toUtf8());
    QVERIFY(!text().isModified());
}

// Save As offers the new file's name in its folder, and creates it without asking.
void TestSaveCommand::newFileFromTheCommandLineSavedAs()
{
    QVERIFY(QDir(m_dir->path()).mkdir("sub"));
    const QString file = path("sub/notes.txt");
    commands().openFile(file);
    QCOMPARE(m_editor->caption(), Prefix + file);
    text().setText(QStringLiteral("first words"));
    m_fakes->fileDialog.answers << file;
    QVERIFY(commands().saveAs());
    QCOMPARE(m_fakes->fileDialog.lastStart.folder, path("sub"));
    QCOMPARE(m_fakes->fileDialog.lastStart.name, QStringLiteral("notes.txt"));
    QVERIFY(m_fakes->prompter.calls.isEmpty());
    QCOMPARE(readFile(file), QByteArray("first words\n"));
}

QTEST_MAIN(TestSaveCommand)
#include "tst_savecommand.moc"
