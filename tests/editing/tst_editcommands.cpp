// SPDX-License-Identifier: GPL-3.0-or-later
#include "editing/editcommands.h"
#include "shell/frmeditor.h"
#include "support/fakeservices.h"
#include "support/testenvironment.h"
#include "textarea/textarea.h"

#include <QAction>
#include <QMenu>
#include <QTimeZone>
#include <QtTest>

namespace {
// Runs the Edit menu's commands by index through frmEditor::mnuEditItemClick and checks the text,
// the selection and the clipboard they leave behind. Each test starts with an editor built on fake
// services, so the clipboard is a plain string that a test can set and read. Functions ending in
// _data supply the rows for the test of the same name. Further tests check when Cut and Copy are
// enabled, that an edit is undone in one step, and how the date and time are written. Since the
// clock cannot be predicted, expected texts hold the marker below, which commands() replaces with
// a real reading.
const QString Now = QStringLiteral("{now}");
}

class TestEditCommands : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { prepareTestEnvironment(); }
    void init()
    {
        // The fakes come first because the editor is constructed from the services they hand out.
        m_fakes = std::make_unique<FakeServices>();
        m_editor = std::make_unique<frmEditor>(m_fakes->services());
    }
    void cleanup()
    {
        // The reverse order of init(): the editor goes while the services it was given still
        // exist.
        m_editor.reset();
        m_fakes.reset();
    }

    void commands_data();
    void commands();
    void enablingRule_data();
    void enablingRule();
    void enablingRuleRunsWhenTheMenuOpens();
    void undoAfterCommand_data();
    void undoAfterCommand();
    void everyEditIsOneUndoStep();
    void insertDateTimeUsesTheSystemLocale();
    void dateTimeIsShortDateAndTimeWithoutZone_data();
    void dateTimeIsShortDateAndTimeWithoutZone();

private:
    std::unique_ptr<FakeServices> m_fakes;
    std::unique_ptr<frmEditor> m_editor;
};

void TestEditCommands::commands_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("command");
    QTest::addColumn<QString>("clipboardBefore");
    QTest::addColumn<QString>("expectedText");
    QTest::addColumn<int>("expectedStart");
    QTest::addColumn<int>("expectedLength");
    QTest::addColumn<QString>("clipboardAfter");

    // Undo 0, Cut 2, Copy 3, Paste 4, Delete 5, Insert Date/Time 7, Select All 8, Empty 10.
    QTest::newRow("cut selection") << "hello world" << 0 << 6 << 2 << "old"
                                   << "world" << 0 << 0 << "hello ";
    // With nothing selected, Cut still writes to the clipboard: "old" is replaced by the empty
    // string.
    QTest::newRow("cut nothing selected") << "hello" << 2 << 0 << 2 << "old"
                                          << "hello" << 2 << 0 << "";
    QTest::newRow("copy selection") << "hello world" << 6 << 5 << 3 << ""
                                    << "hello world" << 6 << 5 << "world";
    QTest::newRow("copy nothing selected") << "hello" << 1 << 0 << 3 << "old"
                                           << "hello" << 1 << 0 << "";
    // A line break counts as one position, so three units from 1 are "b", the break and "c".
    QTest::newRow("copy across lines") << "ab\ncd" << 1 << 3 << 3 << ""
                                       << "ab\ncd" << 1 << 3 << "b\nc";
    QTest::newRow("paste at caret") << "ad" << 1 << 0 << 4 << "bc"
                                    << "abcd" << 3 << 0 << "bc";
    QTest::newRow("paste over selection") << "a--d" << 1 << 2 << 4 << "bc"
                                          << "abcd" << 3 << 0 << "bc";
    // Pasting nothing over a selection still removes it: "X" goes and the caret stays at 2.
    QTest::newRow("paste empty clipboard removes selection") << "abXcd" << 2 << 1 << 4 << ""
                                                             << "abcd" << 2 << 0 << "";
    QTest::newRow("paste lines") << "" << 0 << 0 << 4 << "1\n2\n"
                                 << "1\n2\n"
                                 << 4 << 0 << "1\n2\n";
    QTest::newRow("delete selection") << "abXcd" << 2 << 1 << 5 << "clip"
                                      << "abcd" << 2 << 0 << "clip";
    // Delete works on the selection only; the "c" after the caret stays.
    QTest::newRow("delete nothing selected") << "abcd" << 2 << 0 << 5 << "clip"
                                             << "abcd" << 2 << 0 << "clip";
    // The start of -1 is a placeholder: the caret's place depends on the length of the inserted
    // text, so commands() works it out.
    QTest::newRow("date/time at caret") << "ab" << 1 << 0 << 7 << ""
                                        << "a" + Now + "b" << -1 << 0 << "";
    QTest::newRow("date/time over selection") << "aXXb" << 1 << 2 << 7 << ""
                                              << "a" + Now + "b" << -1 << 0 << "";
    // Length 7 is 3 + 1 + 3, the line break included.
    QTest::newRow("select all") << "one\ntwo" << 2 << 0 << 8 << ""
                                << "one\ntwo" << 0 << 7 << "";
    QTest::newRow("select all on empty text") << "" << 0 << 0 << 8 << ""
                                              << "" << 0 << 0 << "";
    QTest::newRow("empty clipboard") << "abc" << 0 << 3 << 10 << "full"
                                     << "abc" << 0 << 3 << "";
    // Index 6 is a separator, so a click on it must leave text, selection and clipboard alone.
    QTest::newRow("separator does nothing") << "abc" << 1 << 1 << 6 << "c"
                                            << "abc" << 1 << 1 << "c";
}

void TestEditCommands::commands()
{
    QFETCH(QString, text);
    QFETCH(int, start);
    QFETCH(int, length);
    QFETCH(int, command);
    QFETCH(QString, clipboardBefore);
    QFETCH(QString, expectedText);
    QFETCH(int, expectedStart);
    QFETCH(int, expectedLength);

    TextArea &area = m_editor->txtEdit();
    area.loadText(text);
    area.setSelStart(start);
    area.setSelLength(length);
    m_fakes->clipboard.content = clipboardBefore;

    // One reading on each side of the command: if the second changes from 31 to 32 in between, the
    // inserted text equals one of the two.
    const QString before = EditCommands::dateTimeText();
    m_editor->mnuEditItemClick(command);
    const QString after = EditCommands::dateTimeText();

    if (expectedText.contains(Now)) {
        // The clock may tick during the command: either reading is right.
        const QString early = QString(expectedText).replace(Now, before);
        const QString late = QString(expectedText).replace(Now, after);
        QVERIFY2(area.text() == early || area.text() == late, qPrintable(area.text()));
        expectedStart = start + before.size();
        // The caret ends behind the inserted text. Both lengths are accepted because they can
        // differ, as between 9:59:59 and 10:00:00 in a locale without leading zeros.
        QVERIFY(area.selStart() == start + before.size() ||
                area.selStart() == start + after.size());
    } else {
        QCOMPARE(area.text(), expectedText);
        QCOMPARE(area.selStart(), expectedStart);
    }
    QCOMPARE(area.selLength(), expectedLength);
    // QTEST looks the expected value up by column name, which is why clipboardAfter is not fetched
    // above.
    QTEST(m_fakes->clipboard.content, "clipboardAfter");
}

void TestEditCommands::enablingRule_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("nothing selected") << 0 << false;
    QTest::newRow("one character selected") << 1 << true;
}

void TestEditCommands::enablingRule()
{
    QFETCH(int, length);
    m_editor->txtEdit().loadText(QStringLiteral("text"));
    m_editor->txtEdit().setSelStart(1);
    m_editor->txtEdit().setSelLength(length);
    // Applies the enabling rule directly, without opening the menu.
    m_editor->mnuEditClick();
    const QList<QAction *> &items = m_editor->mnuEditItem();
    QTEST(items[2]->isEnabled(), "enabled");
    QTEST(items[3]->isEnabled(), "enabled");
    // These commands do not depend on the selection, Delete (5) included, and stay enabled in both
    // rows.
    for (int i : {0, 4, 5, 7, 8, 10})
        QVERIFY2(items[i]->isEnabled(), qPrintable(items[i]->text()));
}

void TestEditCommands::enablingRuleRunsWhenTheMenuOpens()
{
    m_editor->txtEdit().loadText(QStringLiteral("text"));
    // Emitting the signal runs whatever is connected to the menu's opening without showing a
    // popup.
    Q_EMIT m_editor->mnuEdit()->aboutToShow();
    QVERIFY(!m_editor->mnuEditItem()[2]->isEnabled());
    m_editor->txtEdit().setSelLength(2);
    // The state stays until the menu opens again.
    QVERIFY(!m_editor->mnuEditItem()[2]->isEnabled());
    Q_EMIT m_editor->mnuEdit()->aboutToShow();
    QVERIFY(m_editor->mnuEditItem()[2]->isEnabled());
}

void TestEditCommands::undoAfterCommand_data()
{
    QTest::addColumn<int>("command");
    QTest::newRow("paste") << 4;
    QTest::newRow("cut") << 2;
    QTest::newRow("insert date/time") << 7;
    QTest::newRow("delete") << 5;
}

void TestEditCommands::undoAfterCommand()
{
    QFETCH(int, command);
    TextArea &area = m_editor->txtEdit();
    area.loadText(QStringLiteral("keep this text"));
    // Selects "this", the four characters from position 5.
    area.setSelStart(5);
    area.setSelLength(4);
    m_fakes->clipboard.content = QStringLiteral("pasted words");
    m_editor->mnuEditItemClick(command);
    // Without this check a command that did nothing would pass the Undo check below.
    QVERIFY(area.text() != QStringLiteral("keep this text"));
    m_editor->mnuEditItemClick(0);
    QCOMPARE(area.text(), QStringLiteral("keep this text"));
}

void TestEditCommands::everyEditIsOneUndoStep()
{
    TextArea &area = m_editor->txtEdit();
    area.loadText(QStringLiteral("abc"));
    area.setSelStart(3);
    // Three lines, to show that a paste with line breaks is still a single step.
    m_fakes->clipboard.content = QStringLiteral("1\n2\n3");
    m_editor->mnuEditItemClick(4);
    m_editor->mnuEditItemClick(7);
    // Takes back the date and time only; the paste before it must survive until the next Undo.
    m_editor->mnuEditItemClick(0);
    QCOMPARE(area.text(), QStringLiteral("abc1\n2\n3"));
    m_editor->mnuEditItemClick(0);
    QCOMPARE(area.text(), QStringLiteral("abc"));
}

void TestEditCommands::insertDateTimeUsesTheSystemLocale()
{
    const QLocale locale = QLocale::system();
    const QDateTime before = QDateTime::currentDateTime();
    const QString text = EditCommands::dateTimeText();
    const QDateTime after = QDateTime::currentDateTime();
    // The form without arguments must equal the other one given the system locale and the current
    // time.
    QVERIFY(text == EditCommands::dateTimeText(locale, before) ||
            text == EditCommands::dateTimeText(locale, after));
    // Both dates are tried because midnight may fall between the two readings.
    QVERIFY2(text.startsWith(locale.toString(before.date(), QLocale::ShortFormat)) ||
                 text.startsWith(locale.toString(after.date(), QLocale::ShortFormat)),
             qPrintable(text));
}

void TestEditCommands::dateTimeIsShortDateAndTimeWithoutZone_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("expected");

    QTest::newRow("C") << "C"
                       << "20 Dec 2026 05:00:31";
    QTest::newRow("en_US") << "en_US"
                           << "12/20/26 5:00:31 AM";
    QTest::newRow("de_DE") << "de_DE"
                           << "20.12.26 05:00:31";
    QTest::newRow("ja_JP") << "ja_JP" << QString::fromUtf8("2026/12/20 5時00分31秒");
    QTest::newRow("zh_CN, zone first") << "zh_CN"
                                       << "2026/12/20 05:00:31";
    // The letters h, min and s are literal text in this locale's time format and must survive when
    // the zone is left out.
    QTest::newRow("fr_CA, quoted letters") << "fr_CA"
                                           << "2026-12-20 05 h 00 min 31 s";
}

void TestEditCommands::dateTimeIsShortDateAndTimeWithoutZone()
{
    QFETCH(QString, locale);
    QFETCH(QString, expected);

    // UTC, a fixed offset of 3600 seconds and a named zone must all give the same text, as no zone
    // is written.
    for (const QTimeZone &zone :
         {QTimeZone::utc(), QTimeZone(3600), QTimeZone("America/New_York")}) {
        // The time is 05:00:31 in the zone itself, so nothing is converted. An hour below ten
        // shows whether the locale pads it: "5:00:31 AM" against "05:00:31".
        const QDateTime at(QDate(2026, 12, 20), QTime(5, 0, 31), zone);
        const QString text = EditCommands::dateTimeText(QLocale(locale), at);
        QCOMPARE(text, expected);
    }
}

QTEST_MAIN(TestEditCommands)
#include "tst_editcommands.moc"
