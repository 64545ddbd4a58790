// SPDX-License-Identifier: GPL-3.0-or-later
#include "documents/savestrategy.h"

#include <QTest>

// The tables below carry these enums in their columns, which needs both types known to Qt's
// meta-type system before their first use. The tests hand plain values to SaveStrategy and compare
// its decisions, without touching a file, so they run without an application object.
Q_DECLARE_METATYPE(SaveStrategy::Way)
Q_DECLARE_METATYPE(SaveStrategy::Obstacle)

class TestSaveStrategy : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void choose_data();
    void choose();
    void afterReplaceFailed_data();
    void afterReplaceFailed();
    void backupGoesToTheStateFolderFirst();
};

// The rows cover the order of the questions as well as the answers: a file that does not exist yet
// is a Replace even where replaceable is false, and more than one link means InPlace even where
// replaceable is true.
void TestSaveStrategy::choose_data()
{
    using W = SaveStrategy::Way;
    QTest::addColumn<bool>("exists");
    QTest::addColumn<quint64>("links");
    QTest::addColumn<bool>("replaceable");
    QTest::addColumn<SaveStrategy::Way>("way");

    QTest::newRow("new file") << false << quint64(1) << true << W::Replace;
    QTest::newRow("new file in a sticky folder") << false << quint64(1) << false << W::Replace;
    QTest::newRow("one link") << true << quint64(1) << true << W::Replace;
    QTest::newRow("hard links: every name must see the new text")
        << true << quint64(2) << true << W::InPlace;
    QTest::newRow("many hard links") << true << quint64(40) << true << W::InPlace;
    QTest::newRow("sticky folder, someone else's file")
        << true << quint64(1) << false << W::InPlace;
}

void TestSaveStrategy::choose()
{
    QFETCH(bool, exists);
    QFETCH(quint64, links);
    QFETCH(bool, replaceable);
    QFETCH(SaveStrategy::Way, way);
    SaveStrategy::Target target;
    // The three fields fetched from the row are set here; whatever else a Target holds keeps its
    // default.
    target.exists = exists;
    target.links = links;
    target.replaceable = replaceable;
    QCOMPARE(SaveStrategy::choose(target), way);
}

void TestSaveStrategy::afterReplaceFailed_data()
{
    using W = SaveStrategy::Way;
    using O = SaveStrategy::Obstacle;
    QTest::addColumn<bool>("exists");
    QTest::addColumn<SaveStrategy::Obstacle>("obstacle");
    QTest::addColumn<SaveStrategy::Way>("way");

    QTest::newRow("folder takes no new file") << true << O::NoNewFile << W::InPlace;
    QTest::newRow("owner or attributes not kept") << true << O::MetadataNotKept << W::InPlace;
    QTest::newRow("no room for a second copy") << true << O::NoRoom << W::InPlace;
    QTest::newRow("rename refused") << true << O::RenameRefused << W::InPlace;
    // The one obstacle that stops the save of an existing file: after the other four, writing in
    // place may still work.
    QTest::newRow("write error") << true << O::Failed << W::Refuse;
    // With no existing file there is nothing to write in place, so each of the five obstacles ends
    // in Refuse. The obstacle's number keeps the row names distinct.
    for (const O obstacle :
         {O::NoNewFile, O::MetadataNotKept, O::NoRoom, O::RenameRefused, O::Failed})
        QTest::addRow("new file, obstacle %d", int(obstacle)) << false << obstacle << W::Refuse;
}

void TestSaveStrategy::afterReplaceFailed()
{
    QFETCH(bool, exists);
    QFETCH(SaveStrategy::Obstacle, obstacle);
    QFETCH(SaveStrategy::Way, way);
    SaveStrategy::Target target;
    target.exists = exists;
    QCOMPARE(SaveStrategy::afterReplaceFailed(target, obstacle), way);
}

void TestSaveStrategy::backupGoesToTheStateFolderFirst()
{
    // Comparing lists checks the order too, so swapping the two places fails the test.
    const QList<SaveBackup::Place> expected{SaveBackup::Place::StateFolder,
                                            SaveBackup::Place::BesideFile};
    QCOMPARE(SaveStrategy::backupPlaces(), expected);
}

QTEST_APPLESS_MAIN(TestSaveStrategy)
#include "tst_savestrategy.moc"
