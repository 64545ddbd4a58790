// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/textview.h"
#include "support/testenvironment.h"
#include "support/testfonts.h"
#include "support/textviewfixture.h"

#include <QAccessible>
#include <QFontMetricsF>
#include <QtTest>

// What a screen reader learns of where characters are drawn, through the accessibility layer,
// on lines that change direction; run at scale 1 and again at 1.5 (QT_SCALE_FACTOR).
class TestTextViewGeometry : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { prepareTestEnvironment(); }
    void init();
    void cleanup() { m_view.reset(); }

    void offsetAtTheCentreOfEachBox_data();
    void offsetAtTheCentreOfEachBox();
    void eachBoxIsItsGlyphs_data();
    void eachBoxIsItsGlyphs();

private:
    QAccessibleTextInterface *text() const;

    std::unique_ptr<TextView> m_view;
};

namespace {
const QString Hebrew = QStringLiteral("\u05E9\u05DC\u05D5\u05DD");
// Letters that join without forming a ligature, so that each has a glyph of its own.
const QString Arabic = QStringLiteral("\u0628\u064A\u062A\u0643");

void lines()
{
    QTest::addColumn<QString>("line");
    QTest::newRow("latin") << "abc def";
    QTest::newRow("hebrew in latin") << "abc " + Hebrew + " def";
    QTest::newRow("latin in hebrew") << Hebrew + " abc " + Hebrew;
    QTest::newRow("arabic and digits") << Arabic + " 123 " + Arabic;
    QTest::newRow("two lines of both") << "ab " + Hebrew + "\n" + Hebrew + " ab";
}
} // namespace

void TestTextViewGeometry::init()
{
    m_view = makeTextView();
    m_view->setFont(TestFonts::font(TestFonts::Face::DejaVuSans, 12));
    m_view->setGeometry(100, 80, 500, 300);
    m_view->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
}

QAccessibleTextInterface *TestTextViewGeometry::text() const
{
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(m_view.get());
    return accessible ? accessible->textInterface() : nullptr;
}

void TestTextViewGeometry::offsetAtTheCentreOfEachBox_data()
{
    lines();
}

void TestTextViewGeometry::offsetAtTheCentreOfEachBox()
{
    // The offset at a point is the character under it, the right half of a box included.
    QFETCH(QString, line);
    m_view->loadText(Text(line));
    QAccessibleTextInterface *accessible = text();
    QVERIFY(accessible);
    for (int i = 0; i < line.size(); ++i) {
        if (line.at(i) == u'\n')
            continue;
        const QRect box = accessible->characterRect(i);
        QVERIFY2(!box.isEmpty(), qPrintable(QString::number(i)));
        for (const QPoint &probe :
             {box.center(), QPoint(box.left() + box.width() / 4, box.center().y()),
              QPoint(box.right() - box.width() / 4, box.center().y())}) {
            QCOMPARE(accessible->offsetAtPoint(probe), i);
        }
    }
}

void TestTextViewGeometry::eachBoxIsItsGlyphs_data()
{
    lines();
}

void TestTextViewGeometry::eachBoxIsItsGlyphs()
{
    // A box is as wide as its character's glyph, and no two boxes of a row overlap, however the
    // directions change along the row.
    QFETCH(QString, line);
    m_view->loadText(Text(line));
    QAccessibleTextInterface *accessible = text();
    QVERIFY(accessible);
    const QFontMetricsF metrics(m_view->font(), m_view->viewport());
    QList<QRect> boxes;
    for (int i = 0; i < line.size(); ++i) {
        if (line.at(i) == u'\n')
            continue;
        const QRect box = accessible->characterRect(i);
        // Arabic letters join, so their shapes differ from the letter alone.
        if (line.at(i).script() != QChar::Script_Arabic) {
            const qreal advance = metrics.horizontalAdvance(line.at(i));
            QVERIFY2(qAbs(box.width() - advance) <= 2,
                     qPrintable(
                         QStringLiteral("%1: %2 against %3").arg(i).arg(box.width()).arg(advance)));
        }
        for (const QRect &other : boxes) {
            if (other.top() == box.top())
                QVERIFY2(other.intersected(box).width() <= 1, qPrintable(QString::number(i)));
        }
        boxes << box;
    }
}

QTEST_MAIN(TestTextViewGeometry)
#include "tst_textviewgeometry.moc"
