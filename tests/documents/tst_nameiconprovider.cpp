// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/nameiconprovider.h"
#include "support/testenvironment.h"

#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QTemporaryDir>
#include <QtTest>

class TestNameIconProvider : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { prepareTestEnvironment(); }
    void typeComesFromTheNameAlone_data();
    void typeComesFromTheNameAlone();
};

void TestNameIconProvider::typeComesFromTheNameAlone_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<QString>("expected");

    const QString plainText = QMimeDatabase().mimeTypeForName("text/plain").comment();
    QTest::newRow("no extension, PDF inside") << "report" << QByteArray("%PDF-1.4\n") << "File";
    QTest::newRow("no extension, script inside")
        << "script" << QByteArray("#!/bin/sh\necho\n") << "File";
    QTest::newRow(".txt, PDF inside") << "notes.txt" << QByteArray("%PDF-1.4\n") << plainText;
    QTest::newRow("folder") << "folder" << QByteArray() << "Folder";
}

void TestNameIconProvider::typeComesFromTheNameAlone()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, contents);
    QFETCH(QString, expected);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(name);
    if (name == QLatin1String("folder")) {
        QVERIFY(QDir(dir.path()).mkdir(name));
    } else {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(contents);
    }
    NameIconProvider provider;
    QCOMPARE(provider.type(QFileInfo(path)), expected);
    QVERIFY(!provider.icon(QFileInfo(path)).isNull());
}

QTEST_MAIN(TestNameIconProvider)
#include "tst_nameiconprovider.moc"
