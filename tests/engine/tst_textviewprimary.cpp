// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/textview.h"
#include "support/testenvironment.h"
#include "support/textviewfixture.h"

#include <QClipboard>
#include <QProcess>
#include <QtTest>

// The X11 primary selection against a real display, with xclip as the other program.
class TestTextViewPrimary : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    // Each row gets a view of its own from init(), so no caret, selection or text is carried over.
    void cleanup() { m_view.reset(); }

    void selectingOffersThePrimarySelection_data();
    void selectingOffersThePrimarySelection();
    void middleClickPastesThePrimarySelection();
    void pastingAfterTheClipboardWasEmptied_data();
    void pastingAfterTheClipboardWasEmptied();

private:
    // Runs xclip until it ends and returns what it printed; the result is empty if it cannot be
    // started. A null `input`, the default, writes nothing and leaves its input channel open.
    static QByteArray xclip(const QStringList &arguments, const QByteArray &input = {});

    std::unique_ptr<TextView> m_view;
};

void TestTextViewPrimary::initTestCase()
{
    prepareTestEnvironment();
    // A skip or failure here keeps the test functions from running at all. Without X there is
    // nothing to test, so that skips, while a missing xclip on X counts as a failure.
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        QSKIP("needs an X display");
    if (QStandardPaths::findExecutable(QStringLiteral("xclip")).isEmpty())
        QFAIL("xclip is not installed");
    QVERIFY(QGuiApplication::clipboard()->supportsSelection());
}

void TestTextViewPrimary::init()
{
    m_view = makeTextView();
    m_view->resize(400, 300);
    m_view->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
    m_view->activateWindow();
    m_view->setFocus();
}

QByteArray TestTextViewPrimary::xclip(const QStringList &arguments, const QByteArray &input)
{
    QProcess process;
    // A forked xclip must not hold our output pipe open.
    if (arguments.contains(QLatin1String("-i")))
        process.setStandardOutputFile(QProcess::nullDevice());
    process.start(QStringLiteral("xclip"), arguments);
    if (!process.waitForStarted(5000))
        return {};
    // Closing the channel gives xclip the end of its input, without which it would go on reading
    // and not take the selection.
    if (!input.isNull()) {
        process.write(input);
        process.closeWriteChannel();
    }
    // This event loop keeps answering xclip's requests for our selection meanwhile.
    QSignalSpy finished(&process, &QProcess::finished);
    // If the process ended before the spy was connected, its signal has already passed and waiting
    // for it would take the full ten seconds.
    if (process.state() != QProcess::NotRunning && !finished.wait(10000)) {
        process.kill();
        process.waitForFinished();
    }
    return process.readAllStandardOutput();
}

void TestTextViewPrimary::selectingOffersThePrimarySelection_data()
{
    QTest::addColumn<bool>("withMouse");
    QTest::newRow("keys") << false;
    QTest::newRow("mouse") << true;
}

// Both ways must select the nine units of "Grüße aus", offsets 0 to 8, without the line break at
// 9. The umlaut and the ß also show whether the text crosses to the other program as UTF-8.
void TestTextViewPrimary::selectingOffersThePrimarySelection()
{
    QFETCH(bool, withMouse);
    m_view->loadText(Text(QStringLiteral("Grüße aus\nder Ferne")));
    if (withMouse) {
        QWidget *viewport = m_view->viewport();
        // One pixel inside the first character puts the anchor before it, at 0; the right edge of
        // character 8, the final "s", puts the caret behind it, at 9.
        const QPoint from = m_view->accessCharacterRect(0).topLeft() + QPoint(1, 2);
        const QPoint to = m_view->accessCharacterRect(8).topRight() + QPoint(0, 2);
        QTest::mousePress(viewport, Qt::LeftButton, {}, from);
        // The move itself is caused by no button but has the left one held, which makes it a drag.
        QMouseEvent move(QEvent::MouseMove, to, viewport->mapToGlobal(to), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(viewport, &move);
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, to);
    } else {
        QTest::keyClick(m_view.get(), Qt::Key_End, Qt::ShiftModifier);
    }
    QCOMPARE(m_view->selectedText(), QStringLiteral("Grüße aus"));
    // Each try starts a new xclip, which asks this very process for the selection.
    QTRY_COMPARE(QString::fromUtf8(xclip({"-o", "-selection", "primary"})),
                 QStringLiteral("Grüße aus"));
}

void TestTextViewPrimary::middleClickPastesThePrimarySelection()
{
    m_view->loadText(Text(QStringLiteral("one two")));
    xclip({"-i", "-selection", "primary"}, QByteArray("[primary]"));
    // The click must wait until this process sees the new owner's text, or it could paste what was
    // there before.
    QTRY_COMPARE(QGuiApplication::clipboard()->text(QClipboard::Selection),
                 QStringLiteral("[primary]"));
    // The left edge of character 4, the "t" of "two", puts the caret at 4. Nine pasted units then
    // leave it at 4 + 9 = 13.
    const QPoint at = m_view->accessCharacterRect(4).topLeft() + QPoint(0, 2);
    QTest::mouseClick(m_view->viewport(), Qt::MiddleButton, {}, at);
    QCOMPARE(m_view->text().toString(), QStringLiteral("one [primary]two"));
    QCOMPARE(m_view->cursorPosition(), 13);
}

void TestTextViewPrimary::pastingAfterTheClipboardWasEmptied_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected");
    // What Edit > Empty Clipboard leaves on a real display: no owner at all. As in every text
    // box, the keys then paste nothing and the selection stays.
    QTest::newRow("Ctrl+V") << "Ctrl+V"
                            << "keep this";
    QTest::newRow("Shift+Insert") << "Shift+Ins"
                                  << "keep this";
    // A middle click puts the caret at the click first, so nothing is replaced.
    QTest::newRow("middle click") << "middle"
                                  << "keep this";
}

void TestTextViewPrimary::pastingAfterTheClipboardWasEmptied()
{
    QFETCH(QString, path);
    QClipboard *clipboard = QGuiApplication::clipboard();
    // Both are owned first, so that clearing them really gives up ownership.
    clipboard->setText(QStringLiteral("owned"), QClipboard::Clipboard);
    clipboard->setText(QStringLiteral("owned"), QClipboard::Selection);
    clipboard->clear(QClipboard::Clipboard);
    clipboard->clear(QClipboard::Selection);
    QTRY_COMPARE(clipboard->text(QClipboard::Clipboard), QString());
    m_view->loadText(Text(QStringLiteral("keep this")));
    // Selects "this", so a paste that replaced the selection with nothing would leave "keep ".
    m_view->setSelection(5, 9);
    if (path == QLatin1String("middle")) {
        // Selecting offers the primary selection; take it away again before the click.
        QTest::qWait(0);
        clipboard->clear(QClipboard::Selection);
        QTRY_COMPARE(clipboard->text(QClipboard::Selection), QString());
        // Character 6 is the "h" of "this", so the click lands inside the selected word.
        QTest::mouseClick(m_view->viewport(), Qt::MiddleButton, {},
                          m_view->accessCharacterRect(6).center());
    } else {
        // In the other rows `path` is the shortcut's own text, parsed here into its key and
        // modifiers.
        const QKeyCombination key = QKeySequence(path)[0];
        QTest::keyClick(m_view.get(), key.key(), key.keyboardModifiers());
    }
    QTEST(m_view->text().toString(), "expected");
}

QTEST_MAIN(TestTextViewPrimary)
#include "tst_textviewprimary.moc"
