// SPDX-License-Identifier: GPL-3.0-or-later
#include "documents/fileidentity.h"
#include "documents/textfilereader.h"
#include "documents/textfilewriter.h"
#include "support/testenvironment.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <unistd.h>

// A file's identity tells whether the bytes a document came from are still on disk: the
// checksum must not depend on how the bytes were handed over, and the reader and writer must
// report the identity of exactly the bytes they read or wrote.
class TestFileIdentity : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { prepareTestEnvironment(); }
    void checksumIgnoresHowBytesArrive_data();
    void checksumIgnoresHowBytesArrive();
    void readerAndWriterReportWhatIsOnDisk_data();
    void readerAndWriterReportWhatIsOnDisk();
    void outsideChangesAreSeen_data();
    void outsideChangesAreSeen();
};

namespace {

// The array starts uninitialized, so the loop has to set every byte. The global generator is
// seeded by the system, so each run of the test sees other bytes.
QByteArray randomBytes(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char(QRandomGenerator::global()->bounded(256));
    return bytes;
}

// True only if the file opened and took all the bytes. The file is closed on return, so whoever
// opens the path next finds them there.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size();
}

} // namespace

void TestFileIdentity::checksumIgnoresHowBytesArrive_data()
{
    QTest::addColumn<qsizetype>("size");
    QTest::addColumn<qsizetype>("run");
    // Sizes are given in terms of the block size, so the rows still fall on and around a block's
    // end if that constant changes.
    const qsizetype block = FileChecksum::BlockBytes;
    QTest::newRow("empty") << qsizetype(0) << qsizetype(1);
    QTest::newRow("one byte") << qsizetype(1) << qsizetype(1);
    QTest::newRow("a block, in odd runs") << block << qsizetype(4093);
    QTest::newRow("a block and a byte, byte by byte at the join") << block + 1 << qsizetype(1);
    // The first three runs, each 17 bytes longer than a block, end at 17, 34 and 51 bytes past a
    // block's end, so each carries on from one block into the next. The last run is what remains,
    // half a block less 51 bytes.
    QTest::newRow("three blocks and a half, in runs larger than a block")
        << 3 * block + block / 2 << block + 17;
}

void TestFileIdentity::checksumIgnoresHowBytesArrive()
{
    QFETCH(qsizetype, size);
    QFETCH(qsizetype, run);
    // Byte by byte through a whole block would take long; only the join is fed that way.
    const QByteArray bytes = randomBytes(size);
    FileChecksum streamed;
    for (qsizetype at = 0; at < size;) {
        // With a run of 1 and more than 64 bytes, single bytes go in until at is 33, then one long
        // run reaches to 32 bytes before the end, and the rest is single again. For a block and a
        // byte that run stops 31 bytes short of the block's end, so the join is crossed byte by
        // byte.
        const qsizetype n =
            run == 1 && size > 64 && (at < size - 32 && at > 32) ? size - 32 - at : run;
        // The last run is cut to what is left, since sliced must not reach past the end; at moves
        // on by the same amount.
        streamed.add(QByteArrayView(bytes).sliced(at, std::min(n, size - at)));
        at += std::min(n, size - at);
    }
    // The same bytes summed a block at a time, the last block possibly shorter: three blocks and a
    // half give four sums. With no bytes the list stays empty, and join must then agree with a
    // checksum that was never fed.
    std::vector<quint64> sums;
    for (qsizetype at = 0; at < size; at += FileChecksum::BlockBytes)
        sums.push_back(FileChecksum::blockSum(
            QByteArrayView(bytes).sliced(at, std::min(FileChecksum::BlockBytes, size - at))));
    QCOMPARE(streamed.size(), qint64(size));
    QCOMPARE(streamed.result(), FileChecksum::join(sums));

    // One byte more must give another checksum, also where the first input was empty.
    QByteArray changed = bytes + 'x';
    FileChecksum other;
    other.add(changed);
    QVERIFY(other.result() != streamed.result());
}

void TestFileIdentity::readerAndWriterReportWhatIsOnDisk_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("UTF-8 lines") << QByteArray("one\r\ntwo\nthree \xE2\x82\xAC\n");
    // 0xE9 would begin a three-byte sequence in UTF-8, and a newline cannot continue one, so these
    // bytes are not valid UTF-8.
    QTest::newRow("not UTF-8, read twice") << QByteArray("caf\xE9\n");
    // Large enough to be read in parts on several threads.
    QByteArray large;
    while (large.size() < (qsizetype(9) << 20))
        large += "a line of ordinary text, long enough to fill a few megabytes quickly\n";
    QTest::newRow("large, read in parts") << large;
}

void TestFileIdentity::readerAndWriterReportWhatIsOnDisk()
{
    QFETCH(QByteArray, bytes);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("doc.txt"));

    FileIdentity written;
    QString error;
    QVERIFY2(TextFileWriter::write(path, bytes, &error, &written), qPrintable(error));
    QVERIFY(written.known);
    QVERIFY(written.checksumKnown);
    QCOMPARE(written.size, qint64(bytes.size()));

    // The file is opened here apart from the writer and the reader, so the checksum taken from
    // this descriptor is a measure both can be held to.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    QVERIFY(fd >= 0);
    quint64 onDisk = 0;
    QVERIFY(FileChecksum::ofDescriptor(fd, &onDisk));
    const FileIdentity now = FileIdentity::ofDescriptor(fd);
    ::close(fd);
    QCOMPARE(written.checksum, onDisk);
    // The state compared with was taken after write returned, so the writer has to report the file
    // as it finally left it, not as it was midway.
    QVERIFY(written.sameState(now));

    const TextFileReader::TextResult read = TextFileReader::readText(path);
    QVERIFY(read.ok);
    QVERIFY(read.identity.checksumKnown);
    QCOMPARE(read.identity.checksum, onDisk);
    QVERIFY(read.identity.sameContent(written));
}

void TestFileIdentity::outsideChangesAreSeen_data()
{
    QTest::addColumn<QString>("change");
    QTest::newRow("append") << QStringLiteral("append");
    QTest::newRow("truncate") << QStringLiteral("truncate");
    QTest::newRow("same size in place") << QStringLiteral("in place");
    QTest::newRow("renamed over") << QStringLiteral("rename over");
}

void TestFileIdentity::outsideChangesAreSeen()
{
    QFETCH(QString, change);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("doc.txt"));
    QVERIFY(writeFile(path, "first version\n"));
    // The identity to be tested is taken here, before the change; each branch below then alters
    // what the path leads to.
    const TextFileReader::TextResult read = TextFileReader::readText(path);
    QVERIFY(read.ok);

    if (change == QLatin1String("append")) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::Append));
        file.write("more\n");
    } else if (change == QLatin1String("truncate")) {
        QVERIFY(::truncate(QFile::encodeName(path).constData(), 3) == 0);
    } else if (change == QLatin1String("in place")) {
        // Same size; the time may not move within the file system's resolution, but the
        // checksum tells.
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        // ReadWrite does not truncate, so only the first five of the 14 bytes are replaced and the
        // size stays 14.
        file.write("FIRST");
    } else {
        // The new file holds the same 14 bytes as the old, so size and checksum agree. sameContent
        // must still say no, which means it has to look at more than the bytes.
        const QString other = dir.filePath(QStringLiteral("new.txt"));
        QVERIFY(writeFile(other, "first version\n"));
        QVERIFY(::rename(QFile::encodeName(other).constData(),
                         QFile::encodeName(path).constData()) == 0);
    }

    FileIdentity now = FileIdentity::ofPath(path);
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    QVERIFY(fd >= 0);
    // The checksum is filled in from the file as it stands now, so that both identities have one.
    // For the change in place it may be the only thing that differs.
    now.checksumKnown = FileChecksum::ofDescriptor(fd, &now.checksum);
    ::close(fd);
    QVERIFY(!read.identity.sameContent(now));
}

QTEST_GUILESS_MAIN(TestFileIdentity)
#include "tst_fileidentity.moc"
