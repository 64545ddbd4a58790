// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/scrollmodel.h"
#include "engine/textlayoutcache.h"
#include "support/testenvironment.h"
#include "support/testfonts.h"

#include <QtTest>

// Where the view stands, without a widget: every scroll moves whole rows, the end is the top row
// from which the last rows fill the view, and the top follows the text it is on.
class TestScrollModel : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();

    void stepsAreRows_data();
    void stepsAreRows();
    void gatheredScrollsAreWholeRows_data();
    void gatheredScrollsAreWholeRows();
    void endFillsTheView();
    void ensureVisibleMovesLeast_data();
    void ensureVisibleMovesLeast();
    void topFollowsTheText_data();
    void topFollowsTheText();
    void pageRows();
    void barEstimate();
    void barCountsTheRestOfATextStillRead();

private:
    // 300 lines "line N", or 100 lines long enough to wrap into several rows each.
    void load(bool wrapped, TestFonts::Face face = TestFonts::Face::LiberationSans, qreal size = 9);
    // The start position of each row from the top down, so that index i is the row reached by i
    // steps from the beginning.
    QList<qsizetype> rowStarts() const;

    TextLayoutCache m_layout;
    // Built from m_layout, which has to be declared first because members are initialised in order
    // of declaration.
    ScrollModel m_scroll{m_layout};
};

void TestScrollModel::initTestCase()
{
    prepareTestEnvironment();
}

// Puts the layout and the scroll model, which all the test functions share, into a known state:
// 300 pixels wide, 200 high, with the top at position 0.
void TestScrollModel::load(bool wrapped, TestFonts::Face face, qreal size)
{
    QString text;
    for (int i = 0; i < (wrapped ? 100 : 300); ++i) {
        text += wrapped ? QStringLiteral("line %1 ").arg(i).repeated(12)
                        : QStringLiteral("line %1").arg(i);
        // The last line ends with a break too, so the text has one more, empty line: 301 lines, or
        // 101 when wrapped.
        text += u'\n';
    }
    m_layout.setFont(TestFonts::font(face, size));
    m_layout.setWidth(300);
    m_layout.setText(Text(text));
    m_layout.clear();
    m_scroll.setHeight(200);
    m_scroll.reset(0);
}

QList<qsizetype> TestScrollModel::rowStarts() const
{
    QList<qsizetype> starts;
    // An invalid row marks the end of the text and stops the walk.
    for (LayoutRow row = m_layout.rowAt(0); row.isValid(); row = m_layout.nextRow(row))
        starts << row.start();
    return starts;
}

void TestScrollModel::stepsAreRows_data()
{
    QTest::addColumn<int>("face");
    QTest::addColumn<qreal>("size");
    QTest::addColumn<bool>("wrapped");
    // Sizes whose line height is not a whole number of pixels, unlike their rows.
    for (const bool wrapped : {false, true}) {
        const char *lines = wrapped ? "wrapped lines" : "short lines";
        // The face travels as an int and is cast back in stepsAreRows(), so the enum needs no
        // registration as a column type.
        QTest::addRow("Liberation Sans 9 pt, %s", lines)
            << int(TestFonts::Face::LiberationSans) << 9.0 << wrapped;
        QTest::addRow("DejaVu Sans 10 pt, %s", lines)
            << int(TestFonts::Face::DejaVuSans) << 10.0 << wrapped;
        QTest::addRow("Liberation Mono 11 pt, %s", lines)
            << int(TestFonts::Face::LiberationMono) << 11.0 << wrapped;
    }
}

void TestScrollModel::stepsAreRows()
{
    QFETCH(int, face);
    QFETCH(qreal, size);
    QFETCH(bool, wrapped);
    load(wrapped, TestFonts::Face(face), size);
    const QList<qsizetype> rows = rowStarts();
    // The steps below go down to row 100. The text needs more rows than that, as the top stops
    // where the last rows fill the view.
    QVERIFY(rows.size() > 120);
    for (int i = 1; i <= 100; ++i) {
        m_scroll.scrollRows(1);
        QCOMPARE(m_scroll.top(), rows.at(i));
    }
    // The first step up from row 100 lands on row 99, and the last one on row 0.
    for (int i = 99; i >= 0; --i) {
        m_scroll.scrollRows(-1);
        QCOMPARE(m_scroll.top(), rows.at(i));
    }
}

// Each row sets one of the two amounts and leaves the other 0; a pixel amount above 0 selects
// scrollPixels().
void TestScrollModel::gatheredScrollsAreWholeRows_data()
{
    QTest::addColumn<double>("rows");
    QTest::addColumn<qreal>("pixels");
    QTest::newRow("wheel notches of three rows") << 3.0 << 0.0;
    QTest::newRow("half a notch") << 1.5 << 0.0;
    // A single step of 0.2 rows is too small to move the top, but 20 of them add up to about 4
    // rows.
    QTest::newRow("fine wheel steps") << 0.2 << 0.0;
    QTest::newRow("touchpad pixels") << 0.0 << 7.0;
    QTest::newRow("one pixel at a time") << 0.0 << 1.0;
}

void TestScrollModel::gatheredScrollsAreWholeRows()
{
    QFETCH(double, rows);
    QFETCH(qreal, pixels);
    load(false);
    const QList<qsizetype> starts = rowStarts();
    // Row 100 of some 300 leaves room both ways, so neither end of the text cuts a scroll short.
    m_scroll.setTop(starts.at(100));
    const auto scroll = [&](int sign) {
        if (pixels > 0)
            m_scroll.scrollPixels(sign * pixels);
        else
            m_scroll.scrollBy(sign * rows);
    };
    for (int i = 0; i < 20; ++i) {
        scroll(1);
        // Always at a row's start.
        QVERIFY(starts.contains(m_scroll.top()));
    }
    // Fails if the fractions were dropped at each call instead of being gathered until they make a
    // row.
    QVERIFY(m_scroll.top() > starts.at(100));
    for (int i = 0; i < 20; ++i)
        scroll(-1);
    // The same amounts backwards lead to the very row the scroll began on, so no remainder may be
    // lost on the way.
    QCOMPARE(m_scroll.top(), starts.at(100));
}

void TestScrollModel::endFillsTheView()
{
    load(true);
    const QList<qsizetype> starts = rowStarts();
    // More rows than the text has units, about 9,600, so the scroll is sure to run into the end.
    m_scroll.scrollRows(100000);
    QVERIFY(m_scroll.atEnd());
    const qsizetype end = m_scroll.top();
    QCOMPARE(end, m_scroll.endTop());
    // The rows from the end fill the view, and one more would not fit.
    qreal height = 0;
    for (LayoutRow row = m_layout.rowAt(end); row.isValid(); row = m_layout.nextRow(row))
        height += row.height();
    QVERIFY(height <= m_scroll.height() + 0.5);
    const LayoutRow before = m_layout.previousRow(m_layout.rowAt(end));
    // With the row before it added, the height exceeds the view: no earlier top would still show
    // the last row whole.
    QVERIFY(height + before.height() > m_scroll.height() + 0.5);
    // A top beyond the end is pulled back to it, even when it is the start of a real row.
    m_scroll.setTop(starts.last());
    QCOMPARE(m_scroll.top(), end);
}

void TestScrollModel::ensureVisibleMovesLeast_data()
{
    QTest::addColumn<int>("top");
    QTest::addColumn<int>("line");
    QTest::addColumn<int>("expectedTop");
    // With rows of one height, 200 pixels show n of them; a row below goes to the bottom.
    QTest::newRow("shown already") << 10 << 12 << 10;
    QTest::newRow("above") << 50 << 20 << 20;
    QTest::newRow("below") << 0 << 100 << -1;
}

void TestScrollModel::ensureVisibleMovesLeast()
{
    QFETCH(int, top);
    QFETCH(int, line);
    QFETCH(int, expectedTop);
    load(false);
    const Text &text = m_layout.text();
    const int shown = int(m_scroll.height() / m_layout.rowAt(0).height());
    m_scroll.setTop(text.lineStart(top));
    // Two units into the line, so the row has to be found from a position inside it.
    m_scroll.ensureVisible(text.lineStart(line) + 2);
    QCOMPARE(text.lineAt(m_scroll.top()), expectedTop < 0 ? line - shown + 1 : expectedTop);
}

void TestScrollModel::topFollowsTheText_data()
{
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("removed");
    QTest::addColumn<QString>("inserted");
    QTest::addColumn<int>("topLine");
    // The view's top is line 100; what is shown stays on screen.
    QTest::newRow("lines added above") << 0 << 0 << "a\nb\nc\n" << 103;
    QTest::newRow("lines removed above") << 0 << 21 << "" << 97;
    QTest::newRow("an edit below") << 2000 << 3 << "x" << 100;
    QTest::newRow("the top line swallowed") << 600 << 600 << "" << 76;
}

void TestScrollModel::topFollowsTheText()
{
    QFETCH(int, position);
    QFETCH(int, removed);
    QFETCH(QString, inserted);
    load(false);
    Text text = m_layout.text();
    m_scroll.setTop(text.lineStart(100));
    text = text.replaced(position, removed, inserted);
    m_layout.setText(text);
    m_layout.clear();
    // Called once the layout holds the new text, with the edit's place and sizes as they were
    // applied to the old one.
    m_scroll.textChanged(position, removed, inserted.size());
    // The top is at a line's start even when the edit began in the middle of that line.
    QCOMPARE(m_scroll.top(), text.lineStart(text.lineAt(m_scroll.top())));
    QTEST(int(text.lineAt(m_scroll.top())), "topLine");
}

void TestScrollModel::pageRows()
{
    load(false);
    const qreal row = m_layout.rowAt(0).height();
    const int shown = int((m_scroll.height() + 0.5) / row);
    // A page is one row less than the view shows, so one row stays in sight as the reader moves
    // on.
    QCOMPARE(m_scroll.pageRows(), shown - 1);
    m_scroll.setHeight(row / 2);
    // A view lower than one row shows no whole row, yet a page still moves by one.
    QCOMPARE(m_scroll.pageRows(), 1);
}

void TestScrollModel::barEstimate()
{
    load(false);
    QCOMPARE(m_scroll.barValue(), 0);
    const int maximum = m_scroll.barMaximum();
    QVERIFY(maximum > 250);
    m_scroll.scrollToBarValue(maximum);
    QVERIFY(m_scroll.atEnd());
    QCOMPARE(m_scroll.barValue(), maximum);
    m_scroll.scrollToBarValue(maximum / 2);
    const qsizetype middle = m_layout.text().lineAt(m_scroll.top());
    QVERIFY2(middle > 120 && middle < 180, qPrintable(QString::number(middle)));
    const int value = m_scroll.barValue();
    QVERIFY(value > 0 && value < maximum);
    m_scroll.scrollToBarValue(0);
    QCOMPARE(m_scroll.top(), 0);
}

// While the text is the beginning of a longer one, the bar takes the rest as rows like those
// there are: the end of what there is is not the end of the bar, until the whole is there.
void TestScrollModel::barCountsTheRestOfATextStillRead()
{
    load(false);
    const int whole = m_scroll.barMaximum();
    const qsizetype size = m_layout.text().size();
    m_scroll.setLengthHint(size / 2);
    // A hint shorter than the text there already is changes nothing.
    QCOMPARE(m_scroll.barMaximum(), whole);

    m_scroll.setLengthHint(4 * size);
    const int hinted = m_scroll.barMaximum();
    // Four times the length gives about four times the rows; the margin allows for an estimate.
    QVERIFY2(hinted > 3.5 * whole && hinted < 4.5 * whole,
             qPrintable(QStringLiteral("%1 of %2").arg(hinted).arg(whole)));
    m_scroll.scrollToBarValue(hinted);
    QVERIFY(m_scroll.atEnd());
    // The text is a quarter of the hinted length, so its end stands near a quarter of the bar,
    // between a fifth and a third.
    const int atEndOfWhatThereIs = m_scroll.barValue();
    QVERIFY2(atEndOfWhatThereIs > hinted / 5 && atEndOfWhatThereIs < hinted / 3,
             qPrintable(QStringLiteral("%1 of %2").arg(atEndOfWhatThereIs).arg(hinted)));

    // A hint of 0 means that the whole text is there, and its end is the end of the bar again.
    m_scroll.setLengthHint(0);
    QCOMPARE(m_scroll.barMaximum(), whole);
    QCOMPARE(m_scroll.barValue(), whole);
}

QTEST_MAIN(TestScrollModel)
#include "tst_scrollmodel.moc"
