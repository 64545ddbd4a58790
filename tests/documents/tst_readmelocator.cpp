// SPDX-License-Identifier: GPL-3.0-or-later
#include "documents/readmelocator.h"
#include "documentstestsupport.h"
#include "support/testenvironment.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

class TestReadMeLocator : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { prepareTestEnvironment(); }
    void programFolderFirstThenInstalledData();
    void findsTheFirstThatExists_data();
    void findsTheFirstThatExists();
};

void TestReadMeLocator::programFolderFirstThenInstalledData()
{
    const QStringList folders = ReadMeLocator::folders(QStringLiteral("/opt/moved/usr/bin"));
    QVERIFY(folders.size() >= 2);
    QCOMPARE(folders.first(), QStringLiteral("/opt/moved/usr/bin"));
    QCOMPARE(folders.last(), QStringLiteral("/opt/moved/usr/share/tarvik-text-editor"));
}

void TestReadMeLocator::findsTheFirstThatExists_data()
{
    QTest::addColumn<QStringList>("present"); // folders below the root holding a Readme.txt
    QTest::addColumn<QString>("found");
    QTest::newRow("beside the program")
        << QStringList{"usr/bin", "usr/share/tarvik-text-editor"} << "usr/bin";
    QTest::newRow("relocated install")
        << QStringList{"usr/share/tarvik-text-editor"} << "usr/share/tarvik-text-editor";
    QTest::newRow("nowhere") << QStringList{} << QString();
}

void TestReadMeLocator::findsTheFirstThatExists()
{
    QFETCH(QStringList, present);
    QFETCH(QString, found);
    QTemporaryDir root;
    QVERIFY(root.isValid());
    QVERIFY(QDir(root.path()).mkpath("usr/bin"));
    QVERIFY(QDir(root.path()).mkpath("usr/share/tarvik-text-editor"));
    for (const QString &folder : present)
        QVERIFY(writeFile(root.filePath(folder + "/Readme.txt"), "guide"));
    // A folder named like the file is not the file.
    if (!present.contains("usr/bin"))
        QVERIFY(QDir(root.path()).mkpath("usr/bin/Readme.txt"));

    const QString program = root.filePath("usr/bin");
    QStringList folders = ReadMeLocator::folders(program);
    folders.removeIf([&](const QString &f) { return !f.startsWith(root.path()); });
    QCOMPARE(ReadMeLocator::find(folders),
             found.isEmpty() ? QString() : root.filePath(found + "/Readme.txt"));
}

QTEST_GUILESS_MAIN(TestReadMeLocator)
#include "tst_readmelocator.moc"
