#include "engine/edithistory.h"
#include "support/testenvironment.h"

#include <QtTest>

// Which edits merge into one undo step, what a merged step says changed, and the clean state.
class TestEditHistory : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { prepareTestEnvironment(); }

    void merging_data();
    void merging();
    void cleanState();
    void typedRunsEndWithALineBreak();
    void budgetDropsTheOldestSteps_data();
    void budgetDropsTheOldestSteps();
};

namespace {
struct Edit {
    EditHistory::Kind kind;
    qsizetype position;
    qsizetype removed;
    QString inserted;
};

// Applies the edits to `start`, recording each, and returns the history's steps afterwards.
Text record(EditHistory &history, Text text, const QList<Edit> &edits)
{
    for (const Edit &edit : edits) {
        EditHistory::Step step;
        step.before = text;
        text = text.replaced(edit.position, edit.removed, edit.inserted);
        step.after = text;
        step.position = edit.position;
        step.removed = edit.removed;
        step.added = edit.inserted.size();
        step.kind = edit.kind;
        history.record(step);
    }
    return text;
}
} // namespace

Q_DECLARE_METATYPE(QList<Edit>)

void TestEditHistory::merging_data()
{
    using K = EditHistory::Kind;
    QTest::addColumn<QString>("start");
    QTest::addColumn<QList<Edit>>("edits");
    QTest::addColumn<int>("steps");

    QTest::newRow("typed run") << ""
                               << QList<Edit>{{K::Typing, 0, 0, "a"},
                                              {K::Typing, 1, 0, "b"},
                                              {K::Typing, 2, 0, "c"}}
                               << 1;
    QTest::newRow("typing elsewhere")
        << "xyz" << QList<Edit>{{K::Typing, 0, 0, "a"}, {K::Typing, 3, 0, "b"}} << 2;
    QTest::newRow("typing over a selection, then on")
        << "hello" << QList<Edit>{{K::Typing, 1, 3, "E"}, {K::Typing, 2, 0, "L"}} << 1;
    QTest::newRow("backspacing") << "abcd"
                                 << QList<Edit>{{K::Backspace, 3, 1, ""},
                                                {K::Backspace, 2, 1, ""},
                                                {K::Backspace, 1, 1, ""}}
                                 << 1;
    QTest::newRow("deleting forward")
        << "abcd" << QList<Edit>{{K::Delete, 1, 1, ""}, {K::Delete, 1, 1, ""}} << 1;
    QTest::newRow("typing then backspacing")
        << "" << QList<Edit>{{K::Typing, 0, 0, "ab"}, {K::Backspace, 1, 1, ""}} << 2;
    QTest::newRow("commands never merge")
        << "abc" << QList<Edit>{{K::Command, 3, 0, "d"}, {K::Command, 4, 0, "e"}} << 2;
}

void TestEditHistory::merging()
{
    QFETCH(QString, start);
    QFETCH(QList<Edit>, edits);
    EditHistory history;
    const Text original(start);
    const Text final = record(history, original, edits);
    QTEST(int(history.size()), "steps");

    // The merged step still says exactly what changed: replaying its range gives the result,
    // and undoing every step gives the start back.
    const EditHistory::Step *last = history.undo();
    QVERIFY(last);
    QString replayed = last->before.toString();
    replayed.replace(last->position, last->removed, final.mid(last->position, last->added));
    QCOMPARE(replayed, final.toString());
    QVERIFY(last->after.contentEquals(final));
    const EditHistory::Step *first = last;
    while (const EditHistory::Step *step = history.undo())
        first = step;
    QVERIFY(first->before.contentEquals(original));
}

void TestEditHistory::cleanState()
{
    using K = EditHistory::Kind;
    EditHistory history;
    QVERIFY(history.isClean());
    Text text = record(history, Text(), {{K::Typing, 0, 0, "a"}});
    QVERIFY(!history.isClean());
    history.markClean();
    // Typing on after a save is a step of its own, so undo stops at the saved text.
    text = record(history, text, {{K::Typing, 1, 0, "b"}});
    QCOMPARE(history.size(), 2);
    QVERIFY(!history.isClean());
    history.undo();
    QVERIFY(history.isClean());
    history.undo();
    QVERIFY(!history.isClean());
    history.redo();
    QVERIFY(history.isClean());
    // A new edit after undoing past the clean state can never reach it again.
    history.undo();
    record(history, Text(), {{K::Command, 0, 0, "x"}});
    history.undo();
    QVERIFY(!history.isClean());
    history.markDirty();
    QVERIFY(!history.isClean());
}

void TestEditHistory::typedRunsEndWithALineBreak()
{
    using K = EditHistory::Kind;
    EditHistory history;
    record(history, Text(),
           {{K::Typing, 0, 0, "a"},
            {K::Typing, 1, 0, "\n"},
            {K::Typing, 2, 0, "b"},
            {K::Typing, 3, 0, "c"}});
    QCOMPARE(history.size(), 2);
    const EditHistory::Step *last = history.undo();
    QCOMPARE(last->after.mid(last->position, last->added), QStringLiteral("bc"));
    const EditHistory::Step *first = history.undo();
    QCOMPARE(first->after.mid(first->position, first->added), QStringLiteral("a\n"));
}

void TestEditHistory::budgetDropsTheOldestSteps_data()
{
    QTest::addColumn<int>("replaces");
    QTest::addColumn<int>("documentUnits");
    QTest::addColumn<int>("kept");
    // A budget of 1 MB; each whole replace keeps the text it replaced, two bytes a unit.
    QTest::newRow("small documents keep every step") << 10 << 1000 << 10;
    QTest::newRow("large ones the newest that fit") << 10 << 200000 << 2;
    QTest::newRow("one larger than the budget is still kept") << 3 << 2000000 << 1;
}

void TestEditHistory::budgetDropsTheOldestSteps()
{
    QFETCH(int, replaces);
    QFETCH(int, documentUnits);
    QFETCH(int, kept);
    using K = EditHistory::Kind;
    EditHistory history;
    history.setBudget(1 << 20);
    Text text(QString(documentUnits, u'0'));
    QList<Text> versions{text};
    history.markClean();
    for (int i = 1; i <= replaces; ++i) {
        EditHistory::Step step;
        step.before = text;
        text = Text(QString(documentUnits, QChar(u'0' + i % 10)));
        step.after = text;
        step.removed = documentUnits;
        step.added = documentUnits;
        step.kind = K::Whole;
        // No edit is refused: every one is recorded, whatever the history holds.
        history.record(step);
        versions << text;
        QVERIFY(history.memoryUse() <= history.budget() || history.size() == 1);
    }
    QTEST(int(history.size()), "kept");
    // The steps kept are the newest, and undo goes back through them in order.
    for (int i = 0; i < kept; ++i) {
        const EditHistory::Step *step = history.undo();
        QVERIFY(step);
        QVERIFY(step->before.contentEquals(versions.at(replaces - 1 - i)));
    }
    QVERIFY(!history.canUndo());
    // Where the saved version was forgotten, no undo reaches it any more.
    QCOMPARE(history.isClean(), kept == replaces);
}

QTEST_MAIN(TestEditHistory)
#include "tst_edithistory.moc"
