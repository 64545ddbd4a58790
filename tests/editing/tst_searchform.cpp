// SPDX-License-Identifier: GPL-3.0-or-later
#include "editing/designedlayout.h"
#include "editing/longsearch.h"
#include "editing/searchform.h"
#include "editing/searchwindows.h"
#include "engine/text.h"
#include "platform/twips.h"
#include "shell/frmeditor.h"
#include "support/fakeservices.h"
#include "support/testenvironment.h"
#include "textarea/textarea.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <condition_variable>
#include <mutex>

// Drives the Find window from outside and judges it by its layout, its keys and what a search
// leaves selected in the main window's text. A test puts text and a selection into a real editor,
// opens the window through the Tools menu handler, presses keys or buttons, then compares the
// selection and the messages recorded by the fake prompter. The selection has to be set before the
// window opens, because loading copies it into the search box and decides whether Find is enabled.
// Two tests hold up the search through static LongSearch settings and have to put those back
// themselves.
class TestSearchForm : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test runs this once before the tests, while init() and cleanup() run around each test
    // function and around each of its data rows.
    void initTestCase() { prepareTestEnvironment(); }
    void init();
    void cleanup();

    void window();
    void controls_data();
    void controls();
    void captionsFit();
    void tabOrderAndFocus();
    void enterAndEscape_data();
    void enterAndEscape();
    void accessKeyNoEnabledButtonTakesTypesNothing_data();
    void accessKeyNoEnabledButtonTakesTypesNothing();
    void f3InTheMainWindow_data();
    void f3InTheMainWindow();
    void loadWithoutSelection();
    void loadWithSelection();
    void findSteps();
    void findIsCaseSensitive();
    void findNotFoundKeepsSelection();
    void findNextNotFoundGoesToStart();
    void findNextFarInTheText();
    void findAcrossPieces();
    void showingAgainKeepsState();
    void cancelUnloads();
    void accessKeysActAtOnce_data();
    void accessKeysActAtOnce();
    void findsAPastedLineBreak_data();
    void findsAPastedLineBreak();
    void longSearchKeepsTheWindowAlive_data();
    void longSearchKeepsTheWindowAlive();
    void closingTheWindowGivesALongSearchUp_data();
    void closingTheWindowGivesALongSearchUp();

private:
    SearchForm *open(const QString &text, int selStart = 0, int selLength = 0);
    void select(int start, int length);
    void expectSelection(int start, int length);

    // Declared before the editor because members are destroyed in reverse order: the services the
    // editor was given then outlive it.
    std::unique_ptr<FakeServices> m_fakes;
    std::unique_ptr<frmEditor> m_editor;
};

// A new editor for each data row means that no Find window, search text or selection carries over.
// Static state such as the LongSearch settings is not reset here.
void TestSearchForm::init()
{
    m_fakes = std::make_unique<FakeServices>();
    m_editor = std::make_unique<frmEditor>(m_fakes->services());
    m_editor->show();
}

void TestSearchForm::cleanup()
{
    // The editor goes first, since it was built on the services that m_fakes provides.
    m_editor.reset();
    m_fakes.reset();
}

// Selects before it opens the window, because the form reads the selection while it loads. If the
// form is already loaded, the menu handler only shows it again and the same pointer comes back
// with its old search text. The caller does not own the result.
SearchForm *TestSearchForm::open(const QString &text, int selStart, int selLength)
{
    m_editor->txtEdit().loadText(text);
    select(selStart, selLength);
    m_editor->mnuToolsItemClick(0);
    return m_editor->searchWindows().searchForm();
}

void TestSearchForm::select(int start, int length)
{
    m_editor->txtEdit().setSelStart(start);
    m_editor->txtEdit().setSelLength(length);
}

// A failing QCOMPARE returns from this helper only. The test is marked as failed, but the calling
// function goes on with its next line, and the reported place is here and not at the call.
void TestSearchForm::expectSelection(int start, int length)
{
    QCOMPARE(m_editor->txtEdit().selStart(), start);
    QCOMPARE(m_editor->txtEdit().selLength(), length);
}

void TestSearchForm::window()
{
    SearchForm *form = open(QString());
    QVERIFY(form);
    QVERIFY(form->isVisible());
    QCOMPARE(form->objectName(), QStringLiteral("SearchForm"));
    QCOMPARE(form->windowTitle(), QStringLiteral("Search"));
    // The editor is the parent, so it owns the form and destroys it with itself, although the form
    // is a top-level window of its own.
    QCOMPARE(form->parentWidget(), m_editor.get());
    QVERIFY(form->isWindow());
    // Closing destroys the form, so a pointer from open() must not be used after that. Tests that
    // may close the window keep a QPointer, which turns null.
    QVERIFY(form->testAttribute(Qt::WA_DeleteOnClose));
    const Qt::WindowFlags flags = form->windowFlags();
    QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
    // Minimum, maximum and current size must all be equal, which is what keeps the user from
    // resizing the window. At 15 twips to the pixel this is 343 by 106 pixels.
    const QSize client(Twips::toPixelsX(5145), Twips::toPixelsY(1590));
    QCOMPARE(form->minimumSize(), client);
    QCOMPARE(form->maximumSize(), client);
    QCOMPARE(form->size(), client);
    QCOMPARE(form->pos(), QPoint(Twips::toPixelsX(3045), Twips::toPixelsY(2475)));
}

void TestSearchForm::controls_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QRect>("twips"); // width 0: sized to its caption

    // With a designed size of zero the lower bounds in controls() hold for whatever size the label
    // has, so the label is compared with its size hint instead.
    QTest::newRow("Label1") << "Label1"
                            << "Find What :" << QRect(120, 360, 0, 0);
    // The empty caption is not compared: the box is neither a label nor a button and ends in the
    // last branch of controls(), which expects a fixed accessible name.
    QTest::newRow("txtSearch") << "txtSearch"
                               << "" << QRect(120, 720, 3495, 285);
    QTest::newRow("cmdFind") << "cmdFind"
                             << "&Find" << QRect(3960, 120, 1095, 375);
    QTest::newRow("cmdFindNext") << "cmdFindNext"
                                 << "Find &Next" << QRect(3960, 600, 1095, 375);
    QTest::newRow("cmdCancel") << "cmdCancel"
                               << "&Cancel" << QRect(3960, 1080, 1095, 375);
}

// Designed place and size; a control may only be larger where this machine's fonts need it.
void TestSearchForm::controls()
{
    QFETCH(QString, name);
    QFETCH(QString, caption);
    QFETCH(QRect, twips);

    SearchForm *form = open(QString());
    auto *control = form->findChild<QWidget *>(name);
    QVERIFY(control);
    const QRect designed = Twips::toPixels(twips.x(), twips.y(), twips.width(), twips.height());
    // The position has to match exactly, while the designed width and height are only lower
    // bounds. A control that grows therefore has to grow to the right and downwards.
    QCOMPARE(control->pos(), designed.topLeft());
    QVERIFY(control->width() >= designed.width());
    QVERIFY(control->height() >= designed.height());
    if (auto *label = qobject_cast<QLabel *>(control)) {
        QCOMPARE(label->text(), caption);
        QCOMPARE(label->font().family(), QStringLiteral("Arial"));
        QCOMPARE(label->font().pointSize(), 9);
        QCOMPARE(label->size(), label->sizeHint());
    } else if (auto *button = qobject_cast<QPushButton *>(control)) {
        QCOMPARE(button->text(), caption);
        // The ampersand marks the access key and must not reach the accessible name: "Find &Next"
        // is announced as "Find Next".
        QCOMPARE(button->accessibleName(), QString(caption).remove(QLatin1Char('&')));
    } else {
        QCOMPARE(control->accessibleName(), QStringLiteral("Find What"));
        QVERIFY(control->height() >= control->minimumSizeHint().height());
    }
    // The window has a fixed size but its controls may grow, so a large font could push one over
    // the edge. This check catches that.
    QVERIFY(form->rect().contains(control->geometry()));
}

void TestSearchForm::captionsFit()
{
    SearchForm *form = open(QString());
    // Measures against the fonts in use and not against the designed sizes, so the result depends
    // on the machine that runs the test.
    for (QPushButton *button : {form->cmdFind(), form->cmdFindNext(), form->cmdCancel()}) {
        QVERIFY2(button->width() >= DesignedLayout::captionWidth(button),
                 qPrintable(button->objectName()));
        QVERIFY(button->height() >= button->fontMetrics().height());
    }
    QVERIFY(form->Label1()->width() >= form->Label1()->sizeHint().width());
}

// The focus chain differs from the order on screen: Find Next comes directly after the box,
// although Find is placed above it. Going by position when setting the tab order would break this.
void TestSearchForm::tabOrderAndFocus()
{
    SearchForm *form = open(QString());
    QCOMPARE(form->focusWidget(), form->txtSearch());
    QCOMPARE(form->txtSearch()->nextInFocusChain(), form->cmdFindNext());
    QCOMPARE(form->cmdFindNext()->nextInFocusChain(), form->cmdFind());
    QCOMPARE(form->cmdFind()->nextInFocusChain(), form->cmdCancel());
    QCOMPARE(form->Label1()->focusPolicy(), Qt::NoFocus);
}

void TestSearchForm::enterAndEscape_data()
{
    QTest::addColumn<bool>("findEnabled"); // opened with a selection
    QTest::addColumn<QString>("focus");    // the control that has the focus
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("defaultButton");
    QTest::addColumn<int>("expectedStart");
    QTest::addColumn<int>("expectedLength");
    QTest::addColumn<bool>("stillShown");

    const int none = Qt::NoModifier;
    // "aaaa", the caret at 1 before the key: Find gives 0-2, Find Next 2-4.
    QTest::newRow("Enter, Find enabled: Find")
        << true << "txtSearch" << int(Qt::Key_Return) << none << "cmdFind" << 0 << 2 << true;
    QTest::newRow("keypad Enter, Find enabled: Find")
        << true << "txtSearch" << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << "cmdFind" << 0
        << 2 << true;
    // Opened without a selection, Find stays disabled and the default passes to Find Next. With
    // the caret at 1 the search begins at 2, so the match at 1 is passed over and 2-4 is selected.
    QTest::newRow("Enter, Find disabled: Find Next")
        << false << "txtSearch" << int(Qt::Key_Return) << none << "cmdFindNext" << 2 << 2 << true;
    // The focused button wins over the default: Find is still drawn as the default, yet the result
    // is 2-4 from Find Next and not 0-2 from Find.
    QTest::newRow("Enter on Find Next presses it")
        << true << "cmdFindNext" << int(Qt::Key_Return) << none << "cmdFind" << 2 << 2 << true;
    // Closing must not search, so the caret stays at 1 with nothing selected, just as the test
    // placed it.
    QTest::newRow("Enter on Cancel closes")
        << true << "cmdCancel" << int(Qt::Key_Return) << none << "cmdFind" << 1 << 0 << false;
    QTest::newRow("Esc in the box closes")
        << true << "txtSearch" << int(Qt::Key_Escape) << none << "cmdFind" << 1 << 0 << false;
    QTest::newRow("Esc on a button closes") << false << "cmdFindNext" << int(Qt::Key_Escape) << none
                                            << "cmdFindNext" << 1 << 0 << false;
    QTest::newRow("Shift+Enter presses nothing")
        << true << "txtSearch" << int(Qt::Key_Return) << int(Qt::ShiftModifier) << "cmdFind" << 1
        << 0 << true;
}

// Enter presses the focused button, else the first enabled command, drawn as the default;
// Esc closes as Cancel does.
void TestSearchForm::enterAndEscape()
{
    QFETCH(bool, findEnabled);
    QFETCH(QString, focus);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, defaultButton);
    QFETCH(int, expectedStart);
    QFETCH(int, expectedLength);
    QFETCH(bool, stillShown);

    SearchForm *form = open(QStringLiteral("aaaa"), 0, findEnabled ? 2 : 0);
    // The rows that close the window may destroy the form during the key press, so its state is
    // read through this pointer, with the null test first.
    QPointer<SearchForm> watch(form);
    QCOMPARE(form->cmdFind()->isEnabled(), findEnabled);
    // Without a selection the box starts empty and has to be filled by hand. That does not enable
    // Find, which is settled when the form loads.
    if (!findEnabled)
        form->txtSearch()->setText(QStringLiteral("aa"));
    for (QPushButton *button : {form->cmdFind(), form->cmdFindNext(), form->cmdCancel()})
        QCOMPARE(button->isDefault(), button->objectName() == defaultButton);
    form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form));
    auto *target = form->findChild<QWidget *>(focus);
    target->setFocus();
    // Set right before the key, because open() left another selection. The caret at 1 tells the
    // outcomes apart: Find gives 0-2, Find Next 2-4, and neither leaves it alone.
    select(1, 0);
    QTest::keyClick(target, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    expectSelection(expectedStart, expectedLength);
    QCOMPARE(!watch.isNull() && form->isVisible(), stillShown);
    QVERIFY(m_fakes->prompter.calls.isEmpty());
    if (stillShown)
        QCOMPARE(form->txtSearch()->text(), QStringLiteral("aa"));
}

void TestSearchForm::accessKeyNoEnabledButtonTakesTypesNothing_data()
{
    QTest::addColumn<bool>("findEnabled");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("keyText");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("expectedText");

    const int alt = Qt::AltModifier;
    // The search text is "ab" in these rows, so an expected "ab" means that the key typed nothing.
    QTest::newRow("Alt+F, Find disabled") << false << int(Qt::Key_F) << "f" << alt << "ab";
    QTest::newRow("Alt+Shift+F, Find disabled")
        << false << int(Qt::Key_F) << "F" << (alt | int(Qt::ShiftModifier)) << "ab";
    QTest::newRow("Alt+X, no such button") << true << int(Qt::Key_X) << "x" << alt << "ab";
    QTest::newRow("Alt+3, no such button") << true << int(Qt::Key_3) << "3" << alt << "ab";
    // Ctrl+Alt is AltGr on some keyboards: the character it makes is typed.
    QTest::newRow("Ctrl+Alt+Q types its character")
        << false << int(Qt::Key_At) << "@" << (alt | int(Qt::ControlModifier)) << "ab@";
    QTest::newRow("a plain letter is typed")
        << false << int(Qt::Key_F) << "f" << int(Qt::NoModifier) << "abf";
}

// An access key that no enabled button answers does nothing: the box takes no character.
void TestSearchForm::accessKeyNoEnabledButtonTakesTypesNothing()
{
    QFETCH(bool, findEnabled);
    QFETCH(int, key);
    QFETCH(QString, keyText);
    QFETCH(int, modifiers);
    QFETCH(QString, expectedText);

    SearchForm *form = open(QStringLiteral("ab ab"), 0, findEnabled ? 2 : 0);
    form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form));
    form->txtSearch()->setText(QStringLiteral("ab"));
    // In "ab ab" the caret at 4 is a place that no search for "ab" would leave: Find would select
    // 0-2, and Find Next, finding nothing from 5 on, would go to 0. An unchanged caret therefore
    // proves that no command ran.
    select(4, 0);
    // The event's text is passed separately from the key code, so the box is offered the very
    // character a keyboard would deliver, such as "@" together with Ctrl and Alt.
    QTest::sendKeyEvent(QTest::Click, form->txtSearch(), Qt::Key(key), keyText,
                        Qt::KeyboardModifiers(modifiers));
    QCOMPARE(form->txtSearch()->text(), expectedText);
    expectSelection(4, 0);
    QVERIFY(form->isVisible());
    QVERIFY(m_fakes->prompter.calls.isEmpty());
}

void TestSearchForm::f3InTheMainWindow_data()
{
    QTest::addColumn<bool>("loaded"); // the Find window
    QTest::addColumn<QString>("searched");
    QTest::addColumn<int>("expectedStart");
    QTest::addColumn<int>("expectedLength");

    // "one two one", the caret at 0 before F3.
    QTest::newRow("Find Next with the window's text") << true << "one" << 8 << 3;
    QTest::newRow("empty text: the window comes up") << true << "" << 0 << 0;
    QTest::newRow("no window: it comes up") << false << "" << 0 << 0;
}

// F3 in the main window runs Find Next with the Find window's text, or brings up the window.
void TestSearchForm::f3InTheMainWindow()
{
    QFETCH(bool, loaded);
    QFETCH(QString, searched);
    QFETCH(int, expectedStart);
    QFETCH(int, expectedLength);

    m_editor->txtEdit().loadText(QStringLiteral("one two one"));
    // Without this step no Find window exists when F3 is pressed, and the key itself has to create
    // it.
    if (loaded) {
        SearchForm *form = open(QStringLiteral("one two one"));
        form->txtSearch()->setText(searched);
    }
    // Opening the Find window may have made it the active one. The editor is activated and its
    // text focused again so that F3 arrives as it would from a user working there.
    m_editor->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_editor.get()));
    m_editor->txtEdit().setFocus();
    // Find Next begins one past the selection start, so from 0 the "one" at 0 is passed over and
    // the one at 8 is selected.
    select(0, 0);
    QTest::keyClick(m_editor->txtEdit().widget(), Qt::Key_F3);
    expectSelection(expectedStart, expectedLength);
    SearchForm *form = m_editor->searchWindows().searchForm();
    QVERIFY(form);
    QVERIFY(form->isVisible());
    QCOMPARE(form->txtSearch()->text(), searched);
    // The key must not alter the document, whether it searches or only brings up the window.
    QCOMPARE(m_editor->txtEdit().text(), QStringLiteral("one two one"));
    QVERIFY(m_fakes->prompter.calls.isEmpty());
}

void TestSearchForm::loadWithoutSelection()
{
    SearchForm *form = open(QStringLiteral("abc abc"));
    QCOMPARE(form->txtSearch()->text(), QString());
    QVERIFY(!form->cmdFind()->isEnabled());
    // Typing into the box does not enable Find either; only a selection present at load does. Find
    // Next has no such condition.
    QTest::keyClicks(form->txtSearch(), QStringLiteral("abc"));
    QVERIFY(!form->cmdFind()->isEnabled());
    // Find Next works with whatever was typed.
    select(0, 0);
    form->cmdFindNext()->click();
    expectSelection(4, 3);
}

// The selection 9-13 is "word", which becomes the search text. Clearing the box afterwards leaves
// Find enabled, since that state does not follow the box.
void TestSearchForm::loadWithSelection()
{
    SearchForm *form = open(QStringLiteral("find the word here"), 9, 4);
    QCOMPARE(form->txtSearch()->text(), QStringLiteral("word"));
    QVERIFY(form->cmdFind()->isEnabled());
    form->txtSearch()->clear();
    QVERIFY(form->cmdFind()->isEnabled());
}

// 'aa' in 'aaaa': Find takes 1-2, Find Next 2-3, 3-4, then the caret goes to the start, and
// from there the next Find Next starts at position 2.
void TestSearchForm::accessKeysActAtOnce_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("fromStart");
    QTest::addColumn<int>("expectedStart");
    QTest::addColumn<int>("expectedLength");
    QTest::addColumn<bool>("stillShown");
    // The starting carets keep the commands apart in "aaaa". From 3, Find Next would find nothing
    // and go to 0 with no selection, so 0-2 can come from Find only. From 1, Find Next gives 2-4.
    QTest::newRow("Alt+F finds from the start") << int(Qt::Key_F) << 3 << 0 << 2 << true;
    QTest::newRow("Alt+N finds the next") << int(Qt::Key_N) << 1 << 2 << 2 << true;
    QTest::newRow("Alt+C closes") << int(Qt::Key_C) << 1 << 1 << 0 << false;
}

// The command has run when the key has been handled, before any timer could fire.
void TestSearchForm::accessKeysActAtOnce()
{
    QFETCH(int, key);
    QFETCH(int, fromStart);
    QFETCH(int, expectedStart);
    QFETCH(int, expectedLength);
    QFETCH(bool, stillShown);
    SearchForm *form = open(QStringLiteral("aaaa"), 0, 2);
    QPointer<SearchForm> watch(form);
    form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form));
    select(fromStart, 0);
    // The checks follow with no event loop in between. QPushButton's own answer to an access key
    // is an animated click, which is completed by a timer and would come too late here.
    QTest::keyClick(form->txtSearch(), Qt::Key(key), Qt::AltModifier);
    expectSelection(expectedStart, expectedLength);
    QCOMPARE(!watch.isNull() && form->isVisible(), stillShown);
    QVERIFY(m_fakes->prompter.calls.isEmpty());
}

void TestSearchForm::findsAPastedLineBreak_data()
{
    QTest::addColumn<QString>("searched");
    QTest::newRow("CRLF") << QStringLiteral("b\r\nc");
    QTest::newRow("CR") << QStringLiteral("b\rc");
    QTest::newRow("LF") << QStringLiteral("b\nc");
}

// The document's line breaks are line feeds, whatever the searched text was pasted from.
void TestSearchForm::findsAPastedLineBreak()
{
    QFETCH(QString, searched);
    // Selecting one character is enough to have Find enabled at load; click() on a disabled button
    // does nothing.
    SearchForm *form = open(QStringLiteral("ab\ncd ab\ncd"), 0, 1);
    form->txtSearch()->setText(searched);
    form->cmdFind()->click();
    // A CRLF in the search text counts as one line feed: "b\r\nc" has four characters, but the
    // match is "b\nc" at 1 with a length of 3. The second one starts at 7.
    expectSelection(1, 3);
    form->cmdFindNext()->click();
    expectSelection(7, 3);
    QVERIFY(m_fakes->prompter.calls.isEmpty());
}

void TestSearchForm::longSearchKeepsTheWindowAlive_data()
{
    QTest::addColumn<bool>("next");
    QTest::addColumn<QString>("expected");
    QTest::newRow("Find") << false << QStringLiteral("one x two needle three");
    QTest::newRow("Find Next") << true << QStringLiteral("one needle two x three");
}

// A search that takes a while (of a document of gigabytes; here every search, held up on its
// thread) goes on with the window alive and says so; a key given meanwhile waits, and then
// types over the match found, as it would after a search that took no time.
void TestSearchForm::longSearchKeepsTheWindowAlive()
{
    QFETCH(bool, next);
    QFETCH(QString, expected);
    SearchForm *form = open(QStringLiteral("one needle two needle three"), 4, 6);
    std::mutex mutex;
    std::condition_variable changed;
    bool reached = false;
    bool released = false;
    // With the threshold at 0 even this short text counts as a long search, so the progress label
    // can be tested without a huge document.
    LongSearch::setQuietUnits(0);
    // Runs on the search's thread and blocks there until release() is called. The predicate covers
    // spurious wake-ups and a release that came before the wait, and since released stays true, a
    // later search is not held.
    LongSearch::setBeforeSearch([&] {
        std::unique_lock lock(mutex);
        reached = true;
        changed.notify_all();
        changed.wait(lock, [&] { return released; });
    });
    const auto release = [&] {
        const std::lock_guard lock(mutex);
        released = true;
        changed.notify_all();
    };
    bool progressShown = false;
    bool keyGiven = false;
    QTimer meanwhile;
    // Runs on the test's own thread while click() below has not yet returned, so it fires only if
    // the waiting search keeps handling events. It does nothing until the search has reached the
    // hook or once it was released.
    connect(&meanwhile, &QTimer::timeout, this, [&] {
        {
            // The lock ends with this block. release() takes the same mutex, which is not
            // recursive, so holding it any longer would deadlock.
            const std::lock_guard lock(mutex);
            if (!reached || released)
                return;
        }
        QWidget *text = m_editor->txtEdit().widget();
        // The key is sent once, on the first tick with the search held. Later ticks only look for
        // the progress label and let the search go on when it is there.
        if (!keyGiven) {
            QTest::keyClick(text, Qt::Key_X);
            keyGiven = true;
        }
        if (text->findChild<QLabel *>(QStringLiteral("searchProgress"))) {
            progressShown = true;
            release();
        }
    });
    meanwhile.start(10);
    // Never held for ever, should the window not be alive.
    QTimer::singleShot(10000, this, release);
    if (next)
        form->cmdFindNext()->click();
    else
        form->cmdFind()->click();
    // Both settings are static and the hook refers to local variables, so they are put back before
    // the first check: a failing QVERIFY returns at once and would leave them to later tests.
    LongSearch::setBeforeSearch({});
    LongSearch::setQuietUnits(LongSearch::DefaultQuietUnits);
    QVERIFY(keyGiven);
    QVERIFY(progressShown);
    // The key follows the search: before it is handed on, the match is selected.
    QCOMPARE(m_editor->txtEdit().text(), QStringLiteral("one needle two needle three"));
    // Opened with "needle" at 4 selected, Find takes that one again from the start, while Find
    // Next begins at 5 and reaches the one at 15.
    expectSelection(next ? 15 : 4, 6);
    // The waiting key is delivered only when events are handled again, hence the retrying compare.
    // It replaces the selected match with "x".
    QTRY_COMPARE(m_editor->txtEdit().text(), expected);
    QVERIFY(!m_editor->txtEdit().widget()->findChild<QLabel *>(QStringLiteral("searchProgress")));
}

void TestSearchForm::findSteps()
{
    SearchForm *form = open(QStringLiteral("aaaa"), 0, 2);
    // Find ignores the caret: from 3 it still selects the first match at 0.
    select(3, 0);
    form->cmdFind()->click();
    expectSelection(0, 2);
    // The focus may reach the text only after further events, so this waits for it.
    QTRY_VERIFY(m_editor->txtEdit().widget()->hasFocus());
    form->cmdFindNext()->click();
    // Each step begins one past the last selection start, so overlapping matches count: 0, 1, 2.
    // From 3 there is none and the caret goes to 0. The next step begins at 1, which leaves out
    // the match at 0.
    expectSelection(1, 2);
    form->cmdFindNext()->click();
    expectSelection(2, 2);
    form->cmdFindNext()->click();
    expectSelection(0, 0);
    form->cmdFindNext()->click();
    expectSelection(1, 2);
    QVERIFY(m_fakes->prompter.calls.isEmpty());
}

void TestSearchForm::findIsCaseSensitive()
{
    SearchForm *form = open(QStringLiteral("Text and text"), 0, 4);
    form->txtSearch()->setText(QStringLiteral("text"));
    form->cmdFind()->click();
    // The "Text" at 0 differs in case and is passed over. "TEXT" occurs nowhere, so Find Next ends
    // with the caret at 0.
    expectSelection(9, 4);
    form->txtSearch()->setText(QStringLiteral("TEXT"));
    form->cmdFindNext()->click();
    expectSelection(0, 0);
}

// A failed Find shows one message and leaves the selection as it was, whereas a failed Find Next
// shows none and moves the caret to the start.
void TestSearchForm::findNotFoundKeepsSelection()
{
    SearchForm *form = open(QStringLiteral("some text here"), 5, 4);
    form->txtSearch()->setText(QStringLiteral("Text"));
    form->cmdFind()->click();
    QCOMPARE(m_fakes->prompter.calls.size(), 1);
    QCOMPARE(m_fakes->prompter.calls[0].text, QStringLiteral("String not found."));
    QCOMPARE(m_fakes->prompter.calls[0].code, 0);
    QCOMPARE(m_fakes->prompter.calls[0].title, QString());
    expectSelection(5, 4);
}

void TestSearchForm::findNextNotFoundGoesToStart()
{
    SearchForm *form = open(QStringLiteral("abc abc"), 4, 3);
    // The only match after the first is the one already selected at 4; the search begins at 5 and
    // finds nothing.
    form->cmdFindNext()->click();
    expectSelection(0, 0);
    QVERIFY(m_fakes->prompter.calls.isEmpty());
    QTRY_VERIFY(m_editor->txtEdit().widget()->hasFocus());
}

// Selection starts and occurrences past 32,767 are like any other.
void TestSearchForm::findNextFarInTheText()
{
    const QString text = QStringLiteral("needle") + QString(40000, QLatin1Char('x')) +
                         QStringLiteral("needle") + QString(30000, QLatin1Char('y')) +
                         QStringLiteral("needle");
    SearchForm *form = open(text, 0, 6);
    form->cmdFindNext()->click();
    // 6 + 40,000 puts the second match at 40,006, and 40,006 + 6 + 30,000 the third at 70,012. The
    // latter is also past 65,535, so a 16-bit position, signed or not, would fail.
    expectSelection(40006, 6);
    form->cmdFindNext()->click();
    expectSelection(70012, 6);
    form->cmdFindNext()->click();
    expectSelection(0, 0);
    select(39000, 0);
    form->cmdFind()->click();
    expectSelection(0, 6);
}

// A document made of several pieces: an occurrence across the join is found like any other.
void TestSearchForm::findAcrossPieces()
{
    SearchForm *form = open(QString());
    // The content is swapped while the form is open, so the form has to search the document as it
    // is now. The pieces join at 7 and 18, inside the matches at 4 and 15.
    m_editor->txtEdit().loadContent(
        Text::concatenated({Text(u"one nee"), Text(u"dle two nee"), Text(u"dle")}));
    select(0, 0);
    form->txtSearch()->setText(QStringLiteral("needle"));
    form->cmdFindNext()->click();
    expectSelection(4, 6);
    form->cmdFindNext()->click();
    expectSelection(15, 6);
    form->cmdFindNext()->click();
    expectSelection(0, 0);
}

void TestSearchForm::showingAgainKeepsState()
{
    SearchForm *form = open(QStringLiteral("abc"));
    form->txtSearch()->setText(QStringLiteral("typed"));
    select(0, 3); // a selection now would enable Find if Load ran again
    m_editor->mnuToolsItemClick(0);
    // The same object has to come back. A newly loaded form would hold "abc" from the selection
    // and have Find enabled.
    QCOMPARE(m_editor->searchWindows().searchForm(), form);
    QCOMPARE(form->txtSearch()->text(), QStringLiteral("typed"));
    QVERIFY(!form->cmdFind()->isEnabled());
    QVERIFY(form->isVisible());
}

void TestSearchForm::cancelUnloads()
{
    SearchForm *form = open(QStringLiteral("abc"));
    QPointer<SearchForm> watch(form);
    form->txtSearch()->setText(QStringLiteral("typed"));
    form->cmdCancel()->click();
    // A form deleted on close goes away only when events are handled again, so this waits. After
    // that searchForm() must give null and not the old pointer.
    QTRY_VERIFY(watch.isNull());
    QCOMPARE(m_editor->searchWindows().searchForm(), nullptr);
    // Loaded again: Load runs again with the selection of now.
    SearchForm *again = open(QStringLiteral("abc"), 1, 2);
    QCOMPARE(again->txtSearch()->text(), QStringLiteral("bc"));
    QVERIFY(again->cmdFind()->isEnabled());
}

void TestSearchForm::closingTheWindowGivesALongSearchUp_data()
{
    QTest::addColumn<bool>("next");
    QTest::newRow("Find") << false;
    QTest::newRow("Find Next") << true;
}

// The close box during a long search ends the program at once: the search is given up, and
// nothing it would have found is selected or said.
void TestSearchForm::closingTheWindowGivesALongSearchUp()
{
    QFETCH(bool, next);
    // The only match starts at 4,194,305, after 4,194,304 letters and a space. It is far from the
    // selection 0-6 set on opening, so a match selected by mistake would show.
    const QString text = QString(4 << 20, u'a') + QStringLiteral(" needle");
    SearchForm *form = open(text, 0, 6);
    form->txtSearch()->setText(QStringLiteral("needle"));
    std::mutex mutex;
    std::condition_variable changed;
    bool reached = false;
    bool released = false;
    LongSearch::setQuietUnits(0);
    LongSearch::setBeforeSearch([&] {
        std::unique_lock lock(mutex);
        reached = true;
        changed.notify_all();
        changed.wait(lock, [&] { return released; });
    });
    const auto release = [&] {
        const std::lock_guard lock(mutex);
        released = true;
        changed.notify_all();
    };
    bool closed = false;
    QTimer meanwhile;
    // Closes the editor while the search thread is still held and releases it only afterwards, so
    // close() has to return without waiting for the search to end. Once released is set, later
    // ticks do nothing.
    connect(&meanwhile, &QTimer::timeout, this, [&] {
        {
            const std::lock_guard lock(mutex);
            if (!reached || released)
                return;
        }
        closed = m_editor->close();
        release();
    });
    meanwhile.start(10);
    QTimer::singleShot(10000, this, release);
    if (next)
        form->cmdFindNextClick();
    else
        form->cmdFindClick();
    // Put back before the checks, as a failing one returns at once and the hook refers to
    // variables of this function.
    LongSearch::setBeforeSearch({});
    LongSearch::setQuietUnits(LongSearch::DefaultQuietUnits);
    QVERIFY(closed);
    QVERIFY(!m_editor->isVisible());
    QCOMPARE(m_fakes->prompter.calls.size(), 0);
    // The closed editor still belongs to m_editor, so its text can be read: the selection is the
    // one from opening, not the match.
    expectSelection(0, 6);
}

// The class with Q_OBJECT is defined in a .cpp, so the moc output has to be included here, after
// the definition.
QTEST_MAIN(TestSearchForm)
#include "tst_searchform.moc"
