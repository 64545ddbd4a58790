#include "documents/textcodec.h"
#include "documents/textfilereader.h"
#include "documents/textfilewriter.h"
#include "documentstestsupport.h"
#include "support/testenvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

class TestTextFileIo : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { prepareTestEnvironment(); }
    void init();

    void readsRegularFiles_data();
    void readsRegularFiles();
    void refusesWhatIsNotARegularFile_data();
    void refusesWhatIsNotARegularFile();
    void refusesAnUnreadableFile();
    void sizeLimit();
    void readsTextInBlocks_data();
    void readsTextInBlocks();
    void checksumOfTheBytesRead_data();
    void checksumOfTheBytesRead();
    void readsFromABackupOfTheFile();

    void writesNewFileWithUsualRights();
    void keepsPermissionBits_data();
    void keepsPermissionBits();
    void writesThroughSymbolicLinks_data();
    void writesThroughSymbolicLinks();
    void refusesSymbolicLinkLoop();
    void keepsReadOnlyFile();
    void refusesWhatIsNotARegularFileOnSave();
    void failedWriteKeepsOldFile_data();
    void failedWriteKeepsOldFile();
    void fullDiskKeepsOldFile_data();
    void fullDiskKeepsOldFile();
    void savesUnderLongNames_data();
    void savesUnderLongNames();
    void writesInPieces();

private:
    QString path(const QString &name) const { return m_dir->filePath(name); }

    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestTextFileIo::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TestTextFileIo::readsRegularFiles_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("short") << QByteArray("hello\r\n");
    QTest::newRow("NUL bytes") << QByteArray("\0\0x\0", 4);
    QTest::newRow("larger than one read") << QByteArray(3 * 1024 * 1024 + 17, 'z');
}

void TestTextFileIo::readsRegularFiles()
{
    QFETCH(QByteArray, bytes);
    QVERIFY(writeFile(path("f"), bytes));
    const TextFileReader::Result result = TextFileReader::read(path("f"));
    QVERIFY2(result.ok, qPrintable(result.error));
    QCOMPARE(result.bytes, bytes);
}

void TestTextFileIo::refusesWhatIsNotARegularFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("missing file") << "missing";
    QTest::newRow("empty name") << "empty";
    QTest::newRow("directory") << "directory";
    QTest::newRow("FIFO without a writer") << "fifo";
    QTest::newRow("character device") << "device";
    QTest::newRow("link to a FIFO") << "fifolink";
}

void TestTextFileIo::refusesWhatIsNotARegularFile()
{
    QFETCH(QString, kind);
    QString name;
    if (kind == "missing") {
        name = path("nothing-here");
    } else if (kind == "directory") {
        name = path("folder");
        QVERIFY(QDir().mkdir(name));
    } else if (kind == "fifo" || kind == "fifolink") {
        name = path("pipe");
        QCOMPARE(::mkfifo(QFile::encodeName(name).constData(), 0644), 0);
        if (kind == "fifolink") {
            QVERIFY(QFile::link(name, path("pipelink")));
            name = path("pipelink");
        }
    } else if (kind == "device") {
        name = QStringLiteral("/dev/zero");
    }
    const TextFileReader::Result result = TextFileReader::read(name);
    QVERIFY(!result.ok);
    QVERIFY(!result.error.isEmpty());
    const TextFileReader::TextResult text = TextFileReader::readText(name);
    QVERIFY(!text.ok);
    QVERIFY(!text.error.isEmpty());
}

void TestTextFileIo::refusesAnUnreadableFile()
{
    QVERIFY(writeFile(path("secret"), "private"));
    QVERIFY(QFile::setPermissions(path("secret"), QFileDevice::Permissions()));
    QVERIFY(QFile::setPermissions(
        m_dir->path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                           QFileDevice::ReadOther | QFileDevice::ExeOther));
    const UnprivilegedUser user; // root reads anything: drop to an ordinary user meanwhile
    const TextFileReader::Result result = TextFileReader::read(path("secret"));
    QVERIFY(!result.ok);
}

void TestTextFileIo::sizeLimit()
{
    QVERIFY(writeFile(path("f"), QByteArray(1000, 'x')));
    QVERIFY(TextFileReader::read(path("f"), 1000).ok);
    QVERIFY(!TextFileReader::read(path("f"), 999).ok);
    QVERIFY(TextFileReader::readText(path("f"), 1000, 7).ok);
    QVERIFY(!TextFileReader::readText(path("f"), 999, 7).ok);

    const qint64 limit = TextFileReader::defaultSizeLimit();
    const qint64 memory = qint64(::sysconf(_SC_PHYS_PAGES)) * qint64(::sysconf(_SC_PAGESIZE));
    QVERIFY(limit >= (qint64(1) << 20));
    // A document at the limit, with the versions Undo may keep, stays within half the memory.
    QVERIFY(limit <=
            std::max<qint64>(memory / 2 / TextFileReader::OpenBytesPerFileByte, qint64(1) << 20));
    QCOMPARE(TextFileReader::OpenBytesPerFileByte, qint64(8));
}

void TestTextFileIo::writesNewFileWithUsualRights()
{
    const mode_t mask = ::umask(022);
    const bool ok = TextFileWriter::write(path("new.txt"), "abc");
    ::umask(mask);
    QVERIFY(ok);
    QCOMPARE(readFile(path("new.txt")), QByteArray("abc"));
    QCOMPARE(fileMode(path("new.txt")), mode_t(0644));
}

void TestTextFileIo::keepsPermissionBits_data()
{
    QTest::addColumn<int>("mode");
    QTest::newRow("owner only") << 0600;
    QTest::newRow("group readable") << 0640;
    QTest::newRow("executable script") << 0755;
    QTest::newRow("write only") << 0200;
}

void TestTextFileIo::keepsPermissionBits()
{
    QFETCH(int, mode);
    QVERIFY(writeFile(path("f"), "old"));
    QCOMPARE(::chmod(QFile::encodeName(path("f")).constData(), mode_t(mode)), 0);
    QString error;
    QVERIFY2(TextFileWriter::write(path("f"), "new", &error), qPrintable(error));
    QCOMPARE(readFile(path("f")), QByteArray("new"));
    QCOMPARE(fileMode(path("f")), mode_t(mode));
}

void TestTextFileIo::writesThroughSymbolicLinks_data()
{
    QTest::addColumn<QString>("linkTarget"); // as written into the link
    QTest::addColumn<QString>("target");     // the file written, relative to the folder
    QTest::addColumn<bool>("targetExists");

    QTest::newRow("relative link") << "real.txt"
                                   << "real.txt" << true;
    QTest::newRow("link into a subfolder") << "sub/real.txt"
                                           << "sub/real.txt" << true;
    QTest::newRow("link to a link") << "link2"
                                    << "real.txt" << true;
    QTest::newRow("dangling link creates its target") << "sub/later.txt"
                                                      << "sub/later.txt" << false;
}

void TestTextFileIo::writesThroughSymbolicLinks()
{
    QFETCH(QString, linkTarget);
    QFETCH(QString, target);
    QFETCH(bool, targetExists);

    QVERIFY(QDir(m_dir->path()).mkdir("sub"));
    if (targetExists)
        QVERIFY(writeFile(path(target), "old"));
    if (linkTarget == "link2")
        QCOMPARE(::symlink("real.txt", QFile::encodeName(path("link2")).constData()), 0);
    QCOMPARE(::symlink(QFile::encodeName(linkTarget).constData(),
                       QFile::encodeName(path("link")).constData()),
             0);

    QString error;
    QVERIFY2(TextFileWriter::write(path("link"), "new", &error), qPrintable(error));
    QVERIFY(QFileInfo(path("link")).isSymLink());
    QCOMPARE(QFileInfo(path("link")).symLinkTarget(),
             QFileInfo(path(linkTarget)).absoluteFilePath());
    QCOMPARE(readFile(path(target)), QByteArray("new"));
}

void TestTextFileIo::refusesSymbolicLinkLoop()
{
    QCOMPARE(::symlink("b", QFile::encodeName(path("a")).constData()), 0);
    QCOMPARE(::symlink("a", QFile::encodeName(path("b")).constData()), 0);
    QString error;
    QVERIFY(!TextFileWriter::write(path("a"), "x", &error));
    QVERIFY(!error.isEmpty());
    QVERIFY(QFileInfo(path("a")).isSymLink());
}

void TestTextFileIo::keepsReadOnlyFile()
{
    // Replacing it would work, the folder being writable; a read-only file is not replaced.
    QVERIFY(writeFile(path("ro.txt"), "keep me"));
    QCOMPARE(::chmod(QFile::encodeName(path("ro.txt")).constData(), 0444), 0);
    QString error;
    QVERIFY(!TextFileWriter::write(path("ro.txt"), "lost", &error));
    QVERIFY(!error.isEmpty());
    QCOMPARE(readFile(path("ro.txt")), QByteArray("keep me"));
    QCOMPARE(fileMode(path("ro.txt")), mode_t(0444));
}

void TestTextFileIo::refusesWhatIsNotARegularFileOnSave()
{
    QVERIFY(QDir(m_dir->path()).mkdir("folder"));
    QVERIFY(!TextFileWriter::write(path("folder"), "x"));
    QVERIFY(QFileInfo(path("folder")).isDir());

    QCOMPARE(::mkfifo(QFile::encodeName(path("pipe")).constData(), 0644), 0);
    QVERIFY(!TextFileWriter::write(path("pipe"), "x"));
    QVERIFY(!QFileInfo(path("pipe")).isFile());

    QVERIFY(!TextFileWriter::write(path("no/such/folder.txt"), "x"));
    QVERIFY(!TextFileWriter::write(QString(), "x"));
}

void TestTextFileIo::failedWriteKeepsOldFile_data()
{
    QTest::addColumn<QString>("cause");
    QTest::newRow("file size limit") << "fsize";
    QTest::newRow("read-only folder") << "folder";
}

void TestTextFileIo::failedWriteKeepsOldFile()
{
    QFETCH(QString, cause);
    const QByteArray old("the old text, which must survive\n");
    QVERIFY(writeFile(path("doc.txt"), old));
    const QByteArray bigger(256 * 1024, 'n');
    QString error;
    bool written = true;
    if (cause == "fsize") {
        const FileSizeLimit limit(4096);
        written = TextFileWriter::write(path("doc.txt"), bigger, &error);
    } else {
        QCOMPARE(::chmod(QFile::encodeName(path("doc.txt")).constData(), 0666), 0);
        QCOMPARE(::chmod(QFile::encodeName(m_dir->path()).constData(), 0555), 0);
        {
            const UnprivilegedUser user; // root writes into any folder
            written = TextFileWriter::write(path("doc.txt"), bigger, &error);
        }
        QCOMPARE(::chmod(QFile::encodeName(m_dir->path()).constData(), 0700), 0);
    }
    QVERIFY(!written);
    QVERIFY(!error.isEmpty());
    QCOMPARE(readFile(path("doc.txt")), old);
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden), QStringList{"doc.txt"});
}

void TestTextFileIo::readsTextInBlocks_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<qsizetype>("blockSize");

    QTest::newRow("empty") << QByteArray() << qsizetype(4);
    QTest::newRow("CRLF split across blocks") << QByteArray("ab\r\ncd\r\nef") << qsizetype(3);
    QTest::newRow("surrogate pair split") << QByteArray("a\xF0\x9F\x98\x80z") << qsizetype(2);
    QTest::newRow("BOM split") << QByteArray("\xEF\xBB\xBFx\n") << qsizetype(1);
    QTest::newRow("invalid byte in a late block, read again as Windows-1252")
        << QByteArray(5000, 'a') + "\x93q\x94\r\n" + QByteArray(100, 'b') << qsizetype(512);
    QTest::newRow("UTF-8 first, invalid byte late: read again from the start")
        << QByteArray("\xC3\xA9\r\n") + QByteArray(5000, 'a') + "\x85" << qsizetype(512);
    QTest::newRow("NUL bytes") << QByteArray("\0\0x\0\n", 5) << qsizetype(2);
    QTest::newRow("larger than one block")
        << QByteArray(3 * 1024 * 1024 + 17, 'z') + "\n\xC3\xA9" << qsizetype(64 * 1024);

    // Files large enough to be decoded a part at a time on several threads.
    const qsizetype big = 13 * 1024 * 1024;
    const auto lines = [](const QByteArray &line, qsizetype size) {
        return line.repeated(std::max<qsizetype>(1, size / line.size()));
    };
    const qsizetype block = TextDecoder::DefaultBlockSize;
    QTest::newRow("in parts: UTF-8 lines")
        << lines("gr\xC3\xBC\xC3\x9F \xF0\x9F\x98\x80 x\n", big) << block;
    QTest::newRow("in parts: uniform CRLF") << lines("some words\r\n", big) << block;
    QTest::newRow("in parts: CRLF in one stretch, LF around it")
        << lines("ab c\n", 3 << 20) + lines("de\r\n", 2 << 20) + lines("fgh\n", 8 << 20) << block;
    QTest::newRow("in parts: lone CR and LF mixed in every line") << lines("a\rbc\n", big) << block;
    QTest::newRow("in parts: byte order mark first")
        << QByteArray("\xEF\xBB\xBF") + lines("x\n", big) << block;
    QTest::newRow("in parts: every line begins with U+FEFF") << lines("\xEF\xBB\xBF"
                                                                      "ab\n",
                                                                      big)
                                                             << block;
    QTest::newRow("in parts: invalid byte late, read as Windows-1252")
        << lines("plain\n", big) + "\x93q\x94\n"
        << block;
    QTest::newRow("in parts: UTF-8 first, invalid byte late")
        << QByteArray("\xC3\xA9\n") + lines("plain\n", big) + "\x85\n"
        << block;
    QTest::newRow("in parts: a line longer than a part")
        << lines("a\n", 2 << 20) + QByteArray(3 << 20, 'L') + "\n" + lines("b\n", 8 << 20) << block;
    QTest::newRow("in parts: a line longer than all parts together")
        << lines("a\n", 1 << 20) + QByteArray(14 << 20, 'L') + "\n" + lines("b\n", 1 << 20)
        << block;
    QTest::newRow("in parts: no final break") << lines("abc\n", big) + "end" << block;
    QTest::newRow("in parts: one line of multi-byte characters")
        << lines("\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", big) << block;
    QTest::newRow("in parts: CRLF lines of odd length") << lines("abc\r\n", big) << block;
    QTest::newRow("in parts: lines of every length, some longer than a part")
        << lines("x\n", 1 << 20) + QByteArray(5 << 20, 'L') + lines("yz\n", 1 << 20) +
               QByteArray(2 << 20, 'M') + "\n" + QByteArray(7 << 20, 'N')
        << block;
}

void TestTextFileIo::readsTextInBlocks()
{
    QFETCH(QByteArray, bytes);
    QFETCH(qsizetype, blockSize);
    QVERIFY(writeFile(path("f"), bytes));

    const TextFileReader::TextResult result =
        TextFileReader::readText(path("f"), TextFileReader::defaultSizeLimit(), blockSize);
    QVERIFY2(result.ok, qPrintable(result.error));
    const TextCodec::Decoded whole = TextCodec::decode(bytes);
    QVERIFY(result.decoded.text.contentEquals(whole.text));
    QCOMPARE(result.decoded.format, whole.format);
    QCOMPARE(result.decoded.longestLine, TextDecoder::decode(bytes).longestLine);
}

void TestTextFileIo::checksumOfTheBytesRead_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("hold");
    QByteArray lines;
    for (int i = 0; lines.size() < (5 << 20) + 12345; ++i)
        lines += "line " + QByteArray::number(i) + (i % 7 ? "\n" : "\r\n");
    using Hold = TextFileReader::Options::Hold;
    QTest::newRow("several blocks, held in memory") << lines << int(Hold::InMemory);
    QTest::newRow("several blocks, read from the file") << lines << int(Hold::FromFile);
    QTest::newRow("not UTF-8, read from the file") << lines + "\x93" << int(Hold::FromFile);
    QTest::newRow("small file") << QByteArray("abc\n") << int(Hold::ByLimit);
    QTest::newRow("empty file") << QByteArray() << int(Hold::FromFile);
}

// Whichever way the file is read, its identity carries the checksum of its bytes.
void TestTextFileIo::checksumOfTheBytesRead()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, hold);
    QVERIFY(writeFile(path("f"), bytes));
    TextFileReader::Options options;
    options.hold = TextFileReader::Options::Hold(hold);
    const TextFileReader::TextResult read = TextFileReader::readText(path("f"), options);
    QVERIFY2(read.ok, qPrintable(read.error));
    QCOMPARE(read.readsFile, options.hold == TextFileReader::Options::Hold::FromFile);
    FileChecksum sum;
    sum.add(bytes);
    QVERIFY(read.identity.checksumKnown);
    QCOMPARE(read.identity.checksum, sum.result());
    QCOMPARE(read.identity.size, qint64(bytes.size()));
    QVERIFY(read.decoded.text.contentEquals(TextCodec::decode(bytes).text));
}

// Before a file that a text reads from is overwritten in place, the text is pointed at a
// backup copy: only one that holds the very bytes read.
void TestTextFileIo::readsFromABackupOfTheFile()
{
    QByteArray bytes;
    for (int i = 0; bytes.size() < (3 << 20); ++i)
        bytes += "line " + QByteArray::number(i) + "\n";
    QVERIFY(writeFile(path("f"), bytes));
    TextFileReader::Options options;
    options.hold = TextFileReader::Options::Hold::FromFile;
    const TextFileReader::TextResult read = TextFileReader::readText(path("f"), options);
    QVERIFY(read.ok);
    const Text &text = read.decoded.text;
    QVERIFY(TextFileReader::readsFrom(text, read.identity));
    QVERIFY(!TextFileReader::readsFrom(text, FileIdentity::ofPath(path("missing"))));
    options.hold = TextFileReader::Options::Hold::InMemory;
    const TextFileReader::TextResult held = TextFileReader::readText(path("f"), options);
    QVERIFY(!TextFileReader::readsFrom(held.decoded.text, held.identity));

    QByteArray other = bytes;
    other[other.size() / 2] = 'X';
    QVERIFY(writeFile(path("other"), other));
    QString error;
    QVERIFY(!TextFileReader::readFromBackup(text, read.identity, path("other"), &error));
    QVERIFY(!error.isEmpty());
    QVERIFY(!TextFileReader::readFromBackup(text, read.identity, path("missing"), &error));
    QVERIFY(TextFileReader::readsFrom(text, read.identity));

    QVERIFY(QFile::copy(path("f"), path("backup")));
    QVERIFY(TextFileReader::readFromBackup(text, read.identity, path("backup"), &error));
    QVERIFY(!TextFileReader::readsFrom(text, read.identity));
    QVERIFY(TextFileReader::readsFrom(text, FileIdentity::ofPath(path("backup"))));
    // The file itself may be overwritten now, and the backup deleted: the text stays.
    QVERIFY(writeFile(path("f"), QByteArray(bytes.size(), 'Z')));
    QVERIFY(QFile::remove(path("backup")));
    QVERIFY(text.contentEquals(TextCodec::decode(bytes).text));
}

void TestTextFileIo::fullDiskKeepsOldFile_data()
{
    QTest::addColumn<qsizetype>("size");
    QTest::newRow("a few bytes") << qsizetype(5);
    QTest::newRow("one page") << qsizetype(4096);
    QTest::newRow("10,000 bytes") << qsizetype(10000);
    QTest::newRow("just above 16 KiB") << qsizetype(16 * 1024 + 1);
    QTest::newRow("larger than the disk") << qsizetype(2 * 1024 * 1024);
    QTest::newRow("several megabytes") << qsizetype(6 * 1024 * 1024);
}

void TestTextFileIo::fullDiskKeepsOldFile()
{
    QFETCH(qsizetype, size);
    QVERIFY(QDir(m_dir->path()).mkdir("disk"));
    FullDisk disk(path("disk"), 1024 * 1024);
    QByteArray old(400 * 1000, Qt::Uninitialized);
    for (qsizetype i = 0; i < old.size(); ++i)
        old[i] = char('a' + i % 26);
    QVERIFY(writeFile(path("disk/doc.txt"), old));
    QVERIFY(disk.fill());
    const QStringList entries = QDir(path("disk")).entryList(QDir::Files | QDir::Hidden);

    QString error;
    QVERIFY(!TextFileWriter::write(path("disk/doc.txt"), QByteArray(size, 'n'), &error));
    QVERIFY(!error.isEmpty());
    QCOMPARE(readFile(path("disk/doc.txt")), old);
    QCOMPARE(QDir(path("disk")).entryList(QDir::Files | QDir::Hidden), entries);
}

void TestTextFileIo::savesUnderLongNames_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("exists");
    for (const int length : {1, 200, 249, 254, 255}) {
        QTest::addRow("%d bytes, new file", length) << length << false;
        QTest::addRow("%d bytes, existing file", length) << length << true;
    }
}

void TestTextFileIo::savesUnderLongNames()
{
    // Any name the folder can hold can be saved over: the temporary name must fit beside it.
    QFETCH(int, length);
    QFETCH(bool, exists);
    const QString name = path(QString(length, u'n'));
    if (exists) {
        QVERIFY(writeFile(name, "old"));
        QCOMPARE(::chmod(QFile::encodeName(name).constData(), 0640), 0);
    }
    QString error;
    QVERIFY2(TextFileWriter::write(name, "new", &error), qPrintable(error));
    QCOMPARE(readFile(name), QByteArray("new"));
    if (exists)
        QCOMPARE(fileMode(name), mode_t(0640));
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden),
             QStringList{QFileInfo(name).fileName()});
}

void TestTextFileIo::writesInPieces()
{
    QVERIFY(writeFile(path("f"), "old"));
    QString error;
    const bool ok = TextFileWriter::write(
        path("f"),
        [](const TextFileWriter::Sink &sink) {
            return sink("one ") && sink(QByteArrayView()) && sink("two");
        },
        &error);
    QVERIFY2(ok, qPrintable(error));
    QCOMPARE(readFile(path("f")), QByteArray("one two"));

    // Many megabytes in pieces of every size arrive whole and in order.
    QByteArray large(9 * 1024 * 1024 + 5, Qt::Uninitialized);
    for (qsizetype i = 0; i < large.size(); ++i)
        large[i] = char(i * 7 + i / 4096);
    QVERIFY(TextFileWriter::write(path("f"), [&large](const TextFileWriter::Sink &sink) {
        for (qsizetype at = 0, piece = 1; at < large.size(); at += piece, piece = piece * 3 + 1) {
            piece = std::min(piece % (3 << 20), large.size() - at);
            if (!sink(QByteArrayView(large).sliced(at, piece)))
                return false;
        }
        return true;
    }));
    QCOMPARE(readFile(path("f")), large);

    // A producer that gives up leaves the old file as it was.
    QVERIFY(!TextFileWriter::write(
        path("f"), [](const TextFileWriter::Sink &sink) { return sink("partial") && false; }));
    QCOMPARE(readFile(path("f")), large);
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden), QStringList{"f"});
}

QTEST_GUILESS_MAIN(TestTextFileIo)
#include "tst_textfileio.moc"
