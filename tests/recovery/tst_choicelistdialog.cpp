// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/choicelistdialog.h"
#include "platform/qtprompter.h"
#include "support/testenvironment.h"

#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

namespace {

// The recovery question's shape: recover one, keep or discard the others.
ChoiceList question()
{
    ChoiceList q;
    q.text = QStringLiteral("Which texts?");
    q.columns = {QStringLiteral("Text"), QStringLiteral("Size")};
    q.rows = {{QStringLiteral("/docs/a.txt"), QStringLiteral("5 characters")},
              {QStringLiteral("Untitled"), QStringLiteral("1 character")},
              {QStringLiteral("/docs/c.txt"), QStringLiteral("7 characters")}};
    q.answers = {QStringLiteral("Recover"), QStringLiteral("Keep for later"),
                 QStringLiteral("Discard")};
    // One entry per row, each an index into answers: the first row starts at Recover, the other
    // two at Keep for later.
    q.initial = {0, 1, 1};
    // Answer 0 may stand in one row at a time; the row that loses it falls back to answer 1, the
    // displaced one. Recover chosen for the third row turns {0, 1, 1} into {1, 1, 0}.
    q.single = 0;
    q.displaced = 1;
    q.allCaption = QStringLiteral("Discard All");
    q.allAnswer = 2;
    return q;
}

} // namespace

class TestChoiceListDialog : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { prepareTestEnvironment(); }
    void showsEveryRowWithItsAnswer();
    void answers_data();
    void answers();
    void promptLayerGivesTheAnswers_data();
    void promptLayerGivesTheAnswers();
};

void TestChoiceListDialog::showsEveryRowWithItsAnswer()
{
    ChoiceListDialog dialog(question());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QTreeWidget *list = dialog.list();
    QCOMPARE(list->topLevelItemCount(), 3);
    QCOMPARE(list->headerItem()->text(0), QStringLiteral("Text"));
    QCOMPARE(list->topLevelItem(1)->text(0), QStringLiteral("Untitled"));
    QCOMPARE(list->topLevelItem(2)->text(1), QStringLiteral("7 characters"));
    QCOMPARE(dialog.answerBox(0)->currentText(), QStringLiteral("Recover"));
    QCOMPARE(dialog.answerBox(2)->count(), 3);
    // Untouched, the dialog reports the initial answers. The extra parentheses keep the commas of
    // the braced list from splitting the macro's arguments.
    QCOMPARE(dialog.answers(), (QList<int>{0, 1, 1}));
}

void TestChoiceListDialog::answers_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("result");
    QTest::addColumn<QList<int>>("answers");

    // Only one row recovers: choosing it for another row gives the first row Keep again.
    QTest::newRow("recover the third instead")
        << "third" << int(QDialog::Accepted) << QList<int>{1, 1, 0};
    // Down moves the second box from 1 to 2. Discard is not the single answer, so the first row
    // stays at Recover.
    QTest::newRow("discard the second, Enter")
        << "second" << int(QDialog::Accepted) << QList<int>{0, 2, 1};
    QTest::newRow("Discard All") << "all" << int(QDialog::Accepted) << QList<int>{2, 2, 2};
    // Escape changes the result, not the boxes: answers() still reports the initial choice, so a
    // caller has to look at the result first.
    QTest::newRow("Escape") << "escape" << int(QDialog::Rejected) << QList<int>{0, 1, 1};
}

void TestChoiceListDialog::answers()
{
    QFETCH(QString, action);
    QFETCH(int, result);
    QFETCH(QList<int>, answers);
    ChoiceListDialog dialog(question());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    if (action == "third") {
        // Up from Keep for later: Recover, as the keyboard chooses it.
        QTest::keyClick(dialog.answerBox(2), Qt::Key_Up);
        QTest::keyClick(&dialog, Qt::Key_Return);
    } else if (action == "second") {
        QTest::keyClick(dialog.answerBox(1), Qt::Key_Down);
        QTest::keyClick(&dialog, Qt::Key_Return);
    } else if (action == "all") {
        // Found by object name, not by its caption. The click alone must both set every row to 2
        // and accept the dialog, as no Return follows.
        QTest::mouseClick(dialog.findChild<QPushButton *>(QStringLiteral("all")), Qt::LeftButton);
    } else {
        // Any action string not matched above ends up here, so a new data row needs its own
        // branch.
        QTest::keyClick(&dialog, Qt::Key_Escape);
    }
    QCOMPARE(dialog.result(), result);
    QCOMPARE(dialog.answers(), answers);
}

void TestChoiceListDialog::promptLayerGivesTheAnswers_data()
{
    QTest::addColumn<bool>("accept");
    QTest::newRow("OK") << true;
    QTest::newRow("Cancel") << false;
}

// Through the prompt layer, as the program asks: the answers when accepted, none when not.
void TestChoiceListDialog::promptLayerGivesTheAnswers()
{
    QFETCH(bool, accept);
    // Queued before chooseEach() blocks: the timer fires inside the dialog's own event loop, when
    // the dialog is the active modal widget, and closes it so that the call below can return.
    QTimer::singleShot(0, this, [accept] {
        auto *dialog = qobject_cast<ChoiceListDialog *>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        if (accept)
            dialog->accept();
        else
            dialog->reject();
    });
    QtPrompter prompter;
    const QList<int> got = prompter.chooseEach(question());
    // A cancelled question gives an empty list rather than the initial answers, which is how
    // callers tell the two apart.
    QCOMPARE(got, accept ? (QList<int>{0, 1, 1}) : QList<int>());
}

QTEST_MAIN(TestChoiceListDialog)
#include "tst_choicelistdialog.moc"
