// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/qtclipboard.h"
#include "shell/frmeditor.h"
#include "support/fakeservices.h"
#include "support/testenvironment.h"
#include "textarea/textarea.h"

#include <QProcess>
#include <QtTest>

// The Edit menu against the real X clipboard, with xclip as the other program on the display.
class TestRealClipboard : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void copiedTextReachesAnotherProgram_data();
    void copiedTextReachesAnotherProgram();
    void textFromAnotherProgramIsPasted();
    void emptyClipboardLeavesNothingForOthers();
    void cutThenUndoRestoresTheText();

private:
    // Runs xclip while this event loop keeps answering the clipboard requests it makes.
    static QByteArray xclip(const QStringList &arguments, const QByteArray &input = {},
                            int *exitCode = nullptr);

    // Shared by the whole run, unlike the two members below, so text left on the clipboard by one
    // test is still there for the next. Each test therefore puts its own text on it before
    // reading.
    QtClipboard m_clipboard;
    std::unique_ptr<FakeServices> m_fakes;
    std::unique_ptr<frmEditor> m_editor;
};

// A skip or failure here keeps the tests from running. Another platform only skips, but with an X
// display a missing xclip is a failure.
void TestRealClipboard::initTestCase()
{
    prepareTestEnvironment();
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        QSKIP("needs an X display");
    if (QStandardPaths::findExecutable(QStringLiteral("xclip")).isEmpty())
        QFAIL("xclip is not installed");
}

void TestRealClipboard::init()
{
    m_fakes = std::make_unique<FakeServices>();
    Services services = m_fakes->services();
    // Only the clipboard is swapped for the real one; the other services stay as the fakes supply
    // them.
    services.clipboard = &m_clipboard;
    m_editor = std::make_unique<frmEditor>(services);
    m_editor->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_editor.get()));
}

void TestRealClipboard::cleanup()
{
    // The editor goes first because it was built on services that come from m_fakes.
    m_editor.reset();
    m_fakes.reset();
}

QByteArray TestRealClipboard::xclip(const QStringList &arguments, const QByteArray &input,
                                    int *exitCode)
{
    QProcess process;
    // A forked xclip must not hold our output pipe open.
    if (arguments.contains(QLatin1String("-i")))
        process.setStandardOutputFile(QProcess::nullDevice());
    process.start(QStringLiteral("xclip"), arguments);
    if (!process.waitForStarted(5000))
        return {};
    // Tests for null, not empty: the default argument writes nothing, while an empty but non-null
    // array would still close the channel and give xclip its end of input.
    if (!input.isNull()) {
        process.write(input);
        process.closeWriteChannel();
    }
    // Waiting on the spy runs the event loop. With waitForFinished() here, an xclip reading our
    // own selection would wait for an answer that this blocked thread could not give.
    QSignalSpy finished(&process, &QProcess::finished);
    // The state is checked first because an xclip that ended before the spy was connected emits no
    // further signal, and the wait would last the full ten seconds.
    if (process.state() != QProcess::NotRunning && !finished.wait(10000)) {
        process.kill();
        process.waitForFinished();
    }
    if (exitCode)
        *exitCode = process.exitCode();
    return process.readAllStandardOutput();
}

void TestRealClipboard::copiedTextReachesAnotherProgram_data()
{
    QTest::addColumn<int>("command");
    QTest::addColumn<QString>("textAfter");
    QTest::newRow("copy") << 3 << QStringLiteral("Grüße, world\nline two");
    // A cut must empty the editor yet offer the same text as a copy.
    QTest::newRow("cut") << 2 << QStringLiteral("");
}

void TestRealClipboard::copiedTextReachesAnotherProgram()
{
    QFETCH(int, command);
    const QString text = QStringLiteral("Grüße, world\nline two");
    m_editor->txtEdit().loadText(text);
    m_editor->mnuEditItemClick(8);
    m_editor->mnuEditItemClick(command);
    QTEST(m_editor->txtEdit().text(), "textAfter");
    const QByteArray read = xclip({"-o", "-selection", "clipboard"});
    QCOMPARE(QString::fromUtf8(read), text);
}

void TestRealClipboard::textFromAnotherProgramIsPasted()
{
    const QByteArray offered = QStringLiteral("from xclip: ünïcode\n").toUtf8();
    // xclip keeps serving the selection from the background after this returns.
    xclip({"-i", "-selection", "clipboard"}, offered);
    m_editor->txtEdit().loadText(QStringLiteral("[]"));
    // Between the brackets, so the paste must land at the caret and keep both sides.
    m_editor->txtEdit().setSelStart(1);
    // Qt learns of the new selection owner through events, so the comparison is retried while they
    // are processed; pasting at once could insert the older contents.
    QTRY_COMPARE(m_clipboard.text(), QString::fromUtf8(offered));
    m_editor->mnuEditItemClick(4);
    QCOMPARE(m_editor->txtEdit().text(), QStringLiteral("[from xclip: ünïcode\n]"));
}

void TestRealClipboard::emptyClipboardLeavesNothingForOthers()
{
    m_editor->txtEdit().loadText(QStringLiteral("something"));
    m_editor->mnuEditItemClick(8);
    m_editor->mnuEditItemClick(3);
    // Shows the clipboard was filled, so the emptiness found below comes from command 10.
    QCOMPARE(xclip({"-o", "-selection", "clipboard"}), QByteArray("something"));
    m_editor->mnuEditItemClick(10);
    // Starts at 0 because xclip() leaves it untouched when the program does not start, and the
    // last check then fails instead of passing on empty output.
    int exitCode = 0;
    const QByteArray read = xclip({"-o", "-selection", "clipboard"}, {}, &exitCode);
    QCOMPARE(read, QByteArray());
    QVERIFY(exitCode != 0);
}

void TestRealClipboard::cutThenUndoRestoresTheText()
{
    m_editor->txtEdit().loadText(QStringLiteral("cut me"));
    m_editor->mnuEditItemClick(8);
    m_editor->mnuEditItemClick(2);
    QCOMPARE(m_editor->txtEdit().text(), QString());
    m_editor->mnuEditItemClick(0);
    QCOMPARE(m_editor->txtEdit().text(), QStringLiteral("cut me"));
    // Undo brings back the editor's text but must leave the cut text on the clipboard.
    QCOMPARE(xclip({"-o", "-selection", "clipboard"}), QByteArray("cut me"));
}

QTEST_MAIN(TestRealClipboard)
#include "tst_realclipboard.moc"
