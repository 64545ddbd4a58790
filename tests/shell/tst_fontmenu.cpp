#include "platform/qtfontcatalog.h"
#include "shell/fontmenu.h"
#include "shell/frmeditor.h"
#include "support/fakeservices.h"
#include "support/testenvironment.h"
#include "textarea/textarea.h"

#include <QAction>
#include <QFontDatabase>
#include <QMenu>
#include <QtTest>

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
};

void TestFontMenu::effects_data()
{
    QTest::addColumn<QList<int>>("effects"); // effect indexes; -1 - i chooses font i
    QTest::addColumn<QString>("family");
    QTest::addColumn<bool>("bold");
    QTest::addColumn<bool>("italic");
    QTest::addColumn<bool>("underline");

    QTest::newRow("bold then italic add up")
        << QList<int>{0, 1} << "Arial" << true << true << false;
    QTest::newRow("underline italic normal")
        << QList<int>{2, 1, 4} << "Arial" << false << false << false;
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
    QCOMPARE(text.fontSize(), 9.0);
}

void TestFontMenu::submenuListsEveryFontOnceInOrder_data()
{
    QTest::addColumn<QStringList>("families");
    QTest::newRow("one font") << QStringList{"DejaVu Sans"};
    QStringList many;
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
    QCOMPARE(editor.mnuFont()->actions(), editor.mnuFontName());
    for (int i = 0; i < families.size(); ++i)
        QCOMPARE(editor.mnuFontName().at(i)->text(), families[i]);

    editor.mnuFontName().last()->trigger();
    QCOMPARE(editor.txtEdit().fontName(), families.last());
}

void TestFontMenu::fontListIsReadOnceAtStart()
{
    FakeServices fakes;
    frmEditor editor(fakes.services());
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
    QCOMPARE(item->text(), QStringLiteral("Bitstream && Co"));
    QCOMPARE(item->iconText(), QStringLiteral("Bitstream & Co"));
    item->trigger();
    QCOMPARE(editor.txtEdit().fontName(), QStringLiteral("Bitstream & Co"));
}

void TestFontMenu::realFontListMatchesTheFontDatabase()
{
    // The real catalog, not a fake: what the program lists is what the font database has.
    QtFontCatalog catalog;
    FakeServices fakes;
    Services services = fakes.services();
    services.fonts = &catalog;
    QStringList expected = QFontDatabase::families();
    expected.removeDuplicates();
    frmEditor editor(services);
    QStringList shown;
    for (QAction *item : editor.mnuFontName())
        shown << item->iconText();
    QCOMPARE(shown, expected);
}

QTEST_MAIN(TestFontMenu)
#include "tst_fontmenu.moc"
