// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/piecetree.h"

#include <QTest>

#include <cmath>
#include <random>

using PieceTree::Node;
using PieceTree::NodePtr;

namespace {

// What inspect() gathers in one walk of a tree: the number of nodes met, and the first fault with
// its text. Once ok is false it stays false.
struct Shape {
    qsizetype pieces = 0;
    bool ok = true;
    QString fault;
};

// Checks every node: cached totals, heights, AVL balance and piece bounds. Returns its height.
int inspect(const Node *node, Shape &shape)
{
    if (!node)
        return 0;
    // Both children are inspected before the node itself, so a wrong total is reported where it
    // arises and not at an ancestor that merely adds it up.
    const int left = inspect(node->left.get(), shape);
    const int right = inspect(node->right.get(), shape);
    ++shape.pieces;
    // Keeps the text of the first fault; later ones are often its consequences.
    auto fail = [&shape](const QString &why) {
        if (shape.ok)
            shape.fault = why;
        shape.ok = false;
    };
    const qsizetype length = node->piece.length;
    if (length < 1 || length > PieceTree::MaxPieceUnits)
        fail(QStringLiteral("piece of %1 units").arg(length));
    if (node->piece.breaks != QStringView(node->piece.data, length).count(u'\n'))
        fail(QStringLiteral("piece's break count is wrong"));
    if (node->size != PieceTree::sizeOf(node->left) + length + PieceTree::sizeOf(node->right))
        fail(QStringLiteral("cached size is wrong"));
    if (node->breaks !=
        PieceTree::breaksOf(node->left) + node->piece.breaks + PieceTree::breaksOf(node->right))
        fail(QStringLiteral("cached break count is wrong"));
    if (node->height != std::max(left, right) + 1)
        fail(QStringLiteral("cached height is wrong"));
    if (std::abs(left - right) > 1)
        fail(QStringLiteral("unbalanced: %1 against %2").arg(left).arg(right));
    // This is the cached height, already compared with the children's above, so the parent's
    // checks rest on a checked value.
    return node->height;
}

// Reads the whole tree in text order through one cursor. An empty span means the end, which is why
// pieces may not be empty.
QString flatten(const NodePtr &root)
{
    QString all;
    PieceTree::Cursor cursor;
    cursor.seek(root.get(), 0);
    for (QStringView span = cursor.take(); !span.isEmpty(); span = cursor.take())
        all += span;
    return all;
}

} // namespace

// The tree's balance cannot be seen through Text, so it is checked here, node by node.
class TestPieceTree : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void staysBalanced_data();
    void staysBalanced();
};

void TestPieceTree::staysBalanced_data()
{
    // Per step: where an edit goes (0 = front, 1 = middle, 2 = end, 3 = anywhere), how many
    // units it removes at most and how many it inserts at most.
    QTest::addColumn<int>("where");
    QTest::addColumn<int>("removeAtMost");
    QTest::addColumn<int>("insertAtMost");
    QTest::addColumn<int>("steps");
    // The starting text averages 3000 runs of 151.5 units, about 454,500. At 4500 units a step it
    // is gone after roughly 100 steps, and the remaining steps edit an empty tree.
    QTest::newRow("deleting from the front") << 0 << 9000 << 0 << 400;
    QTest::newRow("deleting in the middle") << 1 << 700 << 0 << 1500;
    QTest::newRow("deleting at the end") << 2 << 5000 << 0 << 400;
    QTest::newRow("cutting and inserting anywhere") << 3 << 300 << 300 << 3000;
    QTest::newRow("inserting anywhere") << 3 << 0 << 40 << 3000;
    QTest::newRow("large inserts and deletes") << 3 << 20000 << 12000 << 300;
}

void TestPieceTree::staysBalanced()
{
    QFETCH(int, where);
    QFETCH(int, removeAtMost);
    QFETCH(int, insertAtMost);
    QFETCH(int, steps);
    // The fixed seed repeats the same edits on each run, so a failure can be reproduced.
    std::mt19937 random(11);
    auto pick = [&random](qsizetype low, qsizetype high) {
        return std::uniform_int_distribution<qsizetype>(low, high)(random);
    };
    // Start from many small pieces, as a long editing session leaves them.
    QString expected;
    NodePtr root;
    for (int i = 0; i < 3000; ++i) {
        const QString run = QString(pick(1, 300), QChar(u'a' + i % 26)) + u'\n';
        const qsizetype at = pick(0, expected.size());
        auto [left, right] = PieceTree::split(root, at);
        root = PieceTree::insertBetween(std::move(left), run, std::move(right));
        expected.insert(at, run);
    }
    for (int step = 0; step < steps; ++step) {
        const qsizetype size = expected.size();
        // Clipped to the text, so that size - removed below is never negative and stays a valid
        // upper bound for pick().
        const qsizetype removed = std::min<qsizetype>(pick(0, removeAtMost), size);
        const qsizetype at = where == 0   ? 0
                             : where == 1 ? (size - removed) / 2
                             : where == 2 ? size - removed
                                          : pick(0, size - removed);
        QString inserted(pick(0, insertAtMost), QChar(u'A' + step % 26));
        // An empty string has no index to pick: the bounds would be 0 and -1.
        if (!inserted.isEmpty())
            inserted[pick(0, inserted.size() - 1)] = u'\n';
        // Two splits cut out the removed range. With 10 units, at 4 and removed 3, left holds
        // units 0 to 3, rest 4 to 9 and right 7 to 9.
        auto [left, rest] = PieceTree::split(root, at);
        NodePtr right = PieceTree::split(rest, removed).second;
        root = PieceTree::insertBetween(std::move(left), inserted, std::move(right));
        expected.replace(at, removed, inserted);
        // An inspection visits each node and counts breaks in each piece, so it runs on one step
        // in 50 and after the last.
        if (step % 50 == 0 || step == steps - 1) {
            Shape shape;
            const int height = inspect(root.get(), shape);
            QVERIFY2(shape.ok, qPrintable(shape.fault));
            // The height limit of an AVL tree, about 1.44 log2(n + 2), slightly rounded up. For
            // 3000 pieces it gives 16.7, so a height of 16 passes and 17 fails.
            QVERIFY(height <= 1.45 * std::log2(double(shape.pieces) + 2));
        }
    }
    // inspect() does not see which characters the pieces hold or in what order; this comparison
    // does.
    QCOMPARE(flatten(root), expected);
}

QTEST_APPLESS_MAIN(TestPieceTree)

#include "tst_piecetree.moc"
