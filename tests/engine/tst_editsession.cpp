// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/editsession.h"
#include "support/testenvironment.h"

#include <QtTest>

// Drives an edit session through its calls and signals. Apart from the position arithmetic, which
// is a static function, the tests load a text, which starts unmodified and with nothing to undo,
// change it, and compare text, caret and anchor or modified state with what is expected, often
// again after undo and redo. Positions are 0-based offsets in UTF-16 units. Signals are watched by
// lambdas or by QSignalSpy, and declaring TextChange as a metatype is what lets a test take one
// back out of a recorded signal's arguments.
Q_DECLARE_METATYPE(TextChange)

// Editing without a widget: every edit and undo, where the caret and the selection go, what is
// reported, and how positions follow an edit.
class TestEditSession : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { prepareTestEnvironment(); }

    void edits_data();
    void edits();
    void undoBringsBackTheCaret_data();
    void undoBringsBackTheCaret();
    void changesAreReportedExactly();
    void caretMovesAreReported();
    void modificationFollowsTheCleanState();
    void replaceAllIsOneStep();
    void movingTheSelection_data();
    void movingTheSelection();
    void positionsFollowAnEdit_data();
    void positionsFollowAnEdit();
    void documentPutAsideComesBackWhole_data();
    void documentPutAsideComesBackWhole();
    void growingTextKeepsCaretAndHistory();
};

void TestEditSession::edits_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("removed");
    QTest::addColumn<QString>("inserted");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<int>("caret");

    // The caret ends up after the inserted text: 2 + 2 = 4.
    QTest::newRow("insert") << "abcd" << 2 << 0 << "XY"
                            << "abXYcd" << 4;
    QTest::newRow("replace") << "abcd" << 1 << 2 << "-"
                             << "a-d" << 2;
    QTest::newRow("remove") << "abcd" << 0 << 3 << ""
                            << "d" << 0;
    // One unit follows position 3, so the removal of 9 takes just "d".
    QTest::newRow("range past the end is clamped") << "abcd" << 3 << 9 << "!"
                                                   << "abc!" << 4;
    // Position 7 becomes 2, the end of "ab", and the caret is counted from there: 2 + 1 = 3.
    QTest::newRow("position past the end is clamped") << "ab" << 7 << 0 << "c"
                                                      << "abc" << 3;
    // Text from outside gets line feeds, and the caret goes after what really went in.
    QTest::newRow("CRLF") << "Z" << 0 << 0 << "x\r\ny"
                          << "x\nyZ" << 3;
    QTest::newRow("lone CR") << "Z" << 1 << 0 << "x\ry\r"
                             << "Zx\ny\n"
                             << 5;
    // The first CR stands alone and the second belongs to the CRLF, so three units become two line
    // feeds and the caret is at 2, not 3.
    QTest::newRow("CR before CRLF") << "" << 0 << 0 << "\r\r\n"
                                    << "\n\n"
                                    << 2;
    // Only CR and CRLF are turned into line feeds; the Unicode line and paragraph separators are
    // kept, and all five units count.
    QTest::newRow("separators stay") << "" << 0 << 0 << "a\u2028b\u2029c"
                                     << "a\u2028b\u2029c" << 5;
}

void TestEditSession::edits()
{
    QFETCH(QString, text);
    QFETCH(int, position);
    QFETCH(int, removed);
    QFETCH(QString, inserted);
    EditSession session;
    session.load(Text(text));
    session.edit(position, removed, inserted, EditSession::Kind::Command);
    QTEST(session.text().toString(), "expected");
    QTEST(int(session.caret()), "caret");
    // Anchor and caret together mean that nothing is selected after an edit.
    QCOMPARE(session.anchor(), session.caret());
    QVERIFY(session.isModified());
    // Each row is a single step on a freshly loaded text, so one undo must bring back both the
    // text and the unmodified state.
    session.undo();
    QCOMPARE(session.text().toString(), text);
    QVERIFY(!session.isModified());
}

void TestEditSession::undoBringsBackTheCaret_data()
{
    QTest::addColumn<int>("anchor");
    QTest::addColumn<int>("caret");
    QTest::addColumn<int>("kind");
    // The last argument of edit: with -1, undo brings back the selection as it was before the
    // edit; with a position, it puts a lone caret there.
    QTest::addColumn<int>("restore");
    QTest::addColumn<int>("anchorAfterUndo");
    QTest::addColumn<int>("caretAfterUndo");

    using K = EditSession::Kind;
    // On "one two three", the selection replaced by "X".
    QTest::newRow("a command brings the selection back")
        << 4 << 7 << int(K::Command) << -1 << 4 << 7;
    // The anchor is after the caret here, a selection made backwards, and undo must keep that
    // direction instead of giving 4 and 7.
    QTest::newRow("typing over a selection brings it back")
        << 7 << 4 << int(K::Typing) << -1 << 7 << 4;
    // A deletion is undone with nothing selected, the caret where it was.
    QTest::newRow("a deletion brings the caret back alone")
        << 4 << 7 << int(K::Backspace) << 7 << 7 << 7;
}

void TestEditSession::undoBringsBackTheCaret()
{
    QFETCH(int, anchor);
    QFETCH(int, caret);
    QFETCH(int, kind);
    QFETCH(int, restore);
    EditSession session;
    session.load(Text(QStringLiteral("one two three")));
    session.setSelection(anchor, caret);
    // This removal is undone at once, so the edit under test is recorded while another step could
    // still be redone. The redo at the end must bring in the "X", not repeat this removal.
    session.replaceSelection(QString(), EditSession::Kind::Command);
    session.undo();
    session.setSelection(anchor, caret);
    // The edit needs the lower end of the selection, whichever way it was made: anchor 7 and caret
    // 4 give a start of 4 and 3 units to remove.
    const qsizetype start = session.selectionStart();
    session.edit(start, session.selectionEnd() - start, QStringLiteral("X"),
                 EditSession::Kind(kind), restore);
    QCOMPARE(session.caret(), start + 1);
    session.undo();
    QCOMPARE(session.text().toString(), QStringLiteral("one two three"));
    QTEST(int(session.anchor()), "anchorAfterUndo");
    QTEST(int(session.caret()), "caretAfterUndo");
    session.redo();
    QCOMPARE(session.text().toString(),
             QStringLiteral("one two three")
                 .replace(std::min(anchor, caret), std::abs(caret - anchor), u'X'));
}

void TestEditSession::changesAreReportedExactly()
{
    // A listener that keeps its own copy from the reported ranges alone stays equal to the text
    // through edits, merged runs, a whole replace, a move, undo and redo; the caret moves are
    // reported after the change they come with.
    EditSession session;
    session.load(Text(QStringLiteral("first line\nsecond line")));
    QString copy = session.text().toString();
    QStringList order;
    connect(&session, &EditSession::changed, this, [&](const TextChange &change) {
        // The change carries the text from before the edit, and the removed range must read the
        // same there as in the copy.
        QCOMPARE(change.before.mid(change.position, change.removed),
                 copy.mid(change.position, change.removed));
        // The session already holds the new text when the signal arrives, so the added range can
        // be read from it.
        copy.replace(change.position, change.removed,
                     session.text().mid(change.position, change.added));
        order << QStringLiteral("change");
    });
    connect(&session, &EditSession::caretMoved, this, [&] { order << QStringLiteral("caret"); });
    const auto same = [&] { return copy == session.text().toString(); };
    using K = EditSession::Kind;
    session.edit(10, 0, QStringLiteral(" typed"), K::Typing);
    // This goes on where the last typing ended, 10 + 6 = 16, and merges into its step, yet it is
    // still reported as a change and a caret move of its own.
    session.edit(16, 0, QStringLiteral("!"), K::Typing);
    QCOMPARE(order, (QStringList{"change", "caret", "change", "caret"}));
    session.edit(15, 2, QString(), K::Backspace, 17);
    // Four units go in as two line feeds. The report must say 2 added, or the copy would take too
    // much from the new text.
    session.edit(0, 3, QStringLiteral("\r\n\r\n"), K::Command);
    session.setSelection(4, 9);
    session.moveSelection(0);
    // The caller states which range differs: the whole old text gives way to the 7 units of "all
    // new".
    session.replaceAll(Text(QStringLiteral("all new")), 0, session.text().size(), 7);
    QVERIFY(same());
    int steps = 0;
    while (session.canUndo()) {
        session.undo();
        // Comparing after each undo finds the step whose reported range is wrong; the merged
        // typing must be reported as one range over its whole run.
        QVERIFY2(same(), qPrintable(QString::number(steps)));
        ++steps;
    }
    QCOMPARE(session.text().toString(), QStringLiteral("first line\nsecond line"));
    // Six editing calls leave five steps, as the two typed edits share one.
    QCOMPARE(steps, 5);
    while (session.canRedo()) {
        session.redo();
        QVERIFY(same());
    }
    QCOMPARE(session.text().toString(), QStringLiteral("all new"));
}

void TestEditSession::caretMovesAreReported()
{
    EditSession session;
    session.load(Text(QStringLiteral("hello")));
    QList<std::pair<qsizetype, qsizetype>> moves;
    connect(&session, &EditSession::caretMoved, this, [&](qsizetype, qsizetype) {
        // The pair is read from the session, not from the signal's arguments, so the session must
        // already be up to date when it reports the move.
        moves.append({session.anchor(), session.caret()});
    });
    session.setSelection(1, 4);
    session.setSelection(1, 4);
    // Both ends are clamped to the text, which gives 0 and 5 for "hello".
    session.setSelection(-3, 99);
    session.replaceSelection(QStringLiteral("x"), EditSession::Kind::Typing);
    // An edit that leaves the caret where it was moves nothing.
    session.edit(0, 1, QString(), EditSession::Kind::Delete, 0);
    session.edit(0, 0, QString(), EditSession::Kind::Command);
    // Six calls give four reports: selecting the same range again and the edit that changes
    // nothing add none.
    const QList<std::pair<qsizetype, qsizetype>> expected{{1, 4}, {0, 5}, {1, 1}, {0, 0}};
    QCOMPARE(moves, expected);
}

void TestEditSession::modificationFollowsTheCleanState()
{
    EditSession session;
    QSignalSpy changed(&session, &EditSession::modificationChanged);
    session.load(Text(QStringLiteral("saved")));
    QVERIFY(!session.isModified());
    session.edit(5, 0, QStringLiteral("!"), EditSession::Kind::Typing);
    // The spy was there before the load, so a count of 1 also shows that loading into an
    // unmodified session reports nothing.
    QCOMPARE(changed.size(), 1);
    session.setModified(false);
    QCOMPARE(changed.size(), 2);
    // Although it continues the typing before it, this edit must not merge across the saved state,
    // or the next undo would go past the saved text.
    session.edit(6, 0, QStringLiteral("?"), EditSession::Kind::Typing);
    QVERIFY(session.isModified());
    session.undo();
    QVERIFY(!session.isModified());
    QCOMPARE(changed.last().at(0).toBool(), false);
    // The saved state lies between two steps, so undoing beyond it counts as a modification too,
    // and redoing returns to it.
    session.undo();
    QVERIFY(session.isModified());
    QCOMPARE(changed.last().at(0).toBool(), true);
    session.redo();
    QVERIFY(!session.isModified());
    // Dropping the steps must leave the current text as the saved one.
    session.clearHistory();
    QVERIFY(!session.canUndo() && !session.canRedo());
    QVERIFY(!session.isModified());
    // Loading is a fresh document: not modified, nothing to undo.
    session.edit(0, 0, QStringLiteral("x"), EditSession::Kind::Typing);
    session.load(Text(QStringLiteral("fresh")));
    QVERIFY(!session.isModified());
    QVERIFY(!session.canUndo());
    QCOMPARE(session.caret(), 0);
}

void TestEditSession::replaceAllIsOneStep()
{
    EditSession session;
    session.load(Text(QStringLiteral("before")));
    session.setSelection(2, 4);
    // The 6 units of "before" are replaced by the 5 of "after".
    session.replaceAll(Text(QStringLiteral("after")), 0, 6, 5);
    QCOMPARE(session.text().toString(), QStringLiteral("after"));
    QCOMPARE(session.caret(), 0);
    QVERIFY(!session.hasSelection());
    session.undo();
    QCOMPARE(session.text().toString(), QStringLiteral("before"));
    QCOMPARE(session.anchor(), 2);
    QCOMPARE(session.caret(), 4);
    // Nothing removed and nothing added is no step at all.
    session.replaceAll(session.text(), 0, 0, 0);
    QVERIFY(!session.isModified());
    QVERIFY(session.canRedo());
}

void TestEditSession::movingTheSelection_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("end");
    // The target is counted in the text before the move. Moving 0 to 4 forward to 8 puts the four
    // units at 8 - 4 = 4 once they have been taken out.
    QTest::addColumn<int>("to");
    QTest::addColumn<QString>("expected");

    // On "one two three\nfour".
    QTest::newRow("forward") << 0 << 4 << 8 << "two one three\nfour";
    QTest::newRow("backward") << 8 << 13 << 0 << "threeone two \nfour";
    // 18 is the end of the text: 13 units, a line break and 4 more.
    QTest::newRow("to the next line") << 4 << 8 << 18 << "one three\nfourtwo ";
    // Target 6 lies within the range 4 to 8, so there is nothing to do.
    QTest::newRow("onto itself changes nothing") << 4 << 8 << 6 << "one two three\nfour";
}

void TestEditSession::movingTheSelection()
{
    QFETCH(int, start);
    QFETCH(int, end);
    QFETCH(int, to);
    const QString original = QStringLiteral("one two three\nfour");
    EditSession session;
    session.load(Text(original));
    session.setSelection(start, end);
    session.moveSelection(to);
    QTEST(session.text().toString(), "expected");
    QCOMPARE(session.selectedText(), original.mid(start, end - start));
    // The move onto itself records no step, so there is nothing to undo in that row.
    if (session.canUndo()) {
        session.undo();
        QCOMPARE(session.text().toString(), original);
        QCOMPARE(session.selectedText(), original.mid(start, end - start));
        // Taking the text out and putting it in elsewhere must be one step, not two.
        QVERIFY(!session.canUndo());
    }
}

void TestEditSession::positionsFollowAnEdit_data()
{
    QTest::addColumn<int>("at");
    QTest::addColumn<int>("expected");
    // 3 units at 10 replaced by 5.
    QTest::newRow("before") << 4 << 4;
    QTest::newRow("at the start") << 10 << 10;
    // The unit this position pointed at is gone, so it falls back to the start of the edit.
    QTest::newRow("inside") << 12 << 10;
    // The end of the removed range moves to the end of the new text, 13 - 3 + 5 = 15, while a
    // position at the start stays put.
    QTest::newRow("at the end") << 13 << 15;
    QTest::newRow("after") << 20 << 22;
}

void TestEditSession::positionsFollowAnEdit()
{
    QFETCH(int, at);
    QTEST(int(EditSession::follow(at, 10, 3, 5)), "expected");
}

// The tests defined below still run: they are declared as slots in the class, and Qt Test finds
// them through its meta-object.
QTEST_MAIN(TestEditSession)
#include "tst_editsession.moc"

void TestEditSession::documentPutAsideComesBackWhole_data()
{
    QTest::addColumn<bool>("modified");
    QTest::newRow("modified") << true;
    QTest::newRow("saved") << false;
}

// A document put aside while another is shown comes back as it was: its text, its caret and
// selection, whether it is modified, and every step of its undo history.
void TestEditSession::documentPutAsideComesBackWhole()
{
    QFETCH(bool, modified);
    EditSession session;
    session.load(Text(QStringLiteral("first")));
    // Commands don't merge, so these two edits give two steps to undo later, though the second
    // begins where the first ended.
    session.edit(5, 0, QStringLiteral(" second"), EditSession::Kind::Command);
    session.edit(12, 0, QStringLiteral(" third"), EditSession::Kind::Command);
    if (!modified)
        session.setModified(false);
    session.setSelection(2, 7);

    // The document is handed over with its history, and the text shown in its place starts without
    // one.
    EditSession::Document aside = session.exchange(Text(QStringLiteral("shown meanwhile")));
    QCOMPARE(session.text().toString(), QStringLiteral("shown meanwhile"));
    QVERIFY(!session.canUndo());
    QVERIFY(!session.isModified());

    QSignalSpy changed(&session, &EditSession::changed);
    session.restore(std::move(aside));
    QCOMPARE(changed.size(), 1);
    QCOMPARE(session.text().toString(), QStringLiteral("first second third"));
    QCOMPARE(session.anchor(), 2);
    QCOMPARE(session.caret(), 7);
    QCOMPARE(session.isModified(), modified);
    session.undo();
    QCOMPARE(session.text().toString(), QStringLiteral("first second"));
    // True in both rows: one undo leaves the saved state in the saved row, and in the other it is
    // still a step away from the text as loaded.
    QCOMPARE(session.isModified(), true);
    session.undo();
    QCOMPARE(session.text().toString(), QStringLiteral("first"));
    QVERIFY(!session.canUndo());
}

// More of a text still being read comes after it as no edit: nothing to undo, the caret and the
// selection stay, and only the growth is reported.
void TestEditSession::growingTextKeepsCaretAndHistory()
{
    EditSession session;
    session.load(Text(QStringLiteral("line 1\nline 2\n")));
    session.setSelection(3, 9);
    QSignalSpy changed(&session, &EditSession::changed);
    QSignalSpy grown(&session, &EditSession::grown);
    QSignalSpy modification(&session, &EditSession::modificationChanged);
    // The whole longer text is passed, not just the new part.
    session.extend(Text(QStringLiteral("line 1\nline 2\nline 3\n")));
    QCOMPARE(session.text().toString(), QStringLiteral("line 1\nline 2\nline 3\n"));
    QCOMPARE(session.anchor(), 3);
    QCOMPARE(session.caret(), 9);
    QVERIFY(!session.canUndo());
    QVERIFY(!session.isModified());
    QCOMPARE(changed.size(), 0);
    QCOMPARE(modification.size(), 0);
    QCOMPARE(grown.size(), 1);
    const auto change = grown.at(0).at(0).value<TextChange>();
    // The growth starts at the old length, 7 + 7 = 14, and adds the 7 units of the third line.
    QCOMPARE(change.position, 14);
    QCOMPARE(change.removed, 0);
    QCOMPARE(change.added, 7);
    // A text no longer than the one there is is no growth.
    session.extend(Text(QStringLiteral("line 1\n")));
    QCOMPARE(grown.size(), 1);
    QCOMPARE(session.text().size(), 21);
}
