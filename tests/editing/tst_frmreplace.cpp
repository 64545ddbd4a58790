// SPDX-License-Identifier: GPL-3.0-or-later
#include "editing/designedlayout.h"
#include "editing/frmreplace.h"
#include "editing/searchwindows.h"
#include "engine/text.h"
#include "platform/prompter.h"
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
#include <QtTest>

// Exercises the Replace window inside a real editor built on fake services. A test usually calls
// open(), which loads a text and opens the window through the Tools menu, then fills the two
// boxes, presses Replace and compares the editor's text, its undo history and the messages caught
// by the fake prompter. Limits on size, memory and history are set after open(), since they belong
// to the form and text area at hand. Closing the window destroys it, so tests that close it watch
// it through a QPointer.
class TestFrmReplace : public QObject {
    Q_OBJECT
private Q_SLOTS:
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
    void replace_data();
    void replace();
    void replaceKeepsWindowAndFocusesEditor();
    void undoAfterReplace();
    void showingAgainKeepsState();
    void cancelUnloads();
    void accessKeysActAtOnce_data();
    void accessKeysActAtOnce();
    void replaceAcrossPieces();
    void tooLargeLeavesTheText_data();
    void tooLargeLeavesTheText();
    void tooLargeByTheProgramsLimit();
    void successiveReplacesAllSucceed_data();
    void successiveReplacesAllSucceed();
    void notEnoughMemoryLeavesTextAndUndo();
    void waitCursorWhileReplacing_data();
    void waitCursorWhileReplacing();

private:
    frmReplace *open(const QString &text);
    void replaceIn(frmReplace *form, const QString &from, const QString &to);

    std::unique_ptr<FakeServices> m_fakes;
    std::unique_ptr<frmEditor> m_editor;
};

void TestFrmReplace::init()
{
    m_fakes = std::make_unique<FakeServices>();
    m_editor = std::make_unique<frmEditor>(m_fakes->services());
    // The Replace window is a child of the editor, and some tests check which of the two is
    // active, so the editor has to be on screen.
    m_editor->show();
}

void TestFrmReplace::cleanup()
{
    m_editor.reset();
    m_fakes.reset();
}

// Loads the text first, then opens the window as a user would, through item 1 of the Tools menu.
// The form returned is not the caller's to delete, and the pointer dangles once the window has
// closed and been destroyed. A second call also reloads the document, so a test that must keep its
// text clicks the menu item itself.
frmReplace *TestFrmReplace::open(const QString &text)
{
    m_editor->txtEdit().loadText(text);
    m_editor->mnuToolsItemClick(1);
    return m_editor->searchWindows().replaceForm();
}

// Types into the boxes key by key, so the keyboard path is covered too. Each box is cleared first,
// because typing would otherwise add to what an earlier call left there.
void TestFrmReplace::replaceIn(frmReplace *form, const QString &from, const QString &to)
{
    form->FromText()->clear();
    QTest::keyClicks(form->FromText(), from);
    form->ToText()->clear();
    QTest::keyClicks(form->ToText(), to);
    form->CmdSubstitute()->click();
}

void TestFrmReplace::window()
{
    frmReplace *form = open(QString());
    QVERIFY(form);
    QVERIFY(form->isVisible());
    QCOMPARE(form->objectName(), QStringLiteral("frmReplace"));
    QCOMPARE(form->windowTitle(), QStringLiteral("Replace"));
    // The editor is the parent and so owns the form, yet the form must remain a window of its own,
    // as the next check shows.
    QCOMPARE(form->parentWidget(), m_editor.get());
    QVERIFY(form->isWindow());
    // Closing therefore also destroys the form and the words in its boxes; cancelUnloads() relies
    // on it.
    QVERIFY(form->testAttribute(Qt::WA_DeleteOnClose));
    const Qt::WindowFlags flags = form->windowFlags();
    QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
    QVERIFY(flags.testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
    // A twip is 1/1440 inch: at 96 dots per inch that is 15 to a pixel, so the client area is 390
    // by 124 pixels.
    const QSize client(Twips::toPixelsX(5850), Twips::toPixelsY(1860));
    // Equal minimum and maximum sizes keep the user from resizing the window.
    QCOMPARE(form->minimumSize(), client);
    QCOMPARE(form->maximumSize(), client);
    QCOMPARE(form->size(), client);
    QCOMPARE(form->pos(), QPoint(Twips::toPixelsX(2280), Twips::toPixelsY(2100)));
}

void TestFrmReplace::controls_data()
{
    // Name and index together pick out a control: both labels are called "Label1" and differ in
    // their index, while 0 marks a control that stands alone.
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QRect>("twips"); // width 0: sized to its caption

    QTest::newRow("Label1(1)") << "Label1" << 1 << "Word to Replace" << QRect(120, 240, 0, 0);
    // A text box shows no caption, so for these rows the column holds its accessible name, the
    // words of the label beside it.
    QTest::newRow("FromText") << "FromText" << 0 << "Word to Replace"
                              << QRect(1560, 240, 3615, 285);
    QTest::newRow("Label1(2)") << "Label1" << 2 << "With" << QRect(960, 720, 0, 0);
    QTest::newRow("ToText") << "ToText" << 0 << "With" << QRect(1560, 720, 3615, 285);
    QTest::newRow("CmdSubstitute")
        << "CmdSubstitute" << 0 << "&Replace" << QRect(840, 1320, 1695, 375);
    QTest::newRow("cmdCancel") << "cmdCancel" << 0 << "&Cancel" << QRect(3120, 1320, 1695, 375);
}

// Designed place and size; a control may only be larger where this machine's fonts need it.
void TestFrmReplace::controls()
{
    QFETCH(QString, name);
    QFETCH(int, index);
    QFETCH(QString, caption);
    QFETCH(QRect, twips);

    frmReplace *form = open(QString());
    QWidget *control = nullptr;
    // Searching by name alone would find both labels; the "index" property decides between them.
    for (QWidget *w : form->findChildren<QWidget *>(name)) {
        if (index == 0 || w->property("index").toInt() == index)
            control = w;
    }
    QVERIFY(control);
    // The accessor has to return the very widget found by name and index.
    if (index != 0)
        QCOMPARE(form->Label1(index), control);
    const QRect designed = Twips::toPixels(twips.x(), twips.y(), twips.width(), twips.height());
    // The position must match exactly, while the size is only a lower bound. For labels the
    // designed width and height are 0, so the next two checks always hold and the size hint is
    // compared instead.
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
        // The "&" only marks the access key, so a screen reader is given "Replace", not
        // "&Replace".
        QCOMPARE(button->accessibleName(), QString(caption).remove(QLatin1Char('&')));
    } else {
        QCOMPARE(control->accessibleName(), caption);
        QCOMPARE(qobject_cast<QLineEdit *>(control)->text(), QString());
        QVERIFY(control->height() >= control->minimumSizeHint().height());
    }
    // A control that grew for its font must still lie wholly inside the window.
    QVERIFY(form->rect().contains(control->geometry()));
}

void TestFrmReplace::captionsFit()
{
    frmReplace *form = open(QString());
    for (QPushButton *button : {form->CmdSubstitute(), form->cmdCancel()})
        QVERIFY2(button->width() >= DesignedLayout::captionWidth(button),
                 qPrintable(button->objectName()));
    // The labels end before the boxes they name.
    QVERIFY(form->Label1(1)->geometry().right() < form->FromText()->x());
    QVERIFY(form->Label1(2)->geometry().right() < form->ToText()->x());
}

void TestFrmReplace::tabOrderAndFocus()
{
    frmReplace *form = open(QString());
    // focusWidget() names the child that has or would get the focus, so the window need not be
    // active here.
    QCOMPARE(form->focusWidget(), form->FromText());
    // Each control must follow the one before it directly, with no other widget between them in
    // the chain.
    QCOMPARE(form->FromText()->nextInFocusChain(), form->ToText());
    QCOMPARE(form->ToText()->nextInFocusChain(), form->CmdSubstitute());
    QCOMPARE(form->CmdSubstitute()->nextInFocusChain(), form->cmdCancel());
}

void TestFrmReplace::enterAndEscape_data()
{
    QTest::addColumn<QString>("focus");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("expectedText");
    QTest::addColumn<bool>("stillShown");

    QTest::newRow("Enter in the first box replaces")
        << "FromText" << int(Qt::Key_Return) << "dog and dog" << true;
    QTest::newRow("Enter in the second box replaces")
        << "ToText" << int(Qt::Key_Return) << "dog and dog" << true;
    QTest::newRow("keypad Enter replaces")
        << "ToText" << int(Qt::Key_Enter) << "dog and dog" << true;
    // The focused button takes Enter ahead of the default one, so the text stays as it was.
    QTest::newRow("Enter on Cancel closes")
        << "cmdCancel" << int(Qt::Key_Return) << "cat and cat" << false;
    QTest::newRow("Esc closes") << "ToText" << int(Qt::Key_Escape) << "cat and cat" << false;
    QTest::newRow("Alt+W, no such button, types nothing")
        << "ToText" << int(Qt::Key_W) << "cat and cat" << true;
}

// Enter presses Replace (or the focused button), drawn as the default; Esc closes as Cancel
// does; an access key that no button answers types nothing.
void TestFrmReplace::enterAndEscape()
{
    QFETCH(QString, focus);
    QFETCH(int, key);
    QFETCH(QString, expectedText);
    QFETCH(bool, stillShown);

    frmReplace *form = open(QStringLiteral("cat and cat"));
    // Some rows close the window, which destroys it; the QPointer turns null then, while the plain
    // pointer would dangle.
    QPointer<frmReplace> watch(form);
    QVERIFY(form->CmdSubstitute()->isDefault());
    QVERIFY(!form->cmdCancel()->isDefault());
    form->activateWindow();
    // The focus set further down only takes effect in an active window, so the test waits for it
    // before sending keys.
    QVERIFY(QTest::qWaitForWindowActive(form));
    QTest::keyClicks(form->FromText(), QStringLiteral("cat"));
    QTest::keyClicks(form->ToText(), QStringLiteral("dog"));
    auto *target = form->findChild<QWidget *>(focus);
    target->setFocus();
    // Alt goes with W and the keypad flag with Key_Enter; Return and Esc are sent bare.
    const Qt::KeyboardModifiers modifiers = key == Qt::Key_W       ? Qt::AltModifier
                                            : key == Qt::Key_Enter ? Qt::KeypadModifier
                                                                   : Qt::NoModifier;
    QTest::keyClick(target, Qt::Key(key), modifiers);
    QCOMPARE(m_editor->txtEdit().text(), expectedText);
    // The null test comes first so that a destroyed form is never asked. Hidden but not yet
    // destroyed also counts as closed.
    QCOMPARE(!watch.isNull() && form->isVisible(), stillShown);
    // The boxes can only be read while the form exists. For Alt+W this is the real check: the
    // second box must still say "dog", not "dogw".
    if (stillShown) {
        QCOMPARE(form->FromText()->text(), QStringLiteral("cat"));
        QCOMPARE(form->ToText()->text(), QStringLiteral("dog"));
    }
    QVERIFY(m_fakes->prompter.calls.isEmpty());
}

void TestFrmReplace::replace_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<QString>("expected");

    QTest::newRow("words") << "cat catalog"
                           << "cat"
                           << "dog"
                           << "dog dogalog";
    // Matches that arise from a replacement are replaced as well: "aab" becomes "ab", which
    // becomes "b". A single pass would stop at "ab".
    QTest::newRow("cascade") << "aab"
                             << "ab"
                             << "b"
                             << "b";
    QTest::newRow("not found") << "some text"
                               << "xyz"
                               << "q"
                               << "some text";
    QTest::newRow("case-sensitive") << "cat"
                                    << "Cat"
                                    << "dog"
                                    << "cat";
    // An empty search text matches nothing, and the document stays as it is.
    QTest::newRow("empty search text") << "abc"
                                       << ""
                                       << "x"
                                       << "abc";
    QTest::newRow("lines kept") << "cat\ncat\n"
                                << "cat"
                                << "dog"
                                << "dog\ndog\n";
    // The padding puts the matches at 40,000 and 80,003, both beyond the range of a signed 16-bit
    // position.
    const QString pad(40000, QLatin1Char('x'));
    QTest::newRow("far past 32,767") << pad + "cat" + pad + "cat"
                                     << "cat"
                                     << "dog" << pad + "dog" + pad + "dog";
    // Here the inserted text is not searched again, since each "aa" would offer new matches
    // without end.
    QTest::newRow("replacement contains the text") << "a-a"
                                                   << "a"
                                                   << "aa"
                                                   << "aa-aa";
    // The document separates lines with a single line feed, so a CR LF pair in the box has to
    // match one such break.
    QTest::newRow("pasted CRLF in the searched text") << "a\nb a\nb"
                                                      << "a\r\nb"
                                                      << "c"
                                                      << "c c";
    QTest::newRow("pasted CR in the searched text") << "a\nb"
                                                    << "a\rb"
                                                    << "c"
                                                    << "c";
}

void TestFrmReplace::replace()
{
    QFETCH(QString, text);
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(QString, expected);

    frmReplace *form = open(text);
    // setText() puts in the row's strings whole, line breaks included, where replaceIn() would
    // type them.
    form->FromText()->setText(from);
    form->ToText()->setText(to);
    form->CmdSubstitute()->click();
    QCOMPARE(m_editor->txtEdit().text(), expected);
}

void TestFrmReplace::replaceKeepsWindowAndFocusesEditor()
{
    frmReplace *form = open(QStringLiteral("cat catalog"));
    replaceIn(form, QStringLiteral("cat"), QStringLiteral("dog"));
    QCOMPARE(m_editor->txtEdit().text(), QStringLiteral("dog dogalog"));
    // The same form as before: Replace neither closes the window nor builds another.
    QCOMPARE(m_editor->searchWindows().replaceForm(), form);
    QVERIFY(form->isVisible());
    QCOMPARE(form->FromText()->text(), QStringLiteral("cat"));
    // Activation goes through the window system and may arrive late, so these two checks keep
    // trying for a while.
    QTRY_COMPARE(QApplication::activeWindow(), m_editor.get());
    QTRY_VERIFY(m_editor->txtEdit().widget()->hasFocus());
}

// The replacement is one step that Undo takes back, after which the earlier edits remain.
void TestFrmReplace::undoAfterReplace()
{
    frmReplace *form = open(QStringLiteral("cat catalog"));
    m_editor->txtEdit().setSelStart(0);
    // The selection is empty, so this inserts "a " at the start and gives the history a step older
    // than the Replace.
    m_editor->txtEdit().setSelText(QStringLiteral("a "));
    replaceIn(form, QStringLiteral("cat"), QStringLiteral("dog"));
    QCOMPARE(m_editor->txtEdit().text(), QStringLiteral("a dog dogalog"));
    QVERIFY(m_editor->txtEdit().isModified());
    // One Undo brings back both occurrences of "cat" and leaves the inserted "a " in place.
    m_editor->txtEdit().undo();
    QCOMPARE(m_editor->txtEdit().text(), QStringLiteral("a cat catalog"));
    m_editor->txtEdit().undo();
    QCOMPARE(m_editor->txtEdit().text(), QStringLiteral("cat catalog"));
}

void TestFrmReplace::showingAgainKeepsState()
{
    frmReplace *form = open(QStringLiteral("abc"));
    form->FromText()->setText(QStringLiteral("b"));
    form->ToText()->setText(QStringLiteral("x"));
    form->showMinimized();
    // Clicks the menu item rather than calling open(), so that only the window is affected; a
    // minimized one has to be restored, not replaced.
    m_editor->mnuToolsItemClick(1);
    QCOMPARE(m_editor->searchWindows().replaceForm(), form);
    QCOMPARE(form->FromText()->text(), QStringLiteral("b"));
    QCOMPARE(form->ToText()->text(), QStringLiteral("x"));
    QVERIFY(!form->isMinimized());
    QVERIFY(form->isVisible());
}

void TestFrmReplace::cancelUnloads()
{
    frmReplace *form = open(QStringLiteral("abc"));
    QPointer<frmReplace> watch(form);
    // Gives the box some content, so that an empty box after reopening proves the form is new.
    form->FromText()->setText(QStringLiteral("b"));
    form->cmdCancel()->click();
    // The form may be destroyed only when the event loop next runs, hence the wait.
    QTRY_VERIFY(watch.isNull());
    QCOMPARE(m_editor->searchWindows().replaceForm(), nullptr);
    frmReplace *again = open(QStringLiteral("abc"));
    QVERIFY(again);
    // The contents are compared, not the addresses, because a new form could be allocated where
    // the old one was.
    QCOMPARE(again->FromText()->text(), QString());
    QCOMPARE(again->ToText()->text(), QString());
}

void TestFrmReplace::accessKeysActAtOnce_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("expectedText");
    QTest::addColumn<bool>("stillShown");
    QTest::newRow("Alt+R replaces") << int(Qt::Key_R) << QStringLiteral("a dog dog") << true;
    QTest::newRow("Alt+C closes") << int(Qt::Key_C) << QStringLiteral("a cat cat") << false;
}

// The command has run when the key has been handled, before any timer could fire.
void TestFrmReplace::accessKeysActAtOnce()
{
    QFETCH(int, key);
    QFETCH(QString, expectedText);
    QFETCH(bool, stillShown);
    frmReplace *form = open(QStringLiteral("a cat cat"));
    QPointer<frmReplace> watch(form);
    form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form));
    form->FromText()->setText(QStringLiteral("cat"));
    form->ToText()->setText(QStringLiteral("dog"));
    // The key goes to a text box, not to the button: the access key has to work wherever the focus
    // is.
    QTest::keyClick(form->ToText(), Qt::Key(key), Qt::AltModifier);
    // Checked at once, with no waiting and no event loop in between, so a command put off to a
    // timer would fail here.
    QCOMPARE(m_editor->txtEdit().text(), expectedText);
    QCOMPARE(!watch.isNull() && form->isVisible(), stillShown);
}

void TestFrmReplace::replaceAcrossPieces()
{
    frmReplace *form = open(QString());
    // Both matches lie across a joint, "a c|at c|at", so a search that looked at one piece at a
    // time would find neither. The text is loaded after open(), which takes only a plain string.
    m_editor->txtEdit().loadContent(Text::concatenated({Text(u"a c"), Text(u"at c"), Text(u"at")}));
    replaceIn(form, QStringLiteral("cat"), QStringLiteral("dog"));
    QCOMPARE(m_editor->txtEdit().text(), QStringLiteral("a dog dog"));
    m_editor->txtEdit().undo();
    QCOMPARE(m_editor->txtEdit().text(), QStringLiteral("a cat cat"));
}

void TestFrmReplace::tooLargeLeavesTheText_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<bool>("editedBefore");

    // Six "a" become 72 units; with three "b" and two spaces that makes 77, past the limit of 40.
    QTest::newRow("every character, unmodified") << "a"
                                                 << "bbbbbbbbbbbb" << false;
    QTest::newRow("every character, modified") << "a"
                                               << "bbbbbbbbbbbb" << true;
    // Replacing each "ab" once gives 3 × 11 + 2 = 35 units, which would fit. The leading "a" then
    // stands before a "b" again, and only these new matches pass the limit, so growth has to be
    // checked as the rewrite goes on.
    QTest::newRow("growing rewrite") << "ab"
                                     << "bbbbbbbbba" << false;
    QTest::newRow("replacement contains the text") << "a"
                                                   << "aaaaaaaaaa" << false;
}

// A result past the limit is refused with a message, the document untouched: same text, same
// modified flag, nothing added to Undo.
void TestFrmReplace::tooLargeLeavesTheText()
{
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(bool, editedBefore);

    frmReplace *form = open(QStringLiteral("aab aab aab"));
    // An edit beforehand sets the modified flag and leaves one step in the history, so the checks
    // below can tell whether a refused Replace disturbs either.
    if (editedBefore) {
        m_editor->txtEdit().setSelStart(0);
        m_editor->txtEdit().setSelText(QStringLiteral("a"));
    }
    // Read after the edit, because that is the state a refusal must preserve.
    const QString before = m_editor->txtEdit().text();
    form->setSizeLimit(40);
    replaceIn(form, from, to);
    QCOMPARE(m_fakes->prompter.calls.size(), 1);
    QCOMPARE(m_fakes->prompter.calls[0].text,
             QStringLiteral("The replacement would make the document too large; nothing was "
                            "replaced."));
    QCOMPARE(m_fakes->prompter.calls[0].code, int(MsgBox::Exclamation));
    QCOMPARE(m_fakes->prompter.calls[0].title, QString());
    QCOMPARE(m_editor->txtEdit().text(), before);
    QCOMPARE(m_editor->txtEdit().isModified(), editedBefore);
    QVERIFY(form->isVisible());
    if (editedBefore) {
        // This has to take back the inserted "a"; a step left by the refused Replace would be
        // undone in its place.
        m_editor->txtEdit().undo();
        QCOMPARE(m_editor->txtEdit().text(), QStringLiteral("aab aab aab"));
    }
    // A replacement that fits goes through as before.
    replaceIn(form, QStringLiteral("aab"), QStringLiteral("x"));
    QCOMPARE(m_fakes->prompter.calls.size(), 1);
    // Both kinds of row arrive here with "aab aab aab", the edited one through the Undo above, so
    // one expected text serves them all.
    QCOMPARE(m_editor->txtEdit().text(), QStringLiteral("x x x"));
}

// The program's own limit, that of the largest file it opens: half a million lines of "a",
// each "a" replaced by 4,400 characters, is refused, not a crash.
void TestFrmReplace::tooLargeByTheProgramsLimit()
{
    QString lines;
    for (int i = 0; i < 500000; ++i)
        lines += QStringLiteral("a\n");
    // No call to setSizeLimit() follows, so the form's own limit is the one tested.
    frmReplace *form = open(lines);
    form->FromText()->setText(QStringLiteral("a"));
    // 500,000 lines of 4,401 units make 2,200,500,000, more than a signed 32-bit integer can hold,
    // so the size has to be reckoned in a wider type.
    form->ToText()->setText(QString(4400, QLatin1Char('z')));
    form->CmdSubstitute()->click();
    QCOMPARE(m_fakes->prompter.calls.size(), 1);
    QCOMPARE(m_fakes->prompter.calls[0].code, int(MsgBox::Exclamation));
    QVERIFY(m_editor->txtEdit().content().contentEquals(lines));
    QVERIFY(!m_editor->txtEdit().isModified());
}

void TestFrmReplace::successiveReplacesAllSucceed_data()
{
    QTest::addColumn<qint64>("historyBudget");
    QTest::addColumn<qint64>("memoryLimit");
    QTest::addColumn<int>("kept");
    // 200,000 units, every one replaced: each step keeps 400 kB of the text before it, and each
    // Replace builds 400 kB.
    const qint64 ample = qint64(1) << 30;
    // All 14 steps of 400,000 bytes take 5.6 million, well inside 1 GiB.
    QTest::newRow("room for every step") << ample << ample << 14;
    // 1 MiB is 1,048,576 bytes: two steps take 800,000, and a third would bring them to 1,200,000.
    QTest::newRow("the history's budget drops the oldest") << (qint64(1) << 20) << ample << 2;
    // One step alone exceeds the 100,000 bytes, but the newest is kept all the same, so the last
    // Replace can be undone.
    QTest::newRow("a step larger than the budget is kept") << qint64(100000) << ample << 1;
    // The history holds more than the Replace may add beside it: it gives way, the Replace is
    // not refused. Four steps fit beside a Replace, and the new one is kept as well.
    QTest::newRow("the history gives way to the Replace") << ample << (qint64(2) << 20) << 5;
}

// Replace after Replace on the whole document: none is refused, whatever the history holds,
// and Undo goes back through the steps kept, the newest first, the oldest forgotten.
void TestFrmReplace::successiveReplacesAllSucceed()
{
    QFETCH(qint64, historyBudget);
    QFETCH(qint64, memoryLimit);
    QFETCH(int, kept);
    constexpr int replaces = 14;
    constexpr qsizetype units = 200000;
    frmReplace *form = open(QString(units, u'a'));
    m_editor->txtEdit().setHistoryBudget(historyBudget);
    // In the last row this is 2 MiB, or 2,097,152 bytes. Less the 400,000 that a Replace builds,
    // 1,697,152 remain, enough for four older steps of 400,000; with the new one that makes 5.
    form->setMemoryLimit(memoryLimit);
    // Entry 0 is the loaded text and entry i the text after the i-th Replace.
    QList<QString> versions{m_editor->txtEdit().text()};
    for (int i = 1; i <= replaces; ++i) {
        // Each round moves the whole text on by one letter, "a" to "b" first and "n" to "o" last,
        // so no two versions are alike.
        form->FromText()->setText(QString(QChar(u'a' + i - 1)));
        form->ToText()->setText(QString(QChar(u'a' + i)));
        form->CmdSubstitute()->click();
        // Older steps are dropped without a message to the user.
        QCOMPARE(m_fakes->prompter.calls.size(), 0);
        versions << QString(units, QChar(u'a' + i));
        QCOMPARE(m_editor->txtEdit().text(), versions.last());
    }
    for (int i = 1; i <= kept; ++i) {
        m_editor->txtEdit().undo();
        // With two steps kept, the text goes back to version 13 and then to version 12.
        QCOMPARE(m_editor->txtEdit().text(), versions.at(replaces - i));
    }
    // No further step: the oldest were forgotten.
    m_editor->txtEdit().undo();
    QCOMPARE(m_editor->txtEdit().text(), versions.at(replaces - kept));
    // Only when all 14 steps were kept does Undo reach the loaded text and clear the flag;
    // otherwise that text is out of reach and the document still counts as modified.
    QCOMPARE(m_editor->txtEdit().isModified(), kept < replaces);
}

// A Replace whose result alone needs more than the memory allowed is refused as that, not as a
// document too large, before any of it is built, and the undo history is kept whole.
void TestFrmReplace::notEnoughMemoryLeavesTextAndUndo()
{
    frmReplace *form = open(QStringLiteral("cat ") + QString(200000, u'a'));
    m_editor->txtEdit().setSelStart(0);
    // Puts a step into the history that must survive the refusal.
    m_editor->txtEdit().setSelText(QStringLiteral("x"));
    const QString before = m_editor->txtEdit().text();
    // The result takes about 400,000 bytes at two bytes a unit, four times what is allowed here.
    form->setMemoryLimit(100000);
    replaceIn(form, QStringLiteral("a"), QStringLiteral("b"));
    QCOMPARE(m_fakes->prompter.calls.size(), 1);
    QCOMPARE(m_fakes->prompter.calls[0].text,
             QStringLiteral("There is not enough memory for this replacement; nothing was "
                            "replaced."));
    QCOMPARE(m_fakes->prompter.calls[0].code, int(MsgBox::Exclamation));
    QCOMPARE(m_editor->txtEdit().text(), before);
    // Taking back the "x" shows that the history was not given up to make room for a Replace that
    // could not fit anyway.
    m_editor->txtEdit().undo();
    QCOMPARE(m_editor->txtEdit().text(), QStringLiteral("cat ") + QString(200000, u'a'));
    // One that fits goes through.
    replaceIn(form, QStringLiteral("cat"), QStringLiteral("dog"));
    QCOMPARE(m_fakes->prompter.calls.size(), 1);
    // The limit is still in force and the document is larger than it, yet changing three units
    // succeeds: what counts is the text to be built, not the length of the document.
    QVERIFY(m_editor->txtEdit().text().startsWith(QStringLiteral("dog ")));
}

void TestFrmReplace::waitCursorWhileReplacing_data()
{
    QTest::addColumn<qsizetype>("units");
    QTest::addColumn<bool>("waiting");
    QTest::newRow("a short document") << qsizetype(1000) << false;
    // The row uses the form's own threshold, so it follows if that value changes; with "cat" in
    // front the text is three units longer.
    QTest::newRow("a long one") << frmReplace::WaitCursorUnits << true;
}

// The wait cursor shows while a long Replace keeps the program busy, and goes with it.
void TestFrmReplace::waitCursorWhileReplacing()
{
    QFETCH(qsizetype, units);
    QFETCH(bool, waiting);
    frmReplace *form = open(QStringLiteral("cat") + QString(units, u'.'));
    bool seen = false;
    Qt::CursorShape shape = Qt::ArrowCursor;
    // The cursor can only be seen from inside the Replace, so the test looks at it when the text
    // area reports the change. The document was loaded before this, so that signal comes from the
    // Replace.
    connect(&m_editor->txtEdit(), &TextArea::contentsChanged, this, [&] {
        seen = true;
        if (const QCursor *cursor = QApplication::overrideCursor())
            shape = cursor->shape();
    });
    replaceIn(form, QStringLiteral("cat"), QStringLiteral("dog"));
    // Without this the short row would pass even if the signal never came, as the shape starts out
    // as an arrow.
    QVERIFY(seen);
    QCOMPARE(shape, waiting ? Qt::WaitCursor : Qt::ArrowCursor);
    // A null pointer means that no override is left, so the wait cursor was taken off again.
    QCOMPARE(QApplication::overrideCursor(), nullptr);
}

QTEST_MAIN(TestFrmReplace)
#include "tst_frmreplace.moc"
