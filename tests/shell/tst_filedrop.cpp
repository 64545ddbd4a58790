// SPDX-License-Identifier: GPL-3.0-or-later
#include "documents/documentcommands.h"
#include "documents/localfilename.h"
#include "engine/textview.h"
#include "shell/frmeditor.h"
#include "support/fakeservices.h"
#include "support/testenvironment.h"
#include "textarea/textarea.h"

#include <QDir>
#include <QMimeData>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

#include <fcntl.h>
#include <unistd.h>

namespace {

// The caption is tested as this prefix followed by the full path of the opened file, or by
// "Untitled" when nothing was opened.
const QString Prefix = QStringLiteral("Tarvik Text Editor: ");
const QString Discard = QStringLiteral("Save changes to the current document?");
const QString OpenError =
    QStringLiteral("Error encountered while trying to open file, please retry.");

// Writes with POSIX calls under the bytes LocalFileName::encode gives. dropOpensTheFile builds its
// URL from the same encoding, so the file on disk and the dropped name agree even when the name is
// not UTF-8. Returns false if open, write or close fails; a short write counts as a failure.
bool writeByName(const QString &name, const QByteArray &bytes)
{
    const int fd = ::open(LocalFileName::encode(name).constData(),
                          O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
    // The close comes first in the condition, so the descriptor is released even when the write
    // failed.
    return ::close(fd) == 0 && ok;
}

} // namespace

// A file dropped on the main window's text is opened as File > Open opens the one chosen.
class TestFileDrop : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { prepareTestEnvironment(); }
    void init()
    {
        // QtTest runs init and cleanup around each data row, so no row sees another's file,
        // history or recorded prompts.
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        m_fakes = std::make_unique<FakeServices>();
        m_editor = std::make_unique<frmEditor>(m_fakes->services());
        m_editor->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_editor.get()));
    }
    void cleanup()
    {
        // The editor was built on the services of m_fakes, so it goes first.
        m_editor.reset();
        m_fakes.reset();
        m_dir.reset();
    }

    void dropOpensTheFile_data();
    void dropOpensTheFile();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<FakeServices> m_fakes;
    std::unique_ptr<frmEditor> m_editor;
};

void TestFileDrop::dropOpensTheFile_data()
{
    QTest::addColumn<QString>("name"); // of the file dropped, in the test's folder
    QTest::addColumn<bool>("exists");  // holding "dropped\n"
    QTest::addColumn<bool>("unsaved"); // text typed before the drop
    QTest::addColumn<QList<int>>("answers");
    QTest::addColumn<QStringList>("asked");
    QTest::addColumn<bool>("opened");

    const QList<int> none;
    QTest::newRow("nothing unsaved: opened")
        << "notes.txt" << true << false << none << QStringList{} << true;
    QTest::newRow("unsaved text, No: opened")
        << "notes.txt" << true << true << QList<int>{MsgBox::No} << QStringList{Discard} << true;
    QTest::newRow("unsaved text, Cancel: kept")
        << "notes.txt" << true << true << QList<int>{MsgBox::Cancel} << QStringList{Discard}
        << false;
    QTest::newRow("a name with a space and #")
        << "my notes #1.txt" << true << false << none << QStringList{} << true;
    // U+DCE9 is a low surrogate with no high half, which plain UTF-8 cannot express. This row
    // therefore depends on LocalFileName::encode for both the file and the URL.
    QTest::newRow("a name that is not UTF-8") << QStringLiteral("caf") + QChar(0xDCE9) + ".txt"
                                              << true << false << none << QStringList{} << true;
    // No file is written here, yet the drop itself must still be accepted; the error comes
    // afterwards, through the prompter.
    QTest::newRow("a file gone before the drop: the open error")
        << "gone.txt" << false << false << none << QStringList{OpenError} << false;
}

void TestFileDrop::dropOpensTheFile()
{
    QFETCH(QString, name);
    QFETCH(bool, exists);
    QFETCH(bool, unsaved);
    QFETCH(QList<int>, answers);
    QFETCH(QStringList, asked);
    QFETCH(bool, opened);

    const QString file = m_dir->filePath(name);
    if (exists)
        QVERIFY(writeByName(file, "dropped\n"));
    TextArea &text = m_editor->txtEdit();
    text.loadText(QStringLiteral("before"));
    if (unsaved)
        text.setSelText(QStringLiteral("typed "));
    // Taken after the typing, so the Cancel row checks that the typed text survives as well as
    // "before".
    const QString shown = text.text();
    m_fakes->prompter.answers = answers;

    // As a file manager gives it: the name's bytes escaped, a copy or a move offered.
    QMimeData data;
    // Slashes are left as they are, but a space becomes %20 and # becomes %23: "my notes #1.txt"
    // is sent as "my%20notes%20%231.txt". A bare # would begin a URL fragment and cut the name
    // short.
    data.setUrls(
        {QUrl::fromEncoded("file://" + LocalFileName::encode(file).toPercentEncoding("/"))});
    auto *view = qobject_cast<TextView *>(text.widget());
    const QPoint point = view->viewport()->rect().center();
    const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction;
    // Drag events for a scroll area arrive at its viewport, so both events are sent there, the
    // enter before the drop as in a real drag.
    QDragEnterEvent enter(point, actions, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view->viewport(), &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(point, actions, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view->viewport(), &drop);
    QVERIFY(drop.isAccepted());
    // Both actions were offered, and the target must settle on the copy: a move would tell the
    // source that it may remove its file.
    QCOMPARE(drop.dropAction(), Qt::CopyAction);
    // Nothing is asked while the drop is under way.
    QVERIFY(m_fakes->prompter.calls.isEmpty());

    // Prompts come after the drop event has returned, so the event loop has to run. Rows that
    // expect none pass here at once, and the wait for the caption below covers them.
    QTRY_COMPARE(m_fakes->prompter.calls.size(), asked.size());
    for (int i = 0; i < asked.size(); ++i)
        QCOMPARE(m_fakes->prompter.calls[i].text, asked[i]);
    if (opened) {
        QTRY_COMPARE(m_editor->caption(), Prefix + file);
        QCOMPARE(text.text(), QStringLiteral("dropped\n"));
        QCOMPARE(m_editor->documents().FileHistoryCount(), 1);
        QCOMPARE(m_editor->documents().history().at(0), file);
    } else {
        QCOMPARE(m_editor->caption(), Prefix + "Untitled");
        QCOMPARE(text.text(), shown);
        // The text loaded by loadText counts as unmodified, so the flag must still tell whether
        // something was typed.
        QCOMPARE(text.isModified(), unsaved);
    }
}

QTEST_MAIN(TestFileDrop)
#include "tst_filedrop.moc"
