// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/textview.h"
#include "support/testenvironment.h"
#include "support/testfonts.h"
#include "support/textviewfixture.h"

#include <QScrollBar>
#include <QtTest>

// The scroll model on a text of a million lines: the ends are reached exactly, whichever way,
// and the view never jumps.
class TestTextViewScroll : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup() { m_view.reset(); }

    void endsAreReachedExactly_data();
    void endsAreReachedExactly();
    void thumbInTheMiddleShowsTheMiddle();
    void scrollingBackAndForthReturns_data();
    void scrollingBackAndForthReturns();
    void editsAboveKeepTheViewStill();
    void resizeKeepsTheTopLine();
    void pageDownMovesCaretAndView();
    void selectionIsScrolledIntoView();
    void longLineScrollsThroughItsSegments();
    void everyStepIsOneRow_data();
    void everyStepIsOneRow();

private:
    // Whether a position's character lies wholly inside the viewport.
    bool shows(qsizetype position) const;

    // Built once and only read afterwards; the tests work out the offsets they expect from it, not
    // from the view.
    Text m_lines;
    // For the tests that edit and scroll a lot: large enough for an estimated scroll bar.
    Text m_fewerLines;
    qsizetype m_lastLineStart = 0;
    std::unique_ptr<TextView> m_view;
};

// Building a million lines is slow enough to do once for all tests; each view then loads the
// finished text.
void TestTextViewScroll::initTestCase()
{
    prepareTestEnvironment();
    Text::Builder builder;
    for (int i = 0; i < 1000000; ++i) {
        builder.append(QStringLiteral("line %1").arg(i));
        // No break follows the last line, so the text has exactly a million lines and does not end
        // in an empty one.
        if (i + 1 < 1000000)
            builder.append(u'\n');
    }
    m_lines = builder.finish();
    m_fewerLines = m_lines.slice(0, m_lines.lineStart(200000) - 1);
    m_lastLineStart = m_lines.lineStart(m_lines.lineCount() - 1);
}

void TestTextViewScroll::init()
{
    m_view = makeTextView();
    // The text area's own font, from its file, whatever this machine's default.
    m_view->setFont(TestFonts::font(TestFonts::Face::LiberationSans, 9));
    m_view->resize(400, 300);
    m_view->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
    m_view->setFocus();
    m_view->loadText(m_lines);
}

// A character counts as shown only if its rectangle is not empty and no edge of the viewport cuts
// it; a row half scrolled out does not pass.
bool TestTextViewScroll::shows(qsizetype position) const
{
    const QRect rect = m_view->accessCharacterRect(position);
    const QRect viewport = m_view->viewport()->geometry();
    return !rect.isEmpty() && viewport.contains(rect);
}

void TestTextViewScroll::endsAreReachedExactly_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("Ctrl+End") << "key";
    QTest::newRow("thumb to the maximum") << "thumb";
    QTest::newRow("trough clicks past the end") << "pages";
}

void TestTextViewScroll::endsAreReachedExactly()
{
    QFETCH(QString, how);
    QScrollBar *bar = m_view->verticalScrollBar();
    QVERIFY(shows(0));
    QCOMPARE(bar->value(), 0);
    if (how == QLatin1String("key")) {
        QTest::keyClick(m_view.get(), Qt::Key_End, Qt::ControlModifier);
        // The caret goes behind the last character, one past the last valid index.
        QCOMPARE(m_view->cursorPosition(), m_lines.size());
    } else if (how == QLatin1String("thumb")) {
        bar->setValue(bar->maximum());
    } else {
        // Twenty page steps from just short of the maximum run well past it, so this checks that
        // the surplus ones neither overshoot nor move the view back.
        bar->setValue(bar->maximum() - 3);
        for (int i = 0; i < 20; ++i)
            bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
    }
    QVERIFY(shows(m_lastLineStart));
    QVERIFY(!shows(0));
    QCOMPARE(bar->value(), bar->maximum());
    // The last line sits at the bottom: nothing of the text is left below it.
    const QRect last = m_view->accessCharacterRect(m_lastLineStart);
    // The last row may end at most two row heights above the bottom edge: with rows of 14 in a
    // viewport 300 high, at 272 or lower.
    QVERIFY(last.bottom() >= m_view->viewport()->height() - 2 * last.height());

    // The way back uses the matching key for the first row and the bar for the other two; both
    // must arrive at offset 0 exactly.
    if (how == QLatin1String("key"))
        QTest::keyClick(m_view.get(), Qt::Key_Home, Qt::ControlModifier);
    else
        bar->setValue(0);
    QVERIFY(shows(0));
    QCOMPARE(m_view->topPosition(), 0);
    QCOMPARE(bar->value(), 0);
}

void TestTextViewScroll::thumbInTheMiddleShowsTheMiddle()
{
    QScrollBar *bar = m_view->verticalScrollBar();
    bar->setValue(bar->maximum() / 2);
    const qsizetype topLine = m_lines.lineAt(m_view->topPosition());
    QVERIFY2(topLine > 400000 && topLine < 600000, qPrintable(QString::number(topLine)));
    // Every row starts at a line here, and the view starts at a row.
    QCOMPARE(m_view->topPosition(), m_lines.lineStart(topLine));
    QVERIFY(shows(m_view->topPosition()));
}

void TestTextViewScroll::scrollingBackAndForthReturns_data()
{
    // `start` is in thousandths of the bar's maximum. `pixels` and `angle` are the deltas of one
    // wheel event, where a negative y scrolls down; null pixels stand for a plain wheel.
    QTest::addColumn<int>("start");
    QTest::addColumn<QPoint>("pixels");
    QTest::addColumn<QPoint>("angle");
    QTest::newRow("wheel at the top") << 0 << QPoint() << QPoint(0, -120);
    QTest::newRow("wheel in the middle") << 500 << QPoint() << QPoint(0, -120);
    QTest::newRow("touchpad pixels in the middle") << 500 << QPoint(0, -7) << QPoint(0, -7);
    QTest::newRow("touchpad pixels near the end") << 999 << QPoint(0, 5) << QPoint(0, 5);
}

void TestTextViewScroll::scrollingBackAndForthReturns()
{
    m_view->loadText(m_fewerLines);
    QFETCH(int, start);
    QFETCH(QPoint, pixels);
    QFETCH(QPoint, angle);
    QScrollBar *bar = m_view->verticalScrollBar();
    // Multiplied in 64 bits, since a maximum above some 2.1 million times 999 no longer fits an
    // int.
    bar->setValue(int(qint64(bar->maximum()) * start / 1000));
    const qsizetype top = m_view->topPosition();
    const int value = bar->value();
    const QPointF at(50, 50);
    // A sign of 1 scrolls the way the row says, -1 the same distance back.
    const auto wheel = [&](int sign) {
        QWheelEvent event(at, m_view->viewport()->mapToGlobal(at), pixels * sign, angle * sign,
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(m_view->viewport(), &event);
    };
    for (int i = 0; i < 10; ++i) {
        const int before = bar->value();
        wheel(1);
        // The thumb follows the view one way only, never back.
        QVERIFY(pixels.y() > 0 ? bar->value() <= before : bar->value() >= before);
    }
    // A view that ignored the wheel would also pass the checks for returning below, so it must
    // have moved first.
    if (start < 999)
        QVERIFY(m_view->topPosition() != top);
    for (int i = 0; i < 10; ++i)
        wheel(-1);
    // Both must match exactly: ten steps each way would add up any rounding that differs between
    // the directions.
    QCOMPARE(m_view->topPosition(), top);
    QCOMPARE(bar->value(), value);
}

void TestTextViewScroll::editsAboveKeepTheViewStill()
{
    m_view->loadText(m_fewerLines);
    QScrollBar *bar = m_view->verticalScrollBar();
    bar->setValue(bar->maximum() / 3);
    const qsizetype top = m_view->topPosition();
    const int maximum = bar->maximum();
    // Typing on a line in view changes the scroll bar's estimate, never what is shown.
    const qsizetype onScreen = m_fewerLines.lineStart(m_fewerLines.lineAt(top) + 3);
    // The caret goes three lines below the top, which is already in view, so placing it must not
    // scroll.
    m_view->setSelection(onScreen, onScreen);
    QCOMPARE(m_view->topPosition(), top);
    for (int i = 0; i < 2; ++i) {
        QTest::keyClick(m_view.get(), Qt::Key_Return);
        QTest::keyClicks(m_view.get(), QStringLiteral("ab"));
    }
    QCOMPARE(m_view->topPosition(), top);
    // Two line breaks were typed, so there are more lines to scroll through.
    QVERIFY(bar->maximum() > maximum);
    // A typed run ends with its line break: three runs.
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(m_view.get(), Qt::Key_Z, Qt::ControlModifier);
    // The typing was a break, then "ab" with a break, then "ab"; undoing these three gives back
    // the loaded text, and the estimate must return to its old value as well.
    QVERIFY(m_view->text().contentEquals(m_fewerLines));
    QCOMPARE(m_view->topPosition(), top);
    QCOMPARE(bar->maximum(), maximum);
}

void TestTextViewScroll::resizeKeepsTheTopLine()
{
    m_view->loadText(m_fewerLines);
    QScrollBar *bar = m_view->verticalScrollBar();
    bar->setValue(bar->maximum() / 2);
    const qsizetype top = m_view->topPosition();
    m_view->resize(250, 200);
    // The new size has to reach the viewport before the top position says anything about it.
    QTRY_COMPARE(m_view->viewport()->width(), 250 - bar->width());
    QCOMPARE(m_view->topPosition(), top);
    m_view->resize(600, 400);
    // The viewport is expected to have the full height of the view, with no horizontal scroll bar
    // taking a part.
    QTRY_COMPARE(m_view->viewport()->height(), 400);
    QCOMPARE(m_view->topPosition(), top);
}

void TestTextViewScroll::pageDownMovesCaretAndView()
{
    QTest::keyClick(m_view.get(), Qt::Key_PageDown);
    const qsizetype line = m_lines.lineAt(m_view->cursorPosition());
    QVERIFY(line > 3);
    QVERIFY(shows(m_view->cursorPosition()));
    QVERIFY(m_view->topPosition() > 0);
    QTest::keyClick(m_view.get(), Qt::Key_PageDown);
    QCOMPARE(m_lines.lineAt(m_view->cursorPosition()), 2 * line);
    QTest::keyClick(m_view.get(), Qt::Key_PageUp);
    QTest::keyClick(m_view.get(), Qt::Key_PageUp);
    // Two pages up undo two pages down, for the caret as well as the view.
    QCOMPARE(m_view->cursorPosition(), 0);
    QCOMPARE(m_view->topPosition(), 0);
}

void TestTextViewScroll::selectionIsScrolledIntoView()
{
    const qsizetype far = m_lines.lineStart(765432);
    m_view->setSelection(far, far + 4);
    QVERIFY(shows(far));
    // The selection covers the word "line", whose last character is at far + 3; its end at far + 4
    // is not part of it.
    QVERIFY(shows(far + 3));
    // 432 lines further up and out of view again, so this scrolls the other way, for a bare caret.
    const qsizetype near = m_lines.lineStart(765000);
    m_view->setSelection(near, near);
    QVERIFY(shows(near));
}

void TestTextViewScroll::longLineScrollsThroughItsSegments()
{
    // One line of half a million units, with and without break opportunities.
    for (const QString &unit : {QStringLiteral("word "), QStringLiteral("aaaaa")}) {
        // Five units repeated 100000 times: the first text can break at its spaces, the second
        // offers no place to break.
        const QString line = unit.repeated(100000);
        m_view->loadText(Text(line));
        QScrollBar *bar = m_view->verticalScrollBar();
        QVERIFY(bar->maximum() > 100);
        bar->setValue(bar->maximum() / 2);
        const qsizetype top = m_view->topPosition();
        // The top must lie in the middle half of the line, between 125000 and 375000.
        QVERIFY(top > line.size() / 4 && top < line.size() * 3 / 4);
        QVERIFY(shows(top));
        QTest::keyClick(m_view.get(), Qt::Key_End, Qt::ControlModifier);
        QVERIFY(shows(line.size() - 1));
        QCOMPARE(bar->value(), bar->maximum());
        // Walking up a few pages row by row never skips or repeats a row.
        qsizetype previous = m_view->topPosition();
        for (int i = 0; i < 30; ++i) {
            bar->triggerAction(QAbstractSlider::SliderSingleStepSub);
            const qsizetype now = m_view->topPosition();
            QVERIFY(now < previous);
            // The row now on top must end where the former top row began. A skipped row would
            // leave a gap between the two, and a repeated one fails the check before.
            QCOMPARE(m_view->accessVisualLine(now).second, previous);
            previous = now;
        }
    }
}

void TestTextViewScroll::everyStepIsOneRow_data()
{
    QTest::addColumn<int>("face");
    QTest::addColumn<qreal>("size");
    QTest::addColumn<bool>("wrapped");
    QTest::addColumn<QString>("how");
    // Fonts whose height is not a whole number of pixels, unlike their rows (Liberation Sans
    // at 9 points: 13.41 against rows of 14), so that a step of the font's height falls short of
    // a row every so often.
    for (const char *how : {"arrow", "wheel"}) {
        // Two ways, two kinds of line and three fonts give twelve rows.
        for (const bool wrapped : {false, true}) {
            const char *lines = wrapped ? "wrapped lines" : "short lines";
            QTest::addRow("%s, Liberation Sans 9 pt, %s", how, lines)
                << int(TestFonts::Face::LiberationSans) << 9.0 << wrapped << how;
            QTest::addRow("%s, DejaVu Sans 10 pt, %s", how, lines)
                << int(TestFonts::Face::DejaVuSans) << 10.0 << wrapped << how;
            QTest::addRow("%s, Liberation Mono 11 pt, %s", how, lines)
                << int(TestFonts::Face::LiberationMono) << 11.0 << wrapped << how;
        }
    }
}

void TestTextViewScroll::everyStepIsOneRow()
{
    QFETCH(int, face);
    QFETCH(qreal, size);
    QFETCH(bool, wrapped);
    QFETCH(QString, how);
    m_view->setFont(TestFonts::font(TestFonts::Face(face), size));
    QString text;
    // The 400 short lines end in a break and so make 401 rows with the empty last one. The 150
    // long ones, each a phrase repeated 30 times, must wrap to pass 400.
    for (int i = 0; i < (wrapped ? 150 : 400); ++i)
        text += (wrapped ? QStringLiteral("line %1 ").arg(i).repeated(30)
                         : QStringLiteral("line %1").arg(i)) +
                u'\n';
    m_view->loadText(Text(text));
    // Where every row starts, as the view lays it out.
    QList<qsizetype> rows;
    // A row starts wherever the visual line holding a position begins at that position. The end of
    // the text is included, for the empty row after the last break.
    for (qsizetype p = 0; p <= text.size(); ++p) {
        if (m_view->accessVisualLine(p).first == p && (rows.isEmpty() || rows.last() != p))
            rows << p;
    }
    QVERIFY(rows.size() > 400);
    QScrollBar *bar = m_view->verticalScrollBar();
    // A wheel's notch is as many rows as the desktop says, every one.
    const int perStep = how == u"wheel" ? QApplication::wheelScrollLines() : 1;
    // Moves one step down for 1 and up for -1; the wheel's angle has the opposite sign, 120 being
    // one notch.
    const auto step = [&](int sign) {
        if (how == u"arrow") {
            bar->triggerAction(sign > 0 ? QAbstractSlider::SliderSingleStepAdd
                                        : QAbstractSlider::SliderSingleStepSub);
        } else {
            const QPointF at(50, 50);
            QWheelEvent wheel(at, m_view->viewport()->mapToGlobal(at), QPoint(),
                              QPoint(0, -120 * sign), Qt::NoButton, Qt::NoModifier,
                              Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(m_view->viewport(), &wheel);
        }
    };
    // Stops about 60 steps short of the end, where the view could no longer put each row at its
    // top. With 401 rows and three per notch that is 133 - 60 = 73 steps. At 13.41 against 14
    // pixels, a hundred single steps would fall 59 pixels behind, more than four rows.
    const int steps = std::min(100, int(rows.size() / perStep) - 60);
    for (int i = 1; i <= steps; ++i) {
        step(1);
        QCOMPARE(m_view->topPosition(), rows.at(i * perStep));
    }
    // The way back passes the same rows in reverse and ends at the first, so an error in one
    // direction only is found too.
    for (int i = steps - 1; i >= 0; --i) {
        step(-1);
        QCOMPARE(m_view->topPosition(), rows.at(i * perStep));
    }
}

QTEST_MAIN(TestTextViewScroll)
#include "tst_textviewscroll.moc"
