// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/qtprompter.h"
#include "platform/straykeyguard.h"
#include "support/testenvironment.h"

#include <QApplication>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>

namespace {

const QString Question = QStringLiteral("Recover the text that was not saved?");
constexpr int Recovery = MsgBox::YesNo | MsgBox::Question | MsgBox::Unasked;
constexpr int Ordinary = MsgBox::YesNo | MsgBox::Question;

// Types text into whatever has the question's keyboard focus, as the keyboard would.
void type(QWidget *box, const QString &text)
{
    for (const QChar c : text)
        QTest::keyClick(box->focusWidget() ? box->focusWidget() : box, c.toLatin1());
}

} // namespace

// The questions that come up on their own at start: in front of the main window with the
// keyboard, and not answered by keys typed for the window behind.
class TestRecoveryQuestion : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { prepareTestEnvironment(); }
    void strayKeys_data();
    void strayKeys();
    void belongsToTheMainWindowBeforeItIsActive();
};

void TestRecoveryQuestion::strayKeys_data()
{
    QTest::addColumn<int>("code");
    // Steps: typing:TEXT (_ for a space), key:NAME, front (until it is the active window), wait
    // (until it takes keys), alt:LETTER, click:BUTTON.
    QTest::addColumn<QString>("actions");
    QTest::addColumn<int>("answer");
    QTest::addColumn<int>("dropped");

    QTest::newRow("a letter typed as it appears is dropped, Yes clicked")
        << Recovery << "typing:n click:Yes" << int(MsgBox::Yes) << 1;
    QTest::newRow("typing that goes on answers nothing, Alt+Y does")
        << Recovery << "typing:typed_ front typing:while_asked alt:y" << int(MsgBox::Yes) << 17;
    QTest::newRow("Escape as it appears is dropped, Alt+N answers No")
        << Recovery << "key:Escape alt:n" << int(MsgBox::No) << 1;
    QTest::newRow("Space as it appears is dropped")
        << Recovery << "key:Space click:No" << int(MsgBox::No) << 1;
    QTest::newRow("Enter gives the default answer at once")
        << Recovery << "key:Return" << int(MsgBox::Yes) << 0;
    QTest::newRow("a letter answers once it has been in front a while")
        << Recovery << "wait typing:n" << int(MsgBox::No) << 0;
    QTest::newRow("a question asked by a command takes a letter at once")
        << Ordinary << "typing:n" << int(MsgBox::No) << 0;
}

void TestRecoveryQuestion::strayKeys()
{
    QFETCH(int, code);
    QFETCH(QString, actions);
    QFETCH(int, dropped);

    QMainWindow main;
    main.show();
    QVERIFY(QTest::qWaitForWindowActive(&main));
    int droppedKeys = -1;
    bool answeredEarly = false;
    QTimer::singleShot(0, this, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        QVERIFY(box);
        // A failure below leaves the steps; the question must not stay up then.
        QTimer::singleShot(10000, box, [box] { box->done(0); });
        auto *guard = box->findChild<StrayKeyGuard *>();
        QCOMPARE(guard != nullptr, bool(code & MsgBox::Unasked));
        const QStringList steps = actions.split(QLatin1Char(' '));
        for (int i = 0; i < steps.size(); ++i) {
            const QString step = steps[i];
            const QString what = step.section(QLatin1Char(':'), 1);
            if (step == "front") {
                QTRY_COMPARE(QApplication::activeWindow(), box);
            } else if (step == "wait") {
                QTRY_VERIFY(guard->takesKeys());
            } else if (step.startsWith("typing:")) {
                type(box, QString(what).replace(QLatin1Char('_'), QLatin1Char(' ')));
            } else if (step.startsWith("key:")) {
                QTest::keyClick(box->focusWidget(), what == "Escape"  ? Qt::Key_Escape
                                                    : what == "Space" ? Qt::Key_Space
                                                                      : Qt::Key_Return);
            } else if (step.startsWith("alt:")) {
                QTRY_COMPARE(QApplication::activeWindow(), box);
                QTest::keyClick(box, what.at(0).toLatin1(), Qt::AltModifier);
            } else if (step.startsWith("click:")) {
                QAbstractButton *button =
                    box->button(what == "Yes" ? QMessageBox::Yes : QMessageBox::No);
                QTest::mouseClick(button, Qt::LeftButton);
            }
            // Only the last step may answer.
            if (i + 1 < steps.size() && QApplication::activeModalWidget() != box) {
                answeredEarly = true;
                return;
            }
        }
        if (guard)
            droppedKeys = guard->droppedKeys();
    });
    QtPrompter prompter;
    const int answer = prompter.msgBox(Question, code, QString());
    QVERIFY2(!answeredEarly, "a key typed as the question appeared answered it");
    QTEST(answer, "answer");
    if (code & MsgBox::Unasked)
        QCOMPARE(droppedKeys, dropped);
}

// On Wayland no window is active until the compositor gives it the keyboard, some time after it
// is shown: a question asked at start then still belongs to the main window, in front of it,
// and takes the keyboard.
void TestRecoveryQuestion::belongsToTheMainWindowBeforeItIsActive()
{
    QMainWindow main;
    main.setAttribute(Qt::WA_ShowWithoutActivating);
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    QApplication::setActiveWindow(nullptr);
    QCOMPARE(QApplication::activeWindow(), nullptr);

    QWidget *parent = nullptr;
    bool active = false;
    // The prompt layer waits a moment for the main window to be given the keyboard before it
    // asks: the question is looked for until it is up.
    QTimer poll;
    poll.setInterval(10);
    connect(&poll, &QTimer::timeout, this, [&] {
        QWidget *box = QApplication::activeModalWidget();
        if (!box)
            return;
        poll.stop();
        parent = box->parentWidget();
        QTRY_COMPARE(QApplication::activeWindow(), box);
        active = true;
        QTest::keyClick(box, 'y', Qt::AltModifier);
    });
    poll.start();
    QtPrompter prompter;
    QCOMPARE(prompter.msgBox(Question, Recovery, QString()), int(MsgBox::Yes));
    QCOMPARE(parent, &main);
    QVERIFY(active);
}

QTEST_MAIN(TestRecoveryQuestion)
#include "tst_recoveryquestion.moc"
