// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/textview.h"
#include "shell/frmeditor.h"
#include "support/fakeservices.h"
#include "support/testenvironment.h"
#include "textarea/textarea.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QtTest>

// Checks the main window as it stands after construction, and then how it closes and answers keys.
// For each test, init builds a new editor on fake services, so nothing carries over from one test
// to the next. The menu tests compare the editor's action arrays with the menus that hold them,
// while layout and text settings are read from the widgets themselves. Tests that need real window
// behaviour call show() themselves; the others look at a window that was never shown. Prompts are
// answered and recorded by the fake prompter.
class TestFrmEditor : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { prepareTestEnvironment(); }
    void init()
    {
        m_fakes = std::make_unique<FakeServices>();
        m_editor = std::make_unique<frmEditor>(m_fakes->services());
    }
    void cleanup()
    {
        // Destroyed before the fakes whose services it was given.
        m_editor.reset();
        m_fakes.reset();
    }

    void startsUntitledAndEmpty();
    void menuTree_data();
    void menuTree();
    void menuBarOrder();
    void historySeparatorHiddenAtStart();
    void submenusHangUnderTheirItems();
    void textAreaFillsClientArea_data();
    void textAreaFillsClientArea();
    void centredAtStart();
    void designedClientSize();
    void textAreaSettings();
    void closeTakesEveryWindow();
    void closeModesOtherThanZeroAndThreeDoNothing();
    void keysTheMenusDoNotShow_data();
    void keysTheMenusDoNotShow();
    void accessKeyNoMenuAnswersTypesNothing_data();
    void accessKeyNoMenuAnswersTypesNothing();

private:
    const QList<QAction *> &array(const QString &name) const;

    std::unique_ptr<FakeServices> m_fakes;
    std::unique_ptr<frmEditor> m_editor;
};

// Turns an array's name into the editor's own list. The rows carry names because QtTest builds
// them before init runs, when there is no editor to take actions from. A name not listed here
// gives mnuFileArray, so a misspelt row would be tested against the file history entries.
const QList<QAction *> &TestFrmEditor::array(const QString &name) const
{
    frmEditor &e = *m_editor;
    if (name == QLatin1String("mnuFileItem"))
        return e.mnuFileItem();
    if (name == QLatin1String("mnuEditItem"))
        return e.mnuEditItem();
    if (name == QLatin1String("mnuToolsItem"))
        return e.mnuToolsItem();
    if (name == QLatin1String("mnuEffectsItem"))
        return e.mnuEffectsItem();
    if (name == QLatin1String("mnuHelpItem"))
        return e.mnuHelpItem();
    if (name == QLatin1String("mnuTarvikItem"))
        return e.mnuTarvikItem();
    return e.mnuFileArray();
}

void TestFrmEditor::startsUntitledAndEmpty()
{
    QCOMPARE(m_editor->caption(), QStringLiteral("Tarvik Text Editor: Untitled"));
    QCOMPARE(m_editor->objectName(), QStringLiteral("frmEditor"));
    QCOMPARE(m_editor->txtEdit().text(), QString());
    QCOMPARE(m_editor->txtEdit().selStart(), 0);
    QCOMPARE(m_editor->txtEdit().selLength(), 0);
}

void TestFrmEditor::menuTree_data()
{
    QTest::addColumn<QString>("arrayName");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QKeySequence>("shortcut");

    const QKeySequence none;
    // Marks a row as a separator; menuTree then checks isSeparator() and does not compare the
    // text.
    const QString sep = QStringLiteral("-");
    struct Row {
        const char *array;
        int index;
        QString caption;
        QKeySequence shortcut;
    };
    const QList<Row> rows = {
        {"mnuFileItem", 0, "&New", QKeySequence(Qt::CTRL | Qt::Key_N)},
        {"mnuFileItem", 1, "&Open...", QKeySequence(Qt::CTRL | Qt::Key_O)},
        {"mnuFileItem", 2, "Save &As...", none},
        {"mnuFileItem", 3, sep, none},
        {"mnuFileItem", 4, "&Print ...", QKeySequence(Qt::CTRL | Qt::Key_P)},
        {"mnuFileItem", 5, sep, none},
        {"mnuFileItem", 6, "E&xit", none},
        {"mnuFileArray", 0, sep, none},
        {"mnuEditItem", 0, "&Undo", QKeySequence(Qt::CTRL | Qt::Key_Z)},
        {"mnuEditItem", 1, sep, none},
        {"mnuEditItem", 2, "Cu&t", QKeySequence(Qt::CTRL | Qt::Key_X)},
        {"mnuEditItem", 3, "C&opy", QKeySequence(Qt::CTRL | Qt::Key_C)},
        {"mnuEditItem", 4, "&Paste", QKeySequence(Qt::CTRL | Qt::Key_V)},
        {"mnuEditItem", 5, "De&lete", QKeySequence(Qt::Key_Delete)},
        {"mnuEditItem", 6, sep, none},
        {"mnuEditItem", 7, "Insert &Date/Time", QKeySequence(Qt::Key_F5)},
        {"mnuEditItem", 8, "Select &All", QKeySequence(Qt::CTRL | Qt::Key_A)},
        {"mnuEditItem", 9, sep, none},
        {"mnuEditItem", 10, "&Empty Clipboard", none},
        {"mnuToolsItem", 0, "&Find...", QKeySequence(Qt::CTRL | Qt::Key_F)},
        {"mnuToolsItem", 1, "&Replace...", QKeySequence(Qt::CTRL | Qt::Key_H)},
        {"mnuToolsItem", 2, sep, none},
        {"mnuToolsItem", 3, "View a &Webpage...", QKeySequence(Qt::CTRL | Qt::Key_W)},
        {"mnuToolsItem", 4, "&Effects", none},
        {"mnuToolsItem", 5, "Fo&nt", none},
        {"mnuEffectsItem", 0, "&Bold", none},
        {"mnuEffectsItem", 1, "&Italic", none},
        {"mnuEffectsItem", 2, "&Underline", none},
        {"mnuEffectsItem", 3, sep, none},
        {"mnuEffectsItem", 4, "&Normal", none},
        {"mnuHelpItem", 0, "&ReadMe", QKeySequence(Qt::Key_F1)},
        {"mnuHelpItem", 1, "&Email the Author", none},
        {"mnuHelpItem", 2, "Tarvik &Homepage", none},
        {"mnuHelpItem", 3, "The &Tarvik Network", none},
        {"mnuHelpItem", 4, sep, none},
        {"mnuHelpItem", 5, "&About Text Editor ...", none},
    };
    for (const Row &row : rows) {
        // Makes tags such as "mnuFileItem(0)", so a failure names the array and the index.
        QTest::addRow("%s(%d)", row.array, row.index)
            << QString::fromLatin1(row.array) << row.index << row.caption << row.shortcut;
    }
}

void TestFrmEditor::menuTree()
{
    QFETCH(QString, arrayName);
    QFETCH(int, index);
    QFETCH(QString, caption);
    QFETCH(QKeySequence, shortcut);

    const QList<QAction *> &items = array(arrayName);
    // Must come before the lookup, because indexing a QList past its end is undefined.
    QVERIFY(index < items.size());
    QAction *action = items[index];
    if (caption == QLatin1String("-")) {
        QVERIFY(action->isSeparator());
    } else {
        QVERIFY(!action->isSeparator());
        // The text is compared with its ampersand, so this fixes the access key as well as the
        // wording.
        QCOMPARE(action->text(), caption);
    }
    // Separators and items without a shortcut are checked too: theirs must be empty.
    QCOMPARE(action->shortcut(), shortcut);
}

void TestFrmEditor::menuBarOrder()
{
    QStringList titles;
    for (QAction *action : m_editor->menuBar()->actions())
        titles << action->text();
    QCOMPARE(titles, QStringList({"&File", "&Edit", "&Tools", "&Help"}));
    // menuTree looks up known indexes and would not notice an extra item at the end of an array;
    // these counts do.
    QCOMPARE(m_editor->mnuFileItem().size(), 7);
    QCOMPARE(m_editor->mnuEditItem().size(), 11);
    QCOMPARE(m_editor->mnuToolsItem().size(), 6);
    QCOMPARE(m_editor->mnuEffectsItem().size(), 5);
    QCOMPARE(m_editor->mnuHelpItem().size(), 6);
    QCOMPARE(m_editor->mnuTarvikItem().size(), 3);
    // The File menu lists its items, then the history separator, in that order.
    const QList<QAction *> fileActions = m_editor->mnuFile()->actions();
    // The seven items of the File menu fill positions 0 to 6, so the history separator has to be
    // at 7.
    QCOMPARE(fileActions.mid(0, 7), m_editor->mnuFileItem());
    QCOMPARE(fileActions.at(7), m_editor->mnuFileArray().at(0));
}

// The separator exists from the start as entry 0 of the array, but stays hidden while there are no
// recent files to set apart.
void TestFrmEditor::historySeparatorHiddenAtStart()
{
    QCOMPARE(m_editor->mnuFileArray().size(), 1);
    QVERIFY(m_editor->mnuFileArray().at(0)->isSeparator());
    QVERIFY(!m_editor->mnuFileArray().at(0)->isVisible());
}

// Each submenu must be the very menu object that the editor hands out, attached to its parent
// item. Comparing the action lists then rules out extra entries in Effects and in the Tarvik menu.
void TestFrmEditor::submenusHangUnderTheirItems()
{
    QCOMPARE(m_editor->mnuToolsItem().at(4)->menu(), m_editor->mnuEffects());
    QCOMPARE(m_editor->mnuToolsItem().at(5)->menu(), m_editor->mnuFont());
    QCOMPARE(m_editor->mnuHelpItem().at(3)->menu(), m_editor->mnuTarvik());
    QCOMPARE(m_editor->mnuEffects()->actions(), m_editor->mnuEffectsItem());
    QCOMPARE(m_editor->mnuTarvik()->actions(), m_editor->mnuTarvikItem());
}

void TestFrmEditor::textAreaFillsClientArea_data()
{
    QTest::addColumn<QSize>("size");
    QTest::newRow("small") << QSize(200, 150);
    QTest::newRow("wide") << QSize(1100, 300);
    QTest::newRow("tall") << QSize(300, 900);
    // 569 is the designed width at 96 dpi, as worked out in designedClientSize.
    QTest::newRow("designed") << QSize(569, 400);
}

void TestFrmEditor::textAreaFillsClientArea()
{
    QFETCH(QSize, size);
    m_editor->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_editor.get()));
    m_editor->resize(size);
    // The window system may apply a resize later, so the size is waited for before the layout is
    // measured.
    QTRY_COMPARE(m_editor->size(), size);
    QWidget *text = m_editor->txtEdit().widget();
    const int menuHeight = m_editor->menuBar()->height();
    // The text area starts right below the menu bar and takes all the rest, with no margin. In a
    // 200 x 150 window with a bar 20 high, it would be at (0, 20) and measure 200 x 130.
    QCOMPARE(text->geometry(), QRect(0, menuHeight, size.width(), size.height() - menuHeight));
}

void TestFrmEditor::centredAtStart()
{
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const QRect frame = m_editor->frameGeometry();
    // One pixel of difference is allowed, because the centres are whole numbers and halving an odd
    // difference has to round.
    QVERIFY2(qAbs(frame.center().x() - screen.center().x()) <= 1,
             qPrintable(QStringLiteral("frame %1,%2").arg(frame.x()).arg(frame.y())));
    QVERIFY(qAbs(frame.center().y() - screen.center().y()) <= 1);
}

void TestFrmEditor::designedClientSize()
{
    // 8535 x 5025 twips is the client area below the menu bar.
    const double dpiX = QGuiApplication::primaryScreen()->logicalDotsPerInchX();
    const double dpiY = QGuiApplication::primaryScreen()->logicalDotsPerInchY();
    // There are 1440 twips to the inch, so at 96 dpi the width is 8535 * 96 / 1440 = 569 and the
    // height below the bar is 5025 * 96 / 1440 = 335.
    QCOMPARE(m_editor->width(), qRound(8535 * dpiX / 1440));
    // The window is not shown in this test, so the bar's height is taken from its size hint and
    // does not depend on a finished layout.
    QCOMPARE(m_editor->height() - m_editor->menuBar()->sizeHint().height(),
             qRound(5025 * dpiY / 1440));
}

void TestFrmEditor::textAreaSettings()
{
    auto *edit = m_editor->findChild<TextView *>(QStringLiteral("txtEdit"));
    QVERIFY(edit);
    // Wrapped at the widget's width: no horizontal scrolling, and words break only when too long.
    QCOMPARE(edit->wordWrapMode(), QTextOption::WrapAtWordBoundaryOrAnywhere);
    // 2,000 characters without a line break, far wider than the window, so the first visual row
    // can only end by wrapping.
    const QString line = QStringLiteral("word ").repeated(400);
    m_editor->txtEdit().loadText(line);
    const auto firstRow = edit->accessVisualLine(0);
    QCOMPARE(firstRow.first, 0);
    QVERIFY(firstRow.second > 0 && firstRow.second < line.size());
    // The row ends just after a space, which shows that the break fell between words.
    QCOMPARE(line.at(firstRow.second - 1), QLatin1Char(' '));
    // Two back from the row's end is the last letter of its last word. That letter must lie inside
    // the viewport; the space after it is not checked, as it may hang over the edge.
    QVERIFY(edit->accessCharacterRect(firstRow.second - 2).right() < edit->viewport()->width());
    QCOMPARE(edit->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QCOMPARE(edit->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    QCOMPARE(m_editor->txtEdit().fontName(), QStringLiteral("Arial"));
    QCOMPARE(m_editor->txtEdit().fontSize(), 9.0);
    QVERIFY(!m_editor->txtEdit().fontBold());
}

void TestFrmEditor::closeTakesEveryWindow()
{
    m_editor->show();
    // The Qt::Window flag makes this a separate window although it has a parent.
    auto *side = new QWidget(m_editor.get(), Qt::Window);
    side->setAttribute(Qt::WA_DeleteOnClose);
    // A QPointer turns null when its object is destroyed, so it can be checked after the deletion,
    // when the plain pointer no longer may be used.
    QPointer<QWidget> watch(side);
    side->show();
    m_editor->txtEdit().setSelText(QStringLiteral("typed and never saved"));
    m_fakes->prompter.answers << MsgBox::No; // should the unsaved text be asked about

    QVERIFY(m_editor->close());
    // WA_DeleteOnClose deletes through deleteLater, and no event loop is running here to carry
    // that out, so the deferred deletions are sent by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(watch.isNull());
    QVERIFY(!m_editor->isVisible());
    for (QWidget *widget : QApplication::topLevelWidgets())
        QVERIFY2(!widget->isVisible(), qPrintable(widget->objectName()));
}

// Both calls return true, so the result alone does not say whether the window closed; its
// visibility does. Code leaves the window up, and TaskManager takes it down.
void TestFrmEditor::closeModesOtherThanZeroAndThreeDoNothing()
{
    m_editor->show();
    QVERIFY(CloseApplication(*m_editor, CloseMode::Code));
    QVERIFY(m_editor->isVisible());
    QVERIFY(CloseApplication(*m_editor, CloseMode::TaskManager));
    QVERIFY(!m_editor->isVisible());
}

void TestFrmEditor::keysTheMenusDoNotShow_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QKeySequence>("key");
    QTest::newRow("Ctrl+S") << "saveShortcut" << QKeySequence(Qt::CTRL | Qt::Key_S);
    QTest::newRow("F3") << "findNextShortcut" << QKeySequence(Qt::Key_F3);
}

// Keys of the main window that no menu item shows: the menus keep their designed items.
void TestFrmEditor::keysTheMenusDoNotShow()
{
    QFETCH(QString, name);
    QFETCH(QKeySequence, key);
    auto *action = m_editor->findChild<QAction *>(name);
    QVERIFY(action);
    QCOMPARE(action->shortcut(), key);
    // The key works anywhere in the window, whichever widget in it has the focus.
    QCOMPARE(action->shortcutContext(), Qt::WindowShortcut);
    // An action that is in no menu has to be added to a widget, or its shortcut never fires.
    QVERIFY(m_editor->actions().contains(action));
    for (QMenu *menu : m_editor->findChildren<QMenu *>()) {
        for (QAction *item : menu->actions()) {
            QVERIFY(item != action);
            // If a menu item had the same key, Qt would find the shortcut ambiguous and trigger
            // neither action.
            QVERIFY2(item->shortcut() != key, qPrintable(item->text()));
        }
    }
}

void TestFrmEditor::accessKeyNoMenuAnswersTypesNothing_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("keyText");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("expectedText");

    // The modifiers travel as int because the column is declared so; the test turns them back into
    // Qt::KeyboardModifiers.
    const int alt = Qt::AltModifier;
    QTest::newRow("Alt+X") << int(Qt::Key_X) << "x" << alt << "ab";
    QTest::newRow("Alt+Shift+X") << int(Qt::Key_X) << "X" << (alt | int(Qt::ShiftModifier)) << "ab";
    // A digit counts as a character too, so Alt with it must leave the text alone just as a letter
    // does.
    QTest::newRow("Alt+3") << int(Qt::Key_3) << "3" << alt << "ab";
    QTest::newRow("Alt+Q") << int(Qt::Key_Q) << "q" << alt << "ab";
    // Ctrl+Alt is AltGr on some keyboards: the character it makes is typed.
    QTest::newRow("Ctrl+Alt+Q types its character")
        << int(Qt::Key_At) << "@" << (alt | int(Qt::ControlModifier)) << "ab@";
    // The control case: without it, a text area that ignored all keys would pass the Alt rows.
    QTest::newRow("a plain letter is typed")
        << int(Qt::Key_X) << "x" << int(Qt::NoModifier) << "abx";
}

// Alt with a character is only ever a menu's access key: one that no menu answers does nothing
// in the text, as in the Find and Replace windows.
void TestFrmEditor::accessKeyNoMenuAnswersTypesNothing()
{
    QFETCH(int, key);
    QFETCH(QString, keyText);
    QFETCH(int, modifiers);
    QFETCH(QString, expectedText);

    m_editor->show();
    m_editor->activateWindow();
    // The focus set below takes effect only in an active window.
    QVERIFY(QTest::qWaitForWindowActive(m_editor.get()));
    TextArea &text = m_editor->txtEdit();
    text.setText(QStringLiteral("ab"));
    // The caret goes after "ab", so a character that gets typed shows up at the end, as in "abx".
    text.setSelStart(2);
    text.setFocus();
    // The key's text is passed explicitly, so the event carries a character even with Alt held,
    // and a text area that looked at nothing but the text would insert it.
    QTest::sendKeyEvent(QTest::Click, text.widget(), Qt::Key(key), keyText,
                        Qt::KeyboardModifiers(modifiers));
    QCOMPARE(text.text(), expectedText);
    // The key must not have opened a menu either.
    QCOMPARE(QApplication::activePopupWidget(), nullptr);
    QVERIFY(m_fakes->prompter.calls.isEmpty());
}

QTEST_MAIN(TestFrmEditor)
#include "tst_frmeditor.moc"
