// SPDX-License-Identifier: GPL-3.0-or-later
#include "recovery/edittracker.h"

#include <QRandomGenerator>
#include <QTest>

namespace {

// The tracker's stretches, turned into edits of the earlier text as the journal writes them.
QString replay(QString base, const EditTracker &tracker, const QString &current)
{
    for (const EditTracker::Range &r : tracker.ranges())
        base.replace(r.position, r.removed, current.mid(r.position, r.length));
    return base;
}

} // namespace

class TestEditTracker : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void stretchesRebuildTheText_data();
    void stretchesRebuildTheText();
    void typingStaysOneStretch();
    void changeThatDoesNotFitIsRefused_data();
    void changeThatDoesNotFitIsRefused();
};

void TestEditTracker::stretchesRebuildTheText_data()
{
    QTest::addColumn<int>("edits");
    QTest::addColumn<int>("spread"); // how far apart edits fall: 0 anywhere, else near the last
    QTest::addColumn<int>("flushEvery");

    QTest::newRow("typing in one place") << 2000 << 3 << 200;
    QTest::newRow("edits all over") << 2000 << 0 << 50;
    // More stretches than the tracker keeps apart, so it must join some.
    QTest::newRow("many stretches joined") << 3000 << 0 << 3000;
    QTest::newRow("a flush after every edit") << 500 << 0 << 1;
}

// A model test: random changes to a string and to the tracker alike; at every flush the
// stretches, applied to the text of the last flush, must give the current text.
void TestEditTracker::stretchesRebuildTheText()
{
    QFETCH(int, edits);
    QFETCH(int, spread);
    QFETCH(int, flushEvery);
    QRandomGenerator random(quint32(edits * 31 + spread * 7 + flushEvery));
    QString current = QStringLiteral("The quick brown fox jumps over the lazy dog.\n").repeated(40);
    QString flushed = current;
    EditTracker tracker;
    tracker.reset(current.size());
    qsizetype last = 0;
    for (int i = 1; i <= edits; ++i) {
        qsizetype position = spread == 0
                                 ? qsizetype(random.bounded(quint32(current.size() + 1)))
                                 : std::clamp<qsizetype>(last + random.bounded(-spread, spread + 1),
                                                         0, current.size());
        const qsizetype removed = random.bounded(3) == 0
                                      ? qsizetype(random.bounded(quint32(
                                            std::min<qsizetype>(current.size() - position, 8) + 1)))
                                      : 0;
        const QString added = QString(qsizetype(random.bounded(random.bounded(5) == 0 ? 40 : 2)),
                                      QChar(char16_t(u'A' + i % 26)));
        current.replace(position, removed, added);
        QVERIFY(tracker.note(position, removed, added.size()));
        last = position + added.size();
        QCOMPARE(tracker.length(), current.size());
        QVERIFY(tracker.ranges().size() <= EditTracker::MaxRanges);
        if (i % flushEvery == 0) {
            QCOMPARE(replay(flushed, tracker, current), current);
            flushed = current;
            tracker.reset(current.size());
        }
    }
    QCOMPARE(replay(flushed, tracker, current), current);
}

// A sentence typed with a few backspaces is one stretch holding only what was typed.
void TestEditTracker::typingStaysOneStretch()
{
    EditTracker tracker;
    tracker.reset(1000);
    for (int i = 0; i < 20; ++i)
        QVERIFY(tracker.note(500 + i, 0, 1));
    QVERIFY(tracker.note(519, 1, 0));
    QVERIFY(tracker.note(518, 1, 0));
    QCOMPARE(tracker.ranges().size(), std::size_t(1));
    QCOMPARE(tracker.ranges().front(), (EditTracker::Range{500, 0, 18}));
    QCOMPARE(tracker.pendingUnits(), 18);
    // Typed and deleted again: nothing is left to write.
    for (int i = 0; i < 18; ++i)
        QVERIFY(tracker.note(500, 1, 0));
    QVERIFY(tracker.isEmpty());
}

void TestEditTracker::changeThatDoesNotFitIsRefused_data()
{
    QTest::addColumn<qsizetype>("position");
    QTest::addColumn<qsizetype>("removed");
    QTest::addColumn<qsizetype>("added");

    // The stock widget counts a whole-text replacement with one more unit than the text has.
    QTest::newRow("one more than the text") << qsizetype(0) << qsizetype(11) << qsizetype(5);
    QTest::newRow("past the end") << qsizetype(11) << qsizetype(0) << qsizetype(1);
    QTest::newRow("negative position") << qsizetype(-1) << qsizetype(0) << qsizetype(1);
    QTest::newRow("negative count") << qsizetype(2) << qsizetype(-1) << qsizetype(0);
}

void TestEditTracker::changeThatDoesNotFitIsRefused()
{
    QFETCH(qsizetype, position);
    QFETCH(qsizetype, removed);
    QFETCH(qsizetype, added);
    EditTracker tracker;
    tracker.reset(10);
    QVERIFY(!tracker.note(position, removed, added));
}

QTEST_GUILESS_MAIN(TestEditTracker)
#include "tst_edittracker.moc"
