// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/qtfontcatalog.h"
#include "shell/fontmenu.h"
#include "shell/frmeditor.h"
#include "support/fakeservices.h"
#include "support/testenvironment.h"
#include "textarea/textarea.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QFontDatabase>
#include <QMenu>
#include <QScreen>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The offscreen screens this test runs on, side by side: the smallest screen the program is made
// for, and a common larger one.
const QList<QRect> TestScreens = {QRect(0, 0, 1024, 768), QRect(1024, 0, 1280, 1024)};

// Finds a screen by its exact geometry, which works because main creates the screens from
// TestScreens. Returns nullptr when none matches.
QScreen *screenAt(const QRect &geometry)
{
    for (QScreen *screen : QGuiApplication::screens()) {
        if (screen->geometry() == geometry)
            return screen;
    }
    return nullptr;
}

} // namespace

// Tests the font submenu at three levels. The static functions eachFamilyOnce, typedMatch and
// besideParent are checked on plain values; the editor's menu entries and effects are checked
// through clicks on an editor with fake fonts; and the open popup is driven by key events on the
// offscreen screens that main sets up. The popup tests depend on those screens having exactly the
// geometries in TestScreens.
class TestFontMenu : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { prepareTestEnvironment(); }

    void effects_data();
    void effects();
    void submenuListsEveryFontOnceInOrder_data();
    void submenuListsEveryFontOnceInOrder();
    void fontListIsReadOnceAtStart();
    void ampersandInAFontNameIsShownNotAnAccessKey();
    void realFontListMatchesTheFontDatabase();
    void eachFamilyOnce_data();
    void eachFamilyOnce();
    void everyFontCanBeSeenAndChosen_data();
    void everyFontCanBeSeenAndChosen();
    void typedMatch_data();
    void typedMatch();
    void typingMovesToTheFamily_data();
    void typingMovesToTheFamily();
    void besideParent_data();
    void besideParent();
    void opensInSightAgainAfterScrolling_data();
    void opensInSightAgainAfterScrolling();
};

// The rows use the fake catalog's own list, where index 0 is the starting font Arial, 1 is Courier
// New and 2 is Times New Roman.
void TestFontMenu::effects_data()
{
    QTest::addColumn<QList<int>>("effects"); // effect indexes; -1 - i chooses font i
    QTest::addColumn<QString>("family");
    QTest::addColumn<bool>("bold");
    QTest::addColumn<bool>("italic");
    QTest::addColumn<bool>("underline");

    QTest::newRow("bold then italic add up")
        << QList<int>{0, 1} << "Arial" << true << true << false;
    // Index 4 is Normal, which has to clear the two effects set before it.
    QTest::newRow("underline italic normal")
        << QList<int>{2, 1, 4} << "Arial" << false << false << false;
    // The font step is -2, and -1 - (-2) = 1 picks Courier New. Choosing a font drops the bold set
    // before it, while effects set after a font stay, as the last row shows.
    QTest::newRow("bold then a font")
        << QList<int>{0, -2} << "Courier New" << false << false << false;
    QTest::newRow("effect already on changes nothing")
        << QList<int>{1, 1} << "Arial" << false << true << false;
    QTest::newRow("separator does nothing") << QList<int>{3} << "Arial" << false << false << false;
    QTest::newRow("font then every effect")
        << QList<int>{-3, 0, 1, 2} << "Times New Roman" << true << true << true;
}

void TestFontMenu::effects()
{
    QFETCH(QList<int>, effects);
    FakeServices fakes;
    frmEditor editor(fakes.services());
    for (int step : effects) {
        if (step >= 0)
            editor.mnuEffectsItemClick(step);
        else
            editor.mnuFontNameClick(-1 - step);
    }
    const TextArea &text = editor.txtEdit();
    QTEST(text.fontName(), "family");
    QTEST(text.fontBold(), "bold");
    QTEST(text.fontItalic(), "italic");
    QTEST(text.fontUnderline(), "underline");
    // No row changes the size, so neither a font nor an effect may disturb it.
    QCOMPARE(text.fontSize(), 9.0);
}

void TestFontMenu::submenuListsEveryFontOnceInOrder_data()
{
    QTest::addColumn<QStringList>("families");
    QTest::newRow("one font") << QStringList{"DejaVu Sans"};
    QStringList many;
    // The names run downwards, from "Family 2000" to "Family 1", so a menu that sorted its fonts
    // instead of keeping the catalog's order would fail.
    for (int i = 0; i < 2000; ++i)
        many << QStringLiteral("Family %1").arg(2000 - i);
    QTest::newRow("two thousand fonts") << many;
}

void TestFontMenu::submenuListsEveryFontOnceInOrder()
{
    QFETCH(QStringList, families);
    FakeServices fakes;
    fakes.fonts.list = families;
    frmEditor editor(fakes.services());

    QCOMPARE(editor.mnuFontName().size(), families.size());
    // Comparing the whole action list shows that the submenu holds the font entries and nothing
    // else, in the same order.
    QCOMPARE(editor.mnuFont()->actions(), editor.mnuFontName());
    for (int i = 0; i < families.size(); ++i)
        QCOMPARE(editor.mnuFontName().at(i)->text(), families[i]);

    // The last entry is the one most likely to show an index that is off by one; in the long row
    // it must set "Family 1".
    editor.mnuFontName().last()->trigger();
    QCOMPARE(editor.txtEdit().fontName(), families.last());
}

void TestFontMenu::fontListIsReadOnceAtStart()
{
    FakeServices fakes;
    frmEditor editor(fakes.services());
    // Added once the editor exists, so a second read of the catalog would show up both in
    // readCount and as a fourth entry.
    fakes.fonts.list << QStringLiteral("Installed Later");
    editor.mnuFontNameClick(0);
    QCOMPARE(fakes.fonts.readCount, 1);
    QCOMPARE(editor.mnuFontName().size(), 3);
}

void TestFontMenu::ampersandInAFontNameIsShownNotAnAccessKey()
{
    FakeServices fakes;
    fakes.fonts.list = QStringList{QStringLiteral("Bitstream & Co")};
    frmEditor editor(fakes.services());
    QAction *item = editor.mnuFontName().at(0);
    // Qt takes a single & in an action's text as the mark of an access key and draws && as one &.
    // The name is therefore doubled in text(), while iconText() gives it back without the marks.
    QCOMPARE(item->text(), QStringLiteral("Bitstream && Co"));
    QCOMPARE(item->iconText(), QStringLiteral("Bitstream & Co"));
    item->trigger();
    // The text area must get the family's real name, not the doubled form shown in the menu.
    QCOMPARE(editor.txtEdit().fontName(), QStringLiteral("Bitstream & Co"));
}

void TestFontMenu::realFontListMatchesTheFontDatabase()
{
    // The real catalog, not a fake: what the program lists is what the font database has.
    QtFontCatalog catalog;
    FakeServices fakes;
    Services services = fakes.services();
    // Swapped in before the editor is built, because the font list is read at start.
    services.fonts = &catalog;
    // The expected list goes through the same folding function, so this test is about the menu
    // following the font database; the folding itself is tested by eachFamilyOnce.
    const QStringList expected = QtFontCatalog::eachFamilyOnce(
        QFontDatabase::families(), [](const QString &f) { return QFontDatabase::hasFamily(f); });
    frmEditor editor(services);
    QStringList shown;
    // iconText() undoes the doubling of ampersands, so the names can be compared with the
    // database's own.
    for (QAction *item : editor.mnuFontName())
        shown << item->iconText();
    QCOMPARE(shown, expected);
}

void TestFontMenu::eachFamilyOnce_data()
{
    QTest::addColumn<QStringList>("listed");
    QTest::addColumn<QStringList>("families"); // those the font database knows by their name
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("one foundry each")
        << QStringList{"Arial", "Serif"} << QStringList{} << QStringList{"Arial", "Serif"};
    // "Nimbus Sans" is known without a foundry, so its three entries become one, placed where the
    // first of them stood: second, between "DejaVu Sans" and "Sans Serif".
    QTest::newRow("a family of three foundries, where its first stands")
        << QStringList{"DejaVu Sans", "Nimbus Sans [UKWN]", "Nimbus Sans [URW ]",
                       "Nimbus Sans [urw]", "Sans Serif"}
        << QStringList{"Nimbus Sans"} << QStringList{"DejaVu Sans", "Nimbus Sans", "Sans Serif"};
    QTest::newRow("one foundry beside the plain name")
        << QStringList{"Courier", "Courier [Adobe]", "Fixed"} << QStringList{"Courier"}
        << QStringList{"Courier", "Fixed"};
    // "Foo" is not a known family, so the bracket is kept as part of the name and only the
    // repeated entry is dropped.
    QTest::newRow("a bracket that is part of the name")
        << QStringList{"Foo [Bar]", "Foo [Bar]"} << QStringList{} << QStringList{"Foo [Bar]"};
    QTest::newRow("the same family listed twice")
        << QStringList{"Serif", "Serif"} << QStringList{} << QStringList{"Serif"};
}

void TestFontMenu::eachFamilyOnce()
{
    QFETCH(QStringList, listed);
    QFETCH(QStringList, families);
    // Takes the place of QFontDatabase::hasFamily, so the result does not depend on the fonts
    // installed.
    const auto known = [&](const QString &name) { return families.contains(name); };
    QTEST(QtFontCatalog::eachFamilyOnce(listed, known), "expected");
}

void TestFontMenu::everyFontCanBeSeenAndChosen_data()
{
    QTest::addColumn<int>("fonts");
    QTest::addColumn<QRect>("screen");

    for (const QRect &screen : TestScreens) {
        // One font, a moderate list and a long one, on both screens, make six rows.
        for (const int fonts : {1, 40, 250}) {
            const QByteArray row = QByteArray::number(fonts) + " fonts at " +
                                   QByteArray::number(screen.width()) + "x" +
                                   QByteArray::number(screen.height());
            QTest::newRow(row.constData()) << fonts << screen;
        }
    }
}

void TestFontMenu::everyFontCanBeSeenAndChosen()
{
    QFETCH(int, fonts);
    QFETCH(QRect, screen);
    QScreen *target = screenAt(screen);
    QVERIFY(target);
    const QRect available = target->availableGeometry();

    FakeServices fakes;
    fakes.fonts.list.clear();
    // The loop adds fonts - 1 names and "Serif" makes up the number: for 40 it gives "Family 001"
    // to "Family 039" and then "Serif"; for 1 it does not run at all.
    for (int i = 1; i < fonts; ++i)
        fakes.fonts.list << QStringLiteral("Family %1").arg(i, 3, 10, QLatin1Char('0'));
    // Where the fonts of a desktop end.
    fakes.fonts.list << QStringLiteral("Serif");
    frmEditor editor(fakes.services());
    QMenu *menu = editor.mnuFont();
    QCOMPARE(editor.mnuFontName().size(), fonts);

    menu->popup(available.topLeft() + QPoint(40, 40));
    QVERIFY(QTest::qWaitForWindowExposed(menu));
    // The position of the popup decides its screen, so this confirms that the row is really tested
    // on the screen it names.
    QCOMPARE(menu->screen(), target);
    QVERIFY2(available.contains(menu->geometry()), qPrintable(QStringLiteral("menu at %1,%2 %3x%4")
                                                                  .arg(menu->x())
                                                                  .arg(menu->y())
                                                                  .arg(menu->width())
                                                                  .arg(menu->height())));

    // Down the menu by the keys, as a person who cannot see the end of it: each font comes into
    // sight on the screen in turn.
    for (QAction *item : editor.mnuFontName()) {
        // With nothing active yet, the first Down goes to the first font; after that each press
        // must move on by exactly one entry, without skipping any.
        QTest::keyClick(menu, Qt::Key_Down);
        QCOMPARE(menu->activeAction(), item);
        // actionGeometry is in the menu's own coordinates and follows its scrolling. It is held
        // against the menu's rectangle first, then mapped to global coordinates to make sure that
        // part of the menu is on the screen too.
        const QRect shown = menu->actionGeometry(item);
        QVERIFY2(menu->rect().contains(shown), qPrintable(item->text()));
        QVERIFY2(available.contains(QRect(menu->mapToGlobal(shown.topLeft()), shown.size())),
                 qPrintable(item->text()));
    }
    // The loop ends with the last font active, so Return must choose "Serif".
    QTest::keyClick(menu, Qt::Key_Return);
    QCOMPARE(editor.txtEdit().fontName(), QStringLiteral("Serif"));
}

void TestFontMenu::typedMatch_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("current");
    QTest::addColumn<int>("expected");

    // Over: Arial, Arimo, Courier New, DejaVu Sans, DejaVu Serif, Liberation Mono.
    QTest::newRow("first letters, nothing chosen yet") << "dej" << -1 << 3;
    QTest::newRow("case does not matter") << "COU" << -1 << 2;
    // "DejaVu Sans" no longer matches once "se" is typed, so the search goes on from 3 to "DejaVu
    // Serif" at 4.
    QTest::newRow("more letters stay on the family or go on") << "dejavu se" << 3 << 4;
    // With several letters the current family is tried first. Otherwise each further letter of
    // "dejavu" would jump between the two DejaVu families.
    QTest::newRow("a name still matching the current family stays there") << "dejavu" << 3 << 3;
    // A single letter starts one past the current family: from Arial at 0 it goes to Arimo at 1.
    QTest::newRow("a first letter looks after the current family") << "a" << 0 << 1;
    // No family starts with "aa", so the repeated letter counts as "a" pressed again and steps on.
    QTest::newRow("a letter again steps on") << "aa" << 0 << 1;
    // From Arimo at 1 no later family starts with "a", so the search wraps round to Arial at 0.
    QTest::newRow("a letter again steps round to the first") << "aaa" << 1 << 0;
    // No match gives -1, not the current index; keeping the place is left to the caller, as the
    // "mq" row of typingMovesToTheFamily checks.
    QTest::newRow("a letter no family starts with") << "x" << 2 << -1;
    QTest::newRow("letters within a name do not count") << "sans" << -1 << -1;
}

void TestFontMenu::typedMatch()
{
    const QStringList families = {"Arial",       "Arimo",        "Courier New",
                                  "DejaVu Sans", "DejaVu Serif", "Liberation Mono"};
    QFETCH(QString, typed);
    QFETCH(int, current);
    QTEST(FontMenu::typedMatch(families, typed, current), "expected");
}

void TestFontMenu::typingMovesToTheFamily_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("family");

    // Typing "s" stops at "Sans", which comes first; the "e" then rules it out and moves on to
    // "Serif".
    QTest::newRow("a family far down the menu") << "serif"
                                                << "Serif";
    // Numbers are padded to three digits, so 9 is listed as "Family 1 009" and the first name
    // beginning with "Family 1 9" is "Family 1 900".
    QTest::newRow("a name with a space") << "family 1 9"
                                         << "Family 1 900";
    QTest::newRow("one letter") << "m"
                                << "Monospace";
    // The "m" reaches "Monospace"; "mq" matches nothing, and the active entry must stay where it
    // was.
    QTest::newRow("a letter with no family keeps the place") << "mq"
                                                             << "Monospace";
}

// In a menu of 2,000 families, typing moves to the family and scrolls it into sight; Enter
// chooses it.
void TestFontMenu::typingMovesToTheFamily()
{
    QFETCH(QString, typed);
    QFETCH(QString, family);
    FakeServices fakes;
    fakes.fonts.list.clear();
    for (int i = 0; i < 2000; ++i)
        fakes.fonts.list << QStringLiteral("Family 1 %1").arg(i, 3, 10, QLatin1Char('0'));
    fakes.fonts.list << QStringLiteral("Monospace") << QStringLiteral("Sans")
                     << QStringLiteral("Serif");
    frmEditor editor(fakes.services());
    QMenu *menu = editor.mnuFont();
    const QRect available = screenAt(TestScreens.first())->availableGeometry();
    menu->popup(available.topLeft() + QPoint(40, 40));
    QVERIFY(QTest::qWaitForWindowExposed(menu));

    QTest::keyClicks(menu, typed);
    // Typing must not choose an entry. Some Qt styles let Space activate the current menu item,
    // which would close the menu in the middle of "family 1 9".
    QVERIFY(menu->isVisible());
    QVERIFY(menu->activeAction());
    QCOMPARE(menu->activeAction()->iconText(), family);
    // An active entry that had not been scrolled to would lie outside the menu's rectangle.
    QVERIFY(menu->rect().contains(menu->actionGeometry(menu->activeAction())));
    QTest::keyClick(menu, Qt::Key_Return);
    QCOMPARE(editor.txtEdit().fontName(), family);
}

// The sideways position and the width never change in these rows; what moves is the top, and only
// when it lies above the parent's. In the tall row it comes down from 2 to 22, and as 22 + 761 =
// 783 passes the screen's 768, the height is cut to 768 - 22 = 746.
void TestFontMenu::besideParent_data()
{
    QTest::addColumn<QRect>("wanted");
    QTest::addColumn<QRect>("parent");
    QTest::addColumn<QRect>("expected");

    QTest::newRow("a menu that fits below its item stays")
        << QRect(300, 120, 200, 300) << QRect(100, 100, 200, 150) << QRect(300, 120, 200, 300);
    QTest::newRow("a menu level with its parent stays")
        << QRect(300, 100, 200, 300) << QRect(100, 100, 200, 150) << QRect(300, 100, 200, 300);
    // As Qt placed the font list at 1024x768: a column the screen's height, above its parent.
    QTest::newRow("a tall menu moved up the screen comes down to its parent and scrolls")
        << QRect(300, 2, 349, 761) << QRect(100, 22, 200, 150) << QRect(300, 22, 349, 746);
    // The top comes down from 400 to 450, and 450 + 190 = 640 still fits in 768, so the height is
    // kept.
    QTest::newRow("a short menu moved up comes down whole")
        << QRect(300, 400, 200, 190) << QRect(100, 450, 200, 100) << QRect(300, 450, 200, 190);
}

void TestFontMenu::besideParent()
{
    QFETCH(QRect, wanted);
    QFETCH(QRect, parent);
    QTEST(FontMenu::besideParent(wanted, parent, QRect(0, 0, 1024, 768)), "expected");
}

void TestFontMenu::opensInSightAgainAfterScrolling_data()
{
    QTest::addColumn<QString>("typed"); // in the open font list
    QTest::addColumn<int>("key");       // pressed after it
    QTest::addColumn<bool>("toolsStayOpen");

    // End moves to the last font without closing the list, so the test closes it with Escape.
    // Tools then stays visible, and the second opening starts from it directly.
    QTest::newRow("closed at its end, Tools left open") << "" << int(Qt::Key_End) << true;
    QTest::newRow("closed at its end with Tools") << "" << int(Qt::Key_End) << false;
    // Choosing a font closes the whole chain of menus, so Tools has to be opened again for the
    // second round.
    QTest::newRow("a family near the end chosen")
        << "family 1 1999" << int(Qt::Key_Return) << false;
    // The first name that begins this way is "Family 1 150", since 15 is listed as "015".
    QTest::newRow("typed far down, closed by Escape")
        << "family 1 15" << int(Qt::Key_Escape) << true;
}

// The font list opened from Tools by its access key, scrolled down, closed, and opened again the
// same way: it opens on the screen at its top, whatever it was scrolled to when it closed.
void TestFontMenu::opensInSightAgainAfterScrolling()
{
    QFETCH(QString, typed);
    QFETCH(int, key);
    QFETCH(bool, toolsStayOpen);
    FakeServices fakes;
    fakes.fonts.list.clear();
    for (int i = 0; i < 2000; ++i)
        fakes.fonts.list << QStringLiteral("Family 1 %1").arg(i, 3, 10, QLatin1Char('0'));
    frmEditor editor(fakes.services());
    QMenu *tools = editor.mnuTools();
    QMenu *menu = editor.mnuFont();
    const QRect available = screenAt(TestScreens.first())->availableGeometry();
    // Tools is popped up only if it is hidden, which lets the same steps serve rows that leave it
    // open. The 'n' is the access key in "Fo&nt".
    const auto openFonts = [&] {
        if (!tools->isVisible()) {
            tools->popup(available.topLeft() + QPoint(40, 40));
            QVERIFY(QTest::qWaitForWindowExposed(tools));
        }
        QTest::keyClick(tools, 'n');
        QTRY_VERIFY(menu->isVisible());
    };

    openFonts();
    QTest::keyClicks(menu, typed);
    QTest::keyClick(menu, Qt::Key(key));
    // Return and Escape have already closed the list; after End it is still open.
    if (menu->isVisible())
        QTest::keyClick(menu, Qt::Key_Escape);
    QTRY_VERIFY(!menu->isVisible());
    // The row that closes everything by hand needs a second Escape, for Tools.
    if (!toolsStayOpen && tools->isVisible())
        QTest::keyClick(tools, Qt::Key_Escape);
    QCOMPARE(tools->isVisible(), toolsStayOpen);
    // Runs the event loop briefly, so that events left over from closing are handled before the
    // list is opened again.
    QTest::qWait(1);

    openFonts();
    QVERIFY(QTest::qWaitForWindowExposed(menu));
    // The height is checked as well, because a menu shrunk to a sliver would also lie within the
    // screen.
    QVERIFY2(available.contains(menu->geometry()) && menu->height() > 100,
             qPrintable(QStringLiteral("menu at %1,%2 %3x%4")
                            .arg(menu->x())
                            .arg(menu->y())
                            .arg(menu->width())
                            .arg(menu->height())));
    QAction *first = editor.mnuFontName().first();
    // The first font is in view only if the list has gone back to its top.
    QVERIFY(menu->rect().contains(menu->actionGeometry(first)));
}

// Replaces QTEST_MAIN, because the platform plugin reads its screens while QApplication is being
// constructed. The file must be written and the environment variable set before that. The folder
// is declared first, so it is removed only after the application has gone.
int main(int argc, char **argv)
{
    // Qt's offscreen platform takes its screens from a file.
    QTemporaryDir folder;
    QFile config(folder.filePath(QStringLiteral("screens.json")));
    if (!config.open(QIODevice::WriteOnly))
        return 1;
    QByteArray screens;
    for (const QRect &screen : TestScreens) {
        if (!screens.isEmpty())
            screens += ",";
        // %1 and %2 each appear twice, so one width and one height fill both the name and the
        // size. The second screen becomes "1280x1024" at x 1024, just right of the first.
        screens += QStringLiteral(R"({"name": "%1x%2", "x": %3, "y": %4, "width": %1,
                              "height": %2, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1})")
                       .arg(screen.width())
                       .arg(screen.height())
                       .arg(screen.x())
                       .arg(screen.y())
                       .toUtf8();
    }
    config.write("{\"screens\": [" + screens + "]}");
    // Closing flushes the contents to disk before Qt opens the file by name.
    config.close();
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(config.fileName()));
    QApplication app(argc, argv);
    TestFontMenu test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_fontmenu.moc"
