// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/edithistory.h"
#include "engine/textsource.h"
#include "support/testenvironment.h"

#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>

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
    void keepAtMost_data();
    void keepAtMost();
    void fileBytesReadOnDemandCostTheirPieces_data();
    void fileBytesReadOnDemandCostTheirPieces();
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

void TestEditHistory::keepAtMost_data()
{
    QTest::addColumn<int>("undone");
    QTest::addColumn<qint64>("keep");
    QTest::addColumn<int>("left");
    QTest::addColumn<int>("undoable");
    // Five whole replaces of 10,000 units, each step keeping 20 kB and a little more.
    QTest::newRow("everything fits") << 0 << (qint64(1) << 20) << 5 << 5;
    QTest::newRow("the oldest go") << 0 << qint64(50000) << 2 << 2;
    QTest::newRow("steps to redo go first") << 2 << qint64(70000) << 3 << 3;
    QTest::newRow("then the oldest") << 2 << qint64(50000) << 2 << 2;
    QTest::newRow("all of them if need be") << 0 << qint64(0) << 0 << 0;
}

// Making room for an edit: the steps that could be redone go first (the edit would end them),
// then the oldest, all of them if need be, and undo still goes back through what is left.
void TestEditHistory::keepAtMost()
{
    QFETCH(int, undone);
    QFETCH(qint64, keep);
    QFETCH(int, left);
    QFETCH(int, undoable);
    constexpr int replaces = 5;
    constexpr int units = 10000;
    EditHistory history;
    Text text(QString(units, u'0'));
    QList<Text> versions{text};
    for (int i = 1; i <= replaces; ++i) {
        EditHistory::Step step;
        step.before = text;
        text = Text(QString(units, QChar(u'0' + i)));
        step.after = text;
        step.removed = units;
        step.added = units;
        step.kind = EditHistory::Kind::Whole;
        history.record(step);
        versions << text;
    }
    for (int i = 0; i < undone; ++i)
        QVERIFY(history.undo());
    history.keepAtMost(keep);
    QVERIFY(history.memoryUse() <= keep);
    QCOMPARE(int(history.size()), left);
    QCOMPARE(history.canRedo(), left > undoable);
    for (int i = 0; i < undoable; ++i) {
        const EditHistory::Step *step = history.undo();
        QVERIFY(step);
        QVERIFY(step->before.contentEquals(versions.at(replaces - undone - 1 - i)));
    }
    QVERIFY(!history.canUndo());
}

void TestEditHistory::fileBytesReadOnDemandCostTheirPieces_data()
{
    QTest::addColumn<bool>("inMemory");
    QTest::addColumn<bool>("stillRead");
    QTest::addColumn<bool>("costsTheBytes");
    QTest::newRow("read from the file") << false << false << false;
    QTest::newRow("held in memory") << true << false << true;
    QTest::newRow("held in memory, still read by the document") << true << true << false;
}

// What a step keeps of a file's text is what forgetting it would free: pieces of a file read
// on demand, or bytes held in memory that nothing else reads.
void TestEditHistory::fileBytesReadOnDemandCostTheirPieces()
{
    QFETCH(bool, inMemory);
    QFETCH(bool, stillRead);
    QFETCH(bool, costsTheBytes);
    QByteArray bytes;
    for (int i = 0; i < 40000; ++i)
        bytes += "a line of text\n";
    std::shared_ptr<TextSource::Bytes> held;
    QTemporaryDir dir;
    if (inMemory) {
        held = TextSource::inMemory(bytes);
    } else {
        const QString path = dir.filePath(QStringLiteral("file.txt"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(bytes), bytes.size());
        file.close();
        held = TextSource::fromDescriptor(
            ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC), bytes.size());
    }
    QString error;
    const auto source = TextSource::index(held, TextSource::Options(), nullptr, &error);
    QVERIFY2(source, qPrintable(error));
    const Text before = Text::fromSource(source);
    EditHistory::Step step;
    step.before = before;
    step.after = stillRead ? before.replaced(0, 1, u"A") : Text(QString(before.size(), u'b'));
    step.removed = before.size();
    step.added = step.after.size();
    step.kind = EditHistory::Kind::Whole;
    EditHistory history;
    history.record(step);
    QCOMPARE(history.memoryUse() >= bytes.size(), costsTheBytes);
    QVERIFY(history.memoryUse() < bytes.size() * 2);
}

QTEST_MAIN(TestEditHistory)
#include "tst_edithistory.moc"
