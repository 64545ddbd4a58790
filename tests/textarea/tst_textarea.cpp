// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/textview.h"
#include "platform/qtclipboard.h"
#include "support/testenvironment.h"
#include "textarea/textarea.h"

#include <QAbstractScrollArea>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QMimeData>
#include <QScrollBar>
#include <QSignalSpy>
#include <QUrl>
#include <QtTest>

// Exercises a text box through its own calls and, where input matters, through key, drag and drop
// events delivered to the view inside it. A new window and text box are made before each data row
// and deleted after it, so no row sees the text, undo steps or selection of another. Tests that
// type, drop or measure characters give the window a size or show it first, since positions on
// screen depend on that. Results are read back as text, selection and modified state, and through
// spies on the box's signals. Positions count UTF-16 units, with a line break as one.
class TestTextArea : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { prepareTestEnvironment(); }
    void init()
    {
        m_window = std::make_unique<QWidget>();
        m_text = new TextArea(m_window.get(), m_clipboard);
    }
    // Deletes the text box along with the window, its parent. m_text then points at nothing until
    // init() runs again.
    void cleanup() { m_window.reset(); }

    void selection_data();
    void selection();
    void selTextReplacesOrInserts_data();
    void selTextReplacesOrInserts();
    void textKeepsEveryCharacter_data();
    void textKeepsEveryCharacter();
    void setTextIsOneUndoStep();
    void setTextRewritesOnlyWhatDiffers_data();
    void setTextRewritesOnlyWhatDiffers();
    void loadTextHasNoUndoAndIsUnmodified();
    void altBackspaceUndoes();
    void everyLineBreakIsALineFeed_data();
    void everyLineBreakIsALineFeed();
    void everyPasteReplacesTheSelection_data();
    void everyPasteReplacesTheSelection();
    void dropInsertsWhereItFalls_data();
    void dropInsertsWhereItFalls();
    void droppedFilesAreForOpening_data();
    void droppedFilesAreForOpening();
    void fontFlagsApplyToTheWholeBox();
    void selectionIsScrolledIntoView_data();
    void selectionIsScrolledIntoView();
    void everyChangeIsReported_data();
    void everyChangeIsReported();
    void wholeReplaceIsOneStepBothWays();
    void theSameTextAgainIsNoChange_data();
    void theSameTextAgainIsNoChange();
    void whatInputNeedsOfTheText_data();
    void whatInputNeedsOfTheText();

private:
    // Declared before the window so that it is destroyed after it: members go in reverse order,
    // and the text box was built with this clipboard.
    QtClipboard m_clipboard;
    std::unique_ptr<QWidget> m_window;
    // Not owned through this pointer; the window given as parent deletes it.
    TextArea *m_text = nullptr;
};

void TestTextArea::selection_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("expectedStart");
    QTest::addColumn<int>("expectedLength");
    QTest::addColumn<QString>("selected");

    QTest::newRow("middle") << "hello world" << 6 << 5 << 6 << 5 << "world";
    QTest::newRow("caret only") << "hello" << 2 << 0 << 2 << 0 << "";
    // A start of 10 in three characters becomes 3, the position after the last one.
    QTest::newRow("start beyond end clamps") << "abc" << 10 << 0 << 3 << 0 << "";
    // Two characters follow position 1, so 99 becomes 2.
    QTest::newRow("length beyond end clamps") << "abc" << 1 << 99 << 1 << 2 << "bc";
    // The start is clamped to 0 first and the length counted from there, so one character is
    // selected rather than none.
    QTest::newRow("negative start clamps") << "abc" << -4 << 1 << 0 << 1 << "a";
    QTest::newRow("across a line break") << "ab\ncd" << 1 << 3 << 1 << 3 << "b\nc";
    // The emoji lies beyond U+FFFF and takes two units, so selecting it whole needs a length of 2
    // and z stands at position 3.
    QTest::newRow("surrogate pair counts two") << QString::fromUtf8("a\xF0\x9F\x98\x80z") << 1 << 2
                                               << 1 << 2 << QString::fromUtf8("\xF0\x9F\x98\x80");
}

void TestTextArea::selection()
{
    QFETCH(QString, text);
    QFETCH(int, start);
    QFETCH(int, length);
    m_text->loadText(text);
    // The start is set before the length, since the length is measured and clamped from it.
    m_text->setSelStart(start);
    m_text->setSelLength(length);
    QFETCH(int, expectedStart);
    QFETCH(int, expectedLength);
    QCOMPARE(m_text->selStart(), qsizetype(expectedStart));
    QCOMPARE(m_text->selLength(), qsizetype(expectedLength));
    QTEST(m_text->selText(), "selected");
}

void TestTextArea::selTextReplacesOrInserts_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("length");
    QTest::addColumn<QString>("insert");
    QTest::addColumn<QString>("expected");
    // Where the caret ends: the start plus the length of the insert. Inserting "XY" at 3 gives 5,
    // and the four characters added at 6 give 10.
    QTest::addColumn<int>("caret");

    QTest::newRow("insert at caret") << 3 << 0 << "XY"
                                     << "abcXYdef" << 5;
    QTest::newRow("replace selection") << 1 << 4 << "-"
                                       << "a-f" << 2;
    QTest::newRow("delete selection") << 0 << 6 << ""
                                      << "" << 0;
    QTest::newRow("insert lines") << 6 << 0 << "\n1\n2"
                                  << "abcdef\n1\n2" << 10;
}

void TestTextArea::selTextReplacesOrInserts()
{
    QFETCH(int, start);
    QFETCH(int, length);
    QFETCH(QString, insert);
    m_text->loadText(QStringLiteral("abcdef"));
    m_text->setSelStart(start);
    m_text->setSelLength(length);
    m_text->setSelText(insert);
    QTEST(m_text->text(), "expected");
    QFETCH(int, caret);
    QCOMPARE(m_text->selStart(), qsizetype(caret));
    // The inserted text is not left selected, so a second setSelText() would add to it rather than
    // replace it.
    QCOMPARE(m_text->selLength(), 0);
    QVERIFY(m_text->isModified());
}

void TestTextArea::textKeepsEveryCharacter_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << QString();
    QTest::newRow("lines") << QStringLiteral("one\ntwo\n\nfour\n");
    // This row and the next hold characters that QTextDocument::toPlainText() turns into a plain
    // space and a line feed. Here they must come back as they went in.
    QTest::newRow("non-breaking space") << QStringLiteral("a\u00A0b");
    QTest::newRow("line separator") << QStringLiteral("a\u2028b");
    QTest::newRow("every latin-1 character") << [] {
        QString s;
        for (int c = 1; c < 256; ++c) {
            // Carriage return is left out, so the row claims nothing about it. The remaining codes
            // from 1 to 255 must survive, control characters included.
            if (c != '\r')
                s += QChar(c);
        }
        return s;
    }();
    // The NUL is put in by arg(). A QString carries its length, so the text is three characters
    // long and does not end at the NUL.
    QTest::newRow("nul") << QString(QStringLiteral("a%1b")).arg(QChar(0));
}

void TestTextArea::textKeepsEveryCharacter()
{
    QFETCH(QString, text);
    m_text->loadText(text);
    QCOMPARE(m_text->text(), text);
    // Setting the same text over itself must lose nothing either.
    m_text->setText(text);
    QCOMPARE(m_text->text(), text);
}

void TestTextArea::setTextIsOneUndoStep()
{
    m_text->loadText(QStringLiteral("first"));
    m_text->setSelStart(5);
    m_text->setSelText(QStringLiteral(" edit"));
    m_text->setText(QStringLiteral("replaced\nwhole"));
    QCOMPARE(m_text->selStart(), 0);
    // One undo takes back the whole replacement. If it were kept as a removal and an insertion,
    // this would stop at a text that is neither the old nor the new one.
    m_text->undo();
    QCOMPARE(m_text->text(), QStringLiteral("first edit"));
    m_text->undo();
    QCOMPARE(m_text->text(), QStringLiteral("first"));
}

void TestTextArea::setTextRewritesOnlyWhatDiffers_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");
    QTest::newRow("same text") << "same\ntext"
                               << "same\ntext";
    QTest::newRow("middle word") << "one cat two"
                                 << "one dog two";
    // Several rows have a shared start and a shared end that overlap. "aaa" and "aa" agree on two
    // characters from either side, but the shorter text has just two, so counting both would cover
    // four. What the start has used must not be counted again for the end.
    QTest::newRow("shorter, repeated letters") << "aaa"
                                               << "aa";
    QTest::newRow("longer, repeated letters") << "aa"
                                              << "aaaa";
    QTest::newRow("from empty") << ""
                                << "x\ny";
    QTest::newRow("to empty") << "x\ny"
                              << "";
    QTest::newRow("line break removed") << "ab\ncd"
                                        << "abcd";
    QTest::newRow("line break added") << "abcd"
                                      << "ab\ncd";
    // The new text "ab" is both the start and the end of the old one, so the stretch to remove is
    // three characters, not one found by counting "ab" twice.
    QTest::newRow("overlapping ends") << "abcab"
                                      << "ab";
    QTest::newRow("everything differs") << "abc"
                                        << "xyz";
}

void TestTextArea::setTextRewritesOnlyWhatDiffers()
{
    QFETCH(QString, before);
    QFETCH(QString, after);
    // A third text lies below the two set here, so an undo that goes back too far gives "start"
    // and is told apart from `before`.
    m_text->loadText(QStringLiteral("start"));
    m_text->setText(before);
    m_text->setText(after);
    QCOMPARE(m_text->text(), after);
    QCOMPARE(m_text->selStart(), 0);
    QCOMPARE(m_text->selLength(), 0);
    // Equal texts are left out: they bring no change of their own, so an undo need not lead back
    // to `before`.
    if (before != after) {
        m_text->undo();
        QCOMPARE(m_text->text(), before);
    }
}

void TestTextArea::loadTextHasNoUndoAndIsUnmodified()
{
    m_text->setSelText(QStringLiteral("typed"));
    QVERIFY(m_text->isModified());
    m_text->loadText(QStringLiteral("loaded"));
    QVERIFY(!m_text->isModified());
    // The typed text came before the load. If its undo step had survived, this undo would alter
    // the loaded document.
    m_text->undo();
    QCOMPARE(m_text->text(), QStringLiteral("loaded"));
    QCOMPARE(m_text->selStart(), 0);
}

void TestTextArea::altBackspaceUndoes()
{
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    m_text->setFocus();
    // Keys go to the view returned by widget(), which is what takes the focus and the input.
    QTest::keyClicks(m_text->widget(), QStringLiteral("abc"));
    QCOMPARE(m_text->text(), QStringLiteral("abc"));
    QTest::keyClick(m_text->widget(), Qt::Key_Backspace, Qt::AltModifier);
    // One undo removes the three letters together, so consecutive typing counts as one step.
    QCOMPARE(m_text->text(), QString());
}

void TestTextArea::everyLineBreakIsALineFeed_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<int>("selectFrom");
    QTest::addColumn<QString>("expected");

    const Qt::KeyboardModifiers none;
    QTest::newRow("Return") << int(Qt::Key_Return) << none << 1 << "a\nb";
    // In Qt's own text edits Shift+Return inserts U+2028 instead of a new line. Here it has to
    // give the same line feed as Return, or saved text would contain a character that other
    // programs do not take for a line end.
    QTest::newRow("Shift+Return") << int(Qt::Key_Return) << Qt::KeyboardModifiers(Qt::ShiftModifier)
                                  << 1 << "a\nb";
    QTest::newRow("Shift+keypad Enter")
        << int(Qt::Key_Enter) << (Qt::ShiftModifier | Qt::KeypadModifier) << 1 << "a\nb";
    QTest::newRow("Shift+Return over a selection")
        << int(Qt::Key_Return) << Qt::KeyboardModifiers(Qt::ShiftModifier) << 0 << "\nb";
}

void TestTextArea::everyLineBreakIsALineFeed()
{
    QFETCH(int, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(int, selectFrom);
    QFETCH(QString, expected);

    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    m_text->setFocus();
    m_text->loadText(QStringLiteral("ab"));
    m_text->setSelStart(selectFrom);
    // From 1 the length is 0, a caret between the two letters. From 0 the length is 1, and the
    // break replaces the selected "a".
    m_text->setSelLength(1 - selectFrom);
    QTest::keyClick(m_text->widget(), Qt::Key(key), modifiers);
    QCOMPARE(m_text->text(), expected);
    // Read both ways, so that a conversion made by text() cannot hide a separator still held in
    // the content.
    QCOMPARE(m_text->content().toString(), expected);
    // The caret stands just after the new break: position 2 in "a\nb", position 1 in "\nb".
    QCOMPARE(m_text->selStart(), 1 + selectFrom);
}

void TestTextArea::everyPasteReplacesTheSelection_data()
{
    QTest::addColumn<QString>("way");
    QTest::addColumn<QString>("clipboard");
    QTest::addColumn<QString>("expected");

    // A middle click pastes the primary selection at the pointer, which only a real display has:
    // the view's primary-selection test and the real-binary paste test cover it.
    // With no text on the clipboard the keys change nothing, as in every text box.
    for (const char *way : {"Ctrl+V", "Shift+Insert"}) {
        QTest::addRow("%s, text", way) << way << "there"
                                       << "hello there";
        QTest::addRow("%s, emptied clipboard", way) << way << ""
                                                    << "hello world";
    }
}

void TestTextArea::everyPasteReplacesTheSelection()
{
    QFETCH(QString, way);
    QFETCH(QString, clipboard);
    QFETCH(QString, expected);

    m_window->resize(300, 200);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    m_text->setFocus();
    m_text->loadText(QStringLiteral("hello world"));
    m_text->setSelStart(6);
    m_text->setSelLength(5);
    // Cleared rather than set to an empty string, so that the clipboard offers no text at all.
    if (clipboard.isEmpty())
        QGuiApplication::clipboard()->clear();
    else
        QGuiApplication::clipboard()->setText(clipboard);

    if (way == QLatin1String("Ctrl+V")) {
        QTest::keyClick(m_text->widget(), Qt::Key_V, Qt::ControlModifier);
    } else {
        QTest::keyClick(m_text->widget(), Qt::Key_Insert, Qt::ShiftModifier);
    }
    QCOMPARE(m_text->text(), expected);
    // A paste leaves a bare caret. With nothing to paste, "world" must stay selected as well as
    // unchanged.
    QCOMPARE(m_text->selLength(), clipboard.isEmpty() ? 5 : 0);
}

void TestTextArea::dropInsertsWhereItFalls_data()
{
    QTest::addColumn<QString>("dropped");
    QTest::addColumn<bool>("hasText");
    QTest::addColumn<QString>("expected");

    QTest::newRow("text") << "big " << true << "hello big world";
    QTest::newRow("empty text") << "" << true << "hello world";
    // The data carries a binary format alone, so the view has to turn it down instead of inserting
    // an empty or garbled text.
    QTest::newRow("no text at all") << "" << false << "hello world";
}

void TestTextArea::dropInsertsWhereItFalls()
{
    QFETCH(QString, dropped);
    QFETCH(bool, hasText);
    QFETCH(QString, expected);

    m_window->resize(300, 200);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    m_text->loadText(QStringLiteral("hello world"));
    auto *edit = qobject_cast<TextView *>(m_text->widget());
    QVERIFY(edit);
    // The rectangle of character 6 is in the view's coordinates, while drag events carry the
    // viewport's, hence the mapping. The small offset puts the point inside the left part of the
    // "w", so the drop falls before it.
    const QPoint point =
        edit->viewport()->mapFrom(edit, edit->accessCharacterRect(6).topLeft() + QPoint(1, 2));

    QMimeData data;
    if (hasText)
        data.setText(dropped);
    else
        data.setData(QStringLiteral("application/octet-stream"), QByteArray("\x01\x02"));
    // Outside a real drag the application does not route a drag; its events are handed to the
    // view's viewport as the application would.
    QDragEnterEvent enter(point, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    // The enter event goes first, as in a real drag, where a drop arrives only after the target
    // has been entered. Both events hold just a pointer to the data, so the data must outlive
    // them.
    QCoreApplication::sendEvent(edit->viewport(), &enter);
    QDropEvent drop(point, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(edit->viewport(), &drop);
    QCOMPARE(m_text->text(), expected);
}

void TestTextArea::droppedFilesAreForOpening_data()
{
    QTest::addColumn<QStringList>("urls");
    QTest::addColumn<QString>("plain");  // text/plain beside them, "" for none
    QTest::addColumn<int>("offered");    // the drop actions the source allows
    QTest::addColumn<QString>("opened"); // the URL given for opening, "" for none
    QTest::addColumn<int>("action");     // the drop action taken when accepted
    QTest::addColumn<QString>("expected");

    const int copyOrMove = Qt::CopyAction | Qt::MoveAction;
    const QString untouched = QStringLiteral("hello world");
    QTest::newRow("one local file") << QStringList{"file:///tmp/notes.txt"} << "" << copyOrMove
                                    << "file:///tmp/notes.txt" << int(Qt::CopyAction) << untouched;
    // The text beside the URL is the file's path. It must not end up in the document when the file
    // is taken for opening.
    QTest::newRow("a file manager's, with its name as text too")
        << QStringList{"file:///tmp/notes.txt"} << "/tmp/notes.txt" << copyOrMove
        << "file:///tmp/notes.txt" << int(Qt::CopyAction) << untouched;
    QTest::newRow("several files: the first")
        << QStringList{"file:///tmp/a.txt", "file:///tmp/b.txt"} << "" << copyOrMove
        << "file:///tmp/a.txt" << int(Qt::CopyAction) << untouched;
    // Copying is preferred, but the source does not allow it here, so the link is accepted. Either
    // way the file stays where it is.
    QTest::newRow("a file offered only as a link")
        << QStringList{"file:///tmp/notes.txt"} << "" << int(Qt::LinkAction)
        << "file:///tmp/notes.txt" << int(Qt::LinkAction) << untouched;
    // After an accepted move the source may delete its file, so the drop is refused. An action of
    // 0 stands for refused at each stage, and no URL is handed on.
    QTest::newRow("a file offered only to move: refused, never deleted")
        << QStringList{"file:///tmp/notes.txt"} << "" << int(Qt::MoveAction) << "" << 0
        << untouched;
    QTest::newRow("a web address stays text")
        << QStringList{"https://example.org/"} << "https://example.org/" << copyOrMove << ""
        << int(Qt::CopyAction) << "hello https://example.org/world";
    // The first URL decides. A local file further down the list does not turn the drop into an
    // opening.
    QTest::newRow("a web address first stays text")
        << QStringList{"https://example.org/", "file:///tmp/a.txt"} << "https://example.org/"
        << copyOrMove << "" << int(Qt::CopyAction) << "hello https://example.org/world";
    QTest::newRow("text stays text") << QStringList{} << "dropped " << copyOrMove << ""
                                     << int(Qt::CopyAction) << "hello dropped world";
}

// A file dropped on the text is for opening: the text is left alone, and the file manager
// copies (never moves) it.
void TestTextArea::droppedFilesAreForOpening()
{
    QFETCH(QStringList, urls);
    QFETCH(QString, plain);
    QFETCH(int, offered);
    QFETCH(QString, opened);
    QFETCH(int, action);
    QFETCH(QString, expected);

    m_window->resize(300, 200);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    m_text->loadText(QStringLiteral("hello world"));
    auto *edit = qobject_cast<TextView *>(m_text->widget());
    const QPoint point =
        edit->viewport()->mapFrom(edit, edit->accessCharacterRect(6).topLeft() + QPoint(1, 2));
    QSignalSpy spy(m_text, &TextArea::fileDropped);

    QMimeData data;
    QList<QUrl> list;
    for (const QString &url : urls)
        list << QUrl(url);
    // An empty format is not set at all: setting an empty list or text could make the data claim a
    // format the row means to be absent.
    if (!list.isEmpty())
        data.setUrls(list);
    if (!plain.isEmpty())
        data.setText(plain);
    const auto actions = Qt::DropActions(offered);
    QDragEnterEvent enter(point, actions, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(edit->viewport(), &enter);
    // Enter, move and drop must agree. A drag source shows the user what the first two answer, and
    // a refusal there with an acceptance at the drop would be misleading.
    QCOMPARE(enter.isAccepted(), action != 0);
    QDragMoveEvent move(point, actions, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(edit->viewport(), &move);
    QCOMPARE(move.isAccepted(), action != 0);
    QDropEvent drop(point, actions, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(edit->viewport(), &drop);
    QCOMPARE(drop.isAccepted(), action != 0);
    // A refused event has no action worth comparing, so it is checked for accepted drops alone.
    if (action != 0)
        QCOMPARE(int(drop.dropAction()), action);

    QCOMPARE(m_text->text(), expected);
    // One signal at most for a drop, even when it carries several files.
    QCOMPARE(spy.size(), opened.isEmpty() ? 0 : 1);
    if (!opened.isEmpty())
        QCOMPARE(spy.at(0).at(0).toUrl(), QUrl(opened));
}

void TestTextArea::fontFlagsApplyToTheWholeBox()
{
    m_text->loadText(QStringLiteral("text"));
    m_text->setFontBold(true);
    m_text->setFontItalic(true);
    QVERIFY(m_text->fontBold());
    QVERIFY(m_text->fontItalic());
    QVERIFY(!m_text->fontUnderline());
    m_text->setFontName(QStringLiteral("Courier New"));
    QCOMPARE(m_text->fontName(), QStringLiteral("Courier New"));
    // Changing the family must leave the flags set before it in place.
    QVERIFY(m_text->fontBold());
    // No size was set in this test, so this is the size a new box starts with, and setting the
    // name must not disturb it.
    QCOMPARE(m_text->fontSize(), 9.0);
}

void TestTextArea::selectionIsScrolledIntoView_data()
{
    QTest::addColumn<QList<int>>("lines");
    QTest::newRow("far down") << QList<int>{1500};
    // The second selection lies above the part on show, so the view has to scroll upwards too.
    QTest::newRow("down, then back up") << QList<int>{1500, 10};
    // Lines are numbered from 0, so 1999 is the last one with text. The line feed at its end
    // leaves an empty line after it.
    QTest::newRow("the last line") << QList<int>{1999};
}

void TestTextArea::selectionIsScrolledIntoView()
{
    // Find relies on this: what it selects is shown.
    QFETCH(QList<int>, lines);
    m_window->resize(300, 200);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    // The view is sized directly, so that 2000 lines are sure not to fit and each selection really
    // requires scrolling.
    m_text->widget()->resize(300, 200);
    QString text;
    for (int i = 0; i < 2000; ++i)
        text += QStringLiteral("line %1\n").arg(i);
    m_text->loadText(text);
    auto *view = qobject_cast<TextView *>(m_text->widget());
    QVERIFY(view);
    for (int line : lines) {
        const qsizetype start = m_text->content().lineStart(line);
        m_text->setSelStart(start);
        m_text->setSelLength(4);
        // The viewport's rectangle within the view, in the same coordinates as the character
        // rectangles.
        const QRect shown = view->viewport()->geometry();
        QVERIFY(shown.contains(view->accessCharacterRect(start)));
        // The selection is the word "line", four characters long, so start + 3 is its last. Both
        // ends have to be in sight, not just the caret.
        QVERIFY(shown.contains(view->accessCharacterRect(start + 3)));
    }
}

void TestTextArea::everyChangeIsReported_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QList<qsizetype>>("reported");

    // On "one cat two", each operation's (position, removed, added).
    QTest::newRow("setText rewrites the stretch that differs")
        << "setText" << QList<qsizetype>{4, 3, 3};
    QTest::newRow("setContent replaces the whole") << "setContent" << QList<qsizetype>{0, 11, 5};
    QTest::newRow("setSelText") << "setSelText" << QList<qsizetype>{4, 3, 1};
    QTest::newRow("typing") << "type" << QList<qsizetype>{11, 0, 1};
    // The edit replaced three characters by one at position 4, so taking it back removes one and
    // adds three.
    QTest::newRow("undo reports the reverse") << "undo" << QList<qsizetype>{4, 1, 3};
    QTest::newRow("loading a document") << "load" << QList<qsizetype>{0, 11, 3};
}

void TestTextArea::everyChangeIsReported()
{
    QFETCH(QString, operation);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    m_text->loadText(QStringLiteral("one cat two"));
    // The edit to be undone is made before the spy exists, so that the spy counts the undo and not
    // the edit.
    if (operation == QLatin1String("undo")) {
        m_text->setSelStart(4);
        m_text->setSelLength(3);
        m_text->setSelText(QStringLiteral("a"));
    }
    QSignalSpy spy(m_text, &TextArea::contentsChanged);
    if (operation == QLatin1String("setText")) {
        m_text->setText(QStringLiteral("one dog two"));
    } else if (operation == QLatin1String("setContent")) {
        m_text->setContent(Text(QStringLiteral("fresh")));
    } else if (operation == QLatin1String("setSelText")) {
        m_text->setSelStart(4);
        m_text->setSelLength(3);
        m_text->setSelText(QStringLiteral("a"));
    } else if (operation == QLatin1String("type")) {
        m_text->setFocus();
        m_text->setSelStart(11);
        QTest::keyClicks(m_text->widget(), QStringLiteral("!"));
    } else if (operation == QLatin1String("undo")) {
        m_text->undo();
    } else {
        m_text->loadText(QStringLiteral("new"));
    }
    // One report for an operation, so a replacement does not arrive as a removal and then an
    // insertion. The selections made after the spy was set up must not be reported either.
    QCOMPARE(spy.size(), 1);
    QFETCH(QList<qsizetype>, reported);
    QCOMPARE(spy.at(0).at(0).value<qsizetype>(), reported.at(0));
    QCOMPARE(spy.at(0).at(1).value<qsizetype>(), reported.at(1));
    QCOMPARE(spy.at(0).at(2).value<qsizetype>(), reported.at(2));
}

void TestTextArea::wholeReplaceIsOneStepBothWays()
{
    m_text->loadText(QStringLiteral("before"));
    const Text replacement(QStringLiteral("after\nall"));
    m_text->setContent(replacement);
    QVERIFY(m_text->content().contentEquals(replacement));
    QCOMPARE(m_text->selStart(), 0);
    QVERIFY(m_text->isModified());
    m_text->undo();
    QCOMPARE(m_text->text(), QStringLiteral("before"));
    // Undoing back to the loaded text restores the unmodified state, and the redo below sets it
    // again: the flag follows the position in the undo history, not the mere fact that something
    // was done.
    QVERIFY(!m_text->isModified());
    m_text->redo();
    QCOMPARE(m_text->text(), QStringLiteral("after\nall"));
    QVERIFY(m_text->isModified());
}

void TestTextArea::theSameTextAgainIsNoChange_data()
{
    QTest::addColumn<bool>("shared");
    // The first row hands the box its own content back. The second builds a new Text from the same
    // characters, so the box has to compare characters and cannot rely on both being one value.
    QTest::newRow("the same value") << true;
    QTest::newRow("an equal value") << false;
}

void TestTextArea::theSameTextAgainIsNoChange()
{
    // What a Replace that found nothing sets: the document stays unmodified, with no step to
    // undo, and the caret goes to the start as after every whole replace.
    QFETCH(bool, shared);
    m_window->resize(300, 200);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    m_text->widget()->resize(300, 200);
    const QString text = QStringLiteral("one\ntwo\n").repeated(200);
    m_text->loadText(text);
    // The text has 8 * 200 = 1600 characters, so the caret goes to 1598, in the last line with
    // text. That scrolls the view down, and without it the check for a top position of 0 further
    // on would prove nothing.
    m_text->setSelStart(text.size() - 2);
    auto *view = qobject_cast<TextView *>(m_text->widget());
    QVERIFY(view && view->topPosition() > 0);
    QSignalSpy changes(m_text, &TextArea::contentsChanged);
    m_text->setContent(shared ? m_text->content() : Text(text));
    QVERIFY(!m_text->isModified());
    QCOMPARE(changes.size(), 0);
    QCOMPARE(m_text->selStart(), 0);
    QCOMPARE(view->topPosition(), 0);
    // A probe of the undo history: the first undo takes back this insertion and must find the
    // unmodified state again. The second would reveal a step left by setContent(), and has to
    // change nothing.
    m_text->setSelText(QStringLiteral("!"));
    m_text->undo();
    QVERIFY(!m_text->isModified());
    m_text->undo();
    QCOMPARE(m_text->text(), text);
    QVERIFY(!m_text->isModified());
}

// Makes the type usable as a column of test data. It has to stand before the first addColumn and
// QFETCH that name it.
Q_DECLARE_METATYPE(TextArea::Reach)

void TestTextArea::whatInputNeedsOfTheText_data()
{
    using R = TextArea::Reach;
    QTest::addColumn<QString>("event");
    QTest::addColumn<TextArea::Reach>("reach");
    QTest::newRow("wheel") << "wheel" << R::View;
    QTest::newRow("pointer moved, no button") << "hover" << R::View;
    QTest::newRow("press on the scroll bar") << "press-bar" << R::View;
    QTest::newRow("Down") << "key-down" << R::Caret;
    QTest::newRow("Shift+Down selects") << "key-shift-down" << R::Caret;
    QTest::newRow("Page Down") << "key-pagedown" << R::Caret;
    // Copying changes nothing and takes just the selection, so it does not need the whole text,
    // unlike the other keys that act on the text.
    QTest::newRow("Ctrl+C copies") << "key-copy" << R::Caret;
    QTest::newRow("left press outside the selection") << "press-left" << R::Caret;
    QTest::newRow("drag") << "drag" << R::Caret;
    QTest::newRow("typed letter") << "key-x" << R::Whole;
    QTest::newRow("Ctrl+End, the end of the text") << "key-ctrl-end" << R::Whole;
    QTest::newRow("Delete") << "key-delete" << R::Whole;
    // A press inside the selection may start a drag that moves the selected text, which is an
    // edit. The same press elsewhere merely places the caret.
    QTest::newRow("left press in the selection may drag it") << "press-in-selection" << R::Whole;
    QTest::newRow("middle press pastes") << "press-middle" << R::Whole;
    QTest::newRow("right press opens the menu of edits") << "press-right" << R::Whole;
    QTest::newRow("context menu") << "context-menu" << R::Whole;
}

// Scrolling needs nothing of the text, moving the caret and selecting only what there is around
// it, and the rest the whole text.
void TestTextArea::whatInputNeedsOfTheText()
{
    QFETCH(QString, event);
    QFETCH(TextArea::Reach, reach);
    m_window->resize(400, 300);
    // The window is not shown in this test, so the view gets its size by hand and the point used
    // below lies within its viewport.
    m_text->widget()->setGeometry(0, 0, 400, 300);
    // 100 lines of 12 characters, 1200 in all, which is far more than the view can show.
    m_text->setText(QStringLiteral("hello world\n").repeated(100));
    auto *view = static_cast<QAbstractScrollArea *>(m_text->widget());
    QWidget *viewport = view->viewport();
    const QPointF inside(6, 6); // on the first characters of the first line
    const auto key = [](Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
                        const QString &typed = QString()) {
        return std::make_unique<QKeyEvent>(QEvent::KeyPress, k, modifiers, typed);
    };
    // The mouse events share one point, so rows differ by event type, buttons, selection and
    // receiver alone.
    const auto mouse = [&](QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons buttons) {
        return std::make_unique<QMouseEvent>(type, inside, viewport->mapToGlobal(inside), button,
                                             buttons, Qt::NoModifier);
    };
    // Key events go to the view. Branches for pointer events redirect to the viewport or the
    // scroll bar, as Qt delivers them.
    QObject *receiver = view;
    std::unique_ptr<QEvent> made;
    if (event == QLatin1String("wheel")) {
        receiver = viewport;
        // An angle of -120 is one notch of an ordinary wheel, in eighths of a degree, and scrolls
        // down.
        made = std::make_unique<QWheelEvent>(inside, viewport->mapToGlobal(inside), QPoint(),
                                             QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                                             Qt::NoScrollPhase, false);
    } else if (event == QLatin1String("hover")) {
        receiver = viewport;
        made = mouse(QEvent::MouseMove, Qt::NoButton, Qt::NoButton);
    } else if (event == QLatin1String("press-bar")) {
        // The receiver makes the difference here: a press of the left button at the same point on
        // the viewport would concern the caret.
        receiver = view->verticalScrollBar();
        made = mouse(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton);
    } else if (event == QLatin1String("key-down")) {
        made = key(Qt::Key_Down);
    } else if (event == QLatin1String("key-shift-down")) {
        made = key(Qt::Key_Down, Qt::ShiftModifier);
    } else if (event == QLatin1String("key-pagedown")) {
        made = key(Qt::Key_PageDown);
    } else if (event == QLatin1String("key-copy")) {
        // The key event carries the control character a keyboard sends with Ctrl+C, so that the
        // answer shows it is taken as a copy and not as typed text.
        made = key(Qt::Key_C, Qt::ControlModifier, QStringLiteral("\x03"));
    } else if (event == QLatin1String("press-left")) {
        receiver = viewport;
        m_text->setSelStart(600);
        m_text->setSelLength(12);
        made = mouse(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton);
    } else if (event == QLatin1String("drag")) {
        receiver = viewport;
        // It differs from the hover event just in the button held down. In a move event the button
        // itself is NoButton, and the held ones are in the last argument.
        made = mouse(QEvent::MouseMove, Qt::NoButton, Qt::LeftButton);
    } else if (event == QLatin1String("key-x")) {
        made = key(Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
    } else if (event == QLatin1String("key-ctrl-end")) {
        made = key(Qt::Key_End, Qt::ControlModifier);
    } else if (event == QLatin1String("key-delete")) {
        made = key(Qt::Key_Delete);
    } else if (event == QLatin1String("press-in-selection")) {
        receiver = viewport;
        m_text->setSelStart(0);
        // Selects "hello world" on the first line, right under the pointer.
        m_text->setSelLength(11);
        made = mouse(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton);
    } else if (event == QLatin1String("press-middle")) {
        receiver = viewport;
        made = mouse(QEvent::MouseButtonPress, Qt::MiddleButton, Qt::MiddleButton);
    } else if (event == QLatin1String("press-right")) {
        receiver = viewport;
        made = mouse(QEvent::MouseButtonPress, Qt::RightButton, Qt::RightButton);
    } else {
        // Names not matched above end here, so a row with a new event needs a branch of its own or
        // it is silently tested as a context menu.
        receiver = viewport;
        made = std::make_unique<QContextMenuEvent>(QContextMenuEvent::Mouse, inside.toPoint(),
                                                   viewport->mapToGlobal(inside.toPoint()));
    }
    // The event is asked about and not sent, so nothing is typed, scrolled or opened, and the
    // answer depends on the receiver, the event and the present selection.
    QCOMPARE(m_text->reachOf(receiver, made.get()), reach);
}

QTEST_MAIN(TestTextArea)
#include "tst_textarea.moc"
