// SPDX-License-Identifier: GPL-3.0-or-later
#include "documents/savebackup.h"
#include "documents/textcodec.h"
#include "documents/textfilereader.h"
#include "documents/textfilewriter.h"
#include "documentstestsupport.h"
#include "support/filecallhook.h"
#include "support/testenvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {
// Atomic because umask() may be called from any thread. Only the difference across one save
// matters, so savingLeavesTheUmaskAlone() sets it to 0 right before the save and reads it right
// after.
std::atomic<int> g_umaskCalls{0};
}

// Every umask() the program makes, counted: the call is the only way to read the mask through
// it, and it sets the mask of the whole process meanwhile, for files other threads create.
extern "C" mode_t umask(mode_t mask) noexcept
{
    // This definition takes the place of the C library's function for the program's calls, which
    // is what makes the count cover the code under test and not just the tests.
    ++g_umaskCalls;
    // Goes straight to the kernel, since calling umask() here would call this function again. The
    // kernel returns the previous mask, so callers still get what they need to restore it.
    return mode_t(::syscall(SYS_umask, mask));
}

// Qt Test runs the private slots as tests, once for each row that the slot of the same name ending
// in _data adds. Each row gets a fresh temporary folder, so rows share no files there. What does
// outlast a row is process-wide or lies in the state folder: the umask, the size limit, the user
// and any backups. Tests that change these put them back, mostly through guard objects whose scope
// ends before the results are checked.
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
    void savingLeavesTheUmaskAlone_data();
    void savingLeavesTheUmaskAlone();
    void keepsPermissionBits_data();
    void keepsPermissionBits();
    void writesThroughSymbolicLinks_data();
    void writesThroughSymbolicLinks();
    void refusesSymbolicLinkLoop();
    void keepsReadOnlyFile();
    void refusesWhatIsNotARegularFileOnSave();
    void failedWriteKeepsOldFile_data();
    void failedWriteKeepsOldFile();
    void nearlyFullDisk_data();
    void nearlyFullDisk();
    void savesUnderLongNames_data();
    void savesUnderLongNames();
    void writesInPieces();
    void producerReadingTheTarget_data();
    void producerReadingTheTarget();
    void failedOverwriteIsUndone();
    void overwriteThatCannotBeUndoneKeepsTheBackup();
    void backupBesideTheFileWhenTheStateFolderCannotTakeIt();
    void fileReplacedWhileSavedGivesNoOtherFilesAttributes();

private:
    // Only builds the name and creates nothing. The result holds for the current row only, since
    // the next init() replaces the folder.
    QString path(const QString &name) const { return m_dir->filePath(name); }
    // Backups in the state folder that a save left behind.
    static QStringList backupsLeft()
    {
        // The call both opens the folder and reports its path. The listing needs just the path, so
        // the descriptor is closed at once.
        QString folder;
        const int fd = SaveBackup::openStateFolder(&folder, nullptr);
        if (fd >= 0)
            ::close(fd);
        // Hidden is needed because names that begin with a dot are otherwise left out of the
        // listing, and a forgotten backup would go unnoticed.
        return QDir(folder).entryList(QDir::Files | QDir::Hidden);
    }

    // Held by pointer so that init() can swap in a new folder. Destroying the old QTemporaryDir
    // deletes that folder with what is in it, which needs the folder to be writable again by then.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestTextFileIo::init()
{
    // Runs before every row, not once per test function, so a file "f" written by one row is never
    // seen by the next.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TestTextFileIo::readsRegularFiles_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("short") << QByteArray("hello\r\n");
    // The length is given because the constructor would otherwise stop at the first NUL and make
    // this row a second empty file.
    QTest::newRow("NUL bytes") << QByteArray("\0\0x\0", 4);
    // The odd 17 bytes leave a short read at the end, whatever power of two the reader takes at a
    // time.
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
    // The "empty" row matches no branch below, so the name stays empty for it.
    QString name;
    if (kind == "missing") {
        name = path("nothing-here");
    } else if (kind == "directory") {
        name = path("folder");
        QVERIFY(QDir().mkdir(name));
    } else if (kind == "fifo" || kind == "fifolink") {
        name = path("pipe");
        // Opening a FIFO for reading normally waits until somebody opens it for writing. Nobody
        // does here, so a reader that opened it the plain way would hang the test instead of
        // failing it.
        QCOMPARE(::mkfifo(QFile::encodeName(name).constData(), 0644), 0);
        if (kind == "fifolink") {
            QVERIFY(QFile::link(name, path("pipelink")));
            name = path("pipelink");
        }
    } else if (kind == "device") {
        // This device never reports an end, so a reader that merely read until the end would not
        // come back.
        name = QStringLiteral("/dev/zero");
    }
    const TextFileReader::Result result = TextFileReader::read(name);
    QVERIFY(!result.ok);
    QVERIFY(!result.error.isEmpty());
    // The two entry points are tried separately, as each has to refuse the name and say why.
    const TextFileReader::TextResult text = TextFileReader::readText(name);
    QVERIFY(!text.ok);
    QVERIFY(!text.error.isEmpty());
}

void TestTextFileIo::refusesAnUnreadableFile()
{
    QVERIFY(writeFile(path("secret"), "private"));
    QVERIFY(QFile::setPermissions(path("secret"), QFileDevice::Permissions()));
    // QTemporaryDir makes a folder only its owner can enter. Opening it to others (0705) makes
    // sure that the other user is stopped by the file's own permissions and not already by the
    // folder.
    QVERIFY(QFile::setPermissions(
        m_dir->path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                           QFileDevice::ReadOther | QFileDevice::ExeOther));
    // Created last, because the lines above need the rights of the owner. It lasts until the end
    // of the function.
    const UnprivilegedUser user; // root reads anything: drop to an ordinary user meanwhile
    const TextFileReader::Result result = TextFileReader::read(path("secret"));
    QVERIFY(!result.ok);
}

void TestTextFileIo::sizeLimit()
{
    QVERIFY(writeFile(path("f"), QByteArray(1000, 'x')));
    // The limit is inclusive: 1000 bytes pass a limit of 1000 and fail one of 999.
    QVERIFY(TextFileReader::read(path("f"), 1000).ok);
    QVERIFY(!TextFileReader::read(path("f"), 999).ok);
    // Blocks of 7 bytes do not divide the file evenly (142 full blocks and 6 bytes over), so the
    // limit must apply to the whole file and not to a block or to a rounded size.
    QVERIFY(TextFileReader::readText(path("f"), 1000, 7).ok);
    QVERIFY(!TextFileReader::readText(path("f"), 999, 7).ok);

    const qint64 limit = TextFileReader::defaultSizeLimit();
    // Both factors are widened before multiplying, so that the product cannot overflow where long
    // has 32 bits.
    const qint64 memory = qint64(::sysconf(_SC_PHYS_PAGES)) * qint64(::sysconf(_SC_PAGESIZE));
    // The lower bound of 1 MiB holds however little memory there is. With 8 GiB the upper bound
    // below is 8 GiB / 2 / 8 = 512 MiB; under 16 MiB of memory the 1 MiB floor takes over.
    QVERIFY(limit >= (qint64(1) << 20));
    // A document at the limit, with the versions Undo may keep, stays within half the memory.
    QVERIFY(limit <=
            std::max<qint64>(memory / 2 / TextFileReader::OpenBytesPerFileByte, qint64(1) << 20));
    // Pins the factor that the bound above divides by. Without this, a change of the constant
    // would move both sides together and pass unnoticed.
    QCOMPARE(TextFileReader::OpenBytesPerFileByte, qint64(8));
}

void TestTextFileIo::writesNewFileWithUsualRights()
{
    // A known mask makes the expected mode independent of the shell that starts the tests: 0666
    // without the bits of 022 is 0644.
    const mode_t mask = ::umask(022);
    // The result is kept and checked only after the mask is back. A failing QVERIFY returns from
    // the function at once, which would leave the changed mask to all later tests.
    const bool ok = TextFileWriter::write(path("new.txt"), "abc");
    ::umask(mask);
    QVERIFY(ok);
    QCOMPARE(readFile(path("new.txt")), QByteArray("abc"));
    QCOMPARE(fileMode(path("new.txt")), mode_t(0644));
}

void TestTextFileIo::savingLeavesTheUmaskAlone_data()
{
    QTest::addColumn<bool>("exists");
    QTest::newRow("a new file") << false;
    QTest::newRow("a file that exists") << true;
}

// A save reads the umask without setting it, even for a moment: the save's thread is not the
// only one creating files.
void TestTextFileIo::savingLeavesTheUmaskAlone()
{
    QFETCH(bool, exists);
    // Set before the old file is written, so both rows end at 0640: the new file gets 0666 without
    // 027, and the existing one was created with that mode and keeps it.
    const mode_t mask = ::umask(027);
    if (exists)
        QVERIFY(writeFile(path("file.txt"), "old"));
    // Reset here because setting the mask above was itself counted.
    g_umaskCalls = 0;
    const bool ok = TextFileWriter::write(path("file.txt"), "abc");
    // Read before the mask is restored, as that call is counted too.
    const int calls = g_umaskCalls.load();
    ::umask(mask);
    QVERIFY(ok);
    QCOMPARE(calls, 0);
    // And still the rights it gives a new file are the umask's.
    QCOMPARE(fileMode(path("file.txt")), mode_t(0640));
}

void TestTextFileIo::keepsPermissionBits_data()
{
    QTest::addColumn<int>("mode");
    QTest::newRow("owner only") << 0600;
    QTest::newRow("group readable") << 0640;
    QTest::newRow("executable script") << 0755;
    // The owner may write this file but not read it, so saving must not depend on reading the old
    // contents.
    QTest::newRow("write only") << 0200;
}

void TestTextFileIo::keepsPermissionBits()
{
    QFETCH(int, mode);
    QVERIFY(writeFile(path("f"), "old"));
    // chmod() is not subject to the umask, so the file has exactly the mode of the row before it
    // is saved.
    QCOMPARE(::chmod(QFile::encodeName(path("f")).constData(), mode_t(mode)), 0);
    QString error;
    QVERIFY2(TextFileWriter::write(path("f"), "new", &error), qPrintable(error));
    // Checked before the chmod() below, which replaces the mode in order to read the file back.
    QCOMPARE(fileMode(path("f")), mode_t(mode));
    // Only root reads a write-only file back as it is.
    QCOMPARE(::chmod(QFile::encodeName(path("f")).constData(), 0600), 0);
    QCOMPARE(readFile(path("f")), QByteArray("new"));
}

void TestTextFileIo::writesThroughSymbolicLinks_data()
{
    // A relative link text is resolved from the folder that holds the link, not from the current
    // directory of the process.
    QTest::addColumn<QString>("linkTarget"); // as written into the link
    QTest::addColumn<QString>("target");     // the file written, relative to the folder
    QTest::addColumn<bool>("targetExists");

    QTest::newRow("relative link") << "real.txt"
                                   << "real.txt" << true;
    QTest::newRow("link into a subfolder") << "sub/real.txt"
                                           << "sub/real.txt" << true;
    // Makes the chain link, link2, real.txt. The save has to follow it to the end, and not replace
    // link2 with a file.
    QTest::newRow("link to a link") << "link2"
                                    << "real.txt" << true;
    // The folder "sub" exists but the file does not, so the save has to create the file where the
    // link points.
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
    // The system call stores the text just as given, which keeps the link relative.
    QCOMPARE(::symlink(QFile::encodeName(linkTarget).constData(),
                       QFile::encodeName(path("link")).constData()),
             0);

    QString error;
    QVERIFY2(TextFileWriter::write(path("link"), "new", &error), qPrintable(error));
    QVERIFY(QFileInfo(path("link")).isSymLink());
    // symLinkTarget() follows one step only. In the row with two links the expected value is
    // therefore link2 and not real.txt, which shows that the first link was left as it was.
    QCOMPARE(QFileInfo(path("link")).symLinkTarget(),
             QFileInfo(path(linkTarget)).absoluteFilePath());
    // Read through the target's own name. Reading through the link would also succeed if the link
    // had been replaced by a regular file.
    QCOMPARE(readFile(path(target)), QByteArray("new"));
}

void TestTextFileIo::refusesSymbolicLinkLoop()
{
    // The two links point at each other, a to b and b to a, so following them never reaches a
    // file. The save must give up with an error and leave the link in place.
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
    // Mode 0444 has no write bit for anyone, the owner included.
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

    // A FIFO that nobody reads makes a plain open for writing wait, so the refusal has to come
    // without such an open. Afterwards the name must still not be a regular file: a rename over it
    // would have succeeded.
    QCOMPARE(::mkfifo(QFile::encodeName(path("pipe")).constData(), 0644), 0);
    QVERIFY(!TextFileWriter::write(path("pipe"), "x"));
    QVERIFY(!QFileInfo(path("pipe")).isFile());

    // Missing folders on the way are not created; the save fails, as it does for an empty name.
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
    // Starts as true so that the test fails if a branch never stores the result of a save.
    bool written = true;
    if (cause == "fsize") {
        // The limit of 4096 bytes lies far below the 256 KiB to be written, so the write breaks
        // off partway. It ends with this block, before the file is read back.
        const FileSizeLimit limit(4096);
        written = TextFileWriter::write(path("doc.txt"), bigger, &error);
    } else {
        // The other user gets the right to write the file but, through 0555, not to create
        // anything beside it. That leaves overwriting in place as the only way, and this needs a
        // backup.
        QCOMPARE(::chmod(QFile::encodeName(path("doc.txt")).constData(), 0666), 0);
        QCOMPARE(::chmod(QFile::encodeName(m_dir->path()).constData(), 0555), 0);
        {
            // The file could be overwritten in place, but there is nowhere for a backup.
            const QTemporaryDir elsewhere;
            const NoStateFolder noState(elsewhere.filePath("state"));
            // Declared last and so destroyed first: the rights are back before the state folder
            // setting is undone and the second temporary folder is deleted.
            const UnprivilegedUser user; // root writes into any folder
            written = TextFileWriter::write(path("doc.txt"), bigger, &error);
        }
        // Restored before any check can return early, since the temporary folder cannot be emptied
        // while it is read-only.
        QCOMPARE(::chmod(QFile::encodeName(m_dir->path()).constData(), 0700), 0);
    }
    QVERIFY(!written);
    QVERIFY(!error.isEmpty());
    QCOMPARE(readFile(path("doc.txt")), old);
    // Hidden files are listed too, so a temporary file or a backup left by the failed save would
    // show.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden), QStringList{"doc.txt"});
}

void TestTextFileIo::readsTextInBlocks_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<qsizetype>("blockSize");

    QTest::newRow("empty") << QByteArray() << qsizetype(4);
    // Blocks of 3 give "ab\r", "\ncd", "\r\ne" and "f". The first CRLF is split and must still
    // count as one break; the second arrives whole.
    QTest::newRow("CRLF split across blocks") << QByteArray("ab\r\ncd\r\nef") << qsizetype(3);
    // The four bytes of the character fall into three blocks: the first ends after F0, the next
    // holds 9F 98, and the last begins with 80.
    QTest::newRow("surrogate pair split") << QByteArray("a\xF0\x9F\x98\x80z") << qsizetype(2);
    QTest::newRow("BOM split") << QByteArray("\xEF\xBB\xBFx\n") << qsizetype(1);
    // Byte 0x93 is at offset 5000, in the tenth block of 512, and cannot begin a character in
    // UTF-8. By then nine blocks have been decoded as UTF-8.
    QTest::newRow("invalid byte in a late block, read again as Windows-1252")
        << QByteArray(5000, 'a') + "\x93q\x94\r\n" + QByteArray(100, 'b') << qsizetype(512);
    // C3 A9 is one character in UTF-8 but two in Windows-1252. Changing the encoding from the bad
    // byte onward is therefore not enough: what was decoded before it has to be done again.
    QTest::newRow("UTF-8 first, invalid byte late: read again from the start")
        << QByteArray("\xC3\xA9\r\n") + QByteArray(5000, 'a') + "\x85" << qsizetype(512);
    QTest::newRow("NUL bytes") << QByteArray("\0\0x\0\n", 5) << qsizetype(2);
    QTest::newRow("larger than one block")
        << QByteArray(3 * 1024 * 1024 + 17, 'z') + "\n\xC3\xA9" << qsizetype(64 * 1024);

    // Files large enough to be decoded a part at a time on several threads.
    const qsizetype big = 13 * 1024 * 1024;
    // Repeats whole lines only, rounding down, so the result may be a little shorter than asked
    // but never ends inside a line or character. For 13 MiB of the 12-byte "some words\r\n" that
    // is 1,135,957 lines, 4 bytes short. A line longer than the size is still given once.
    const auto lines = [](const QByteArray &line, qsizetype size) {
        return line.repeated(std::max<qsizetype>(1, size / line.size()));
    };
    const qsizetype block = TextDecoder::DefaultBlockSize;
    QTest::newRow("in parts: UTF-8 lines")
        << lines("gr\xC3\xBC\xC3\x9F \xF0\x9F\x98\x80 x\n", big) << block;
    QTest::newRow("in parts: uniform CRLF") << lines("some words\r\n", big) << block;
    // A part can lie wholly within one stretch and see a single kind of break. The format of the
    // file follows only when the findings of the parts are put together.
    QTest::newRow("in parts: CRLF in one stretch, LF around it")
        << lines("ab c\n", 3 << 20) + lines("de\r\n", 2 << 20) + lines("fgh\n", 8 << 20) << block;
    QTest::newRow("in parts: lone CR and LF mixed in every line") << lines("a\rbc\n", big) << block;
    QTest::newRow("in parts: byte order mark first")
        << QByteArray("\xEF\xBB\xBF") + lines("x\n", big) << block;
    // Only the first U+FEFF is a byte order mark; the others belong to the text, even where a part
    // happens to begin with one. The literal is in two pieces because "\xBFab" would be read as
    // one long hexadecimal escape.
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
    // The 3 MiB stretch has no break at which a part could begin or end.
    QTest::newRow("in parts: a line longer than a part")
        << lines("a\n", 2 << 20) + QByteArray(3 << 20, 'L') + "\n" + lines("b\n", 8 << 20) << block;
    QTest::newRow("in parts: a line longer than all parts together")
        << lines("a\n", 1 << 20) + QByteArray(14 << 20, 'L') + "\n" + lines("b\n", 1 << 20)
        << block;
    QTest::newRow("in parts: no final break") << lines("abc\n", big) + "end" << block;
    // One unit is 2 + 3 + 4 = 9 bytes and there is no break at all, so a cut at a round offset can
    // fall inside a character, at a different place each time.
    QTest::newRow("in parts: one line of multi-byte characters")
        << lines("\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", big) << block;
    // With 5 bytes to a line, cuts at multiples of a power of two fall on every position in the
    // line, between CR and LF as well.
    QTest::newRow("in parts: CRLF lines of odd length") << lines("abc\r\n", big) << block;
    // The run of L has no break of its own, so the first "yz" still belongs to its line, which is
    // 5 MiB and 2 characters long. The length has to be added up across parts. The final run of N
    // ends the file without a break.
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
    // The same bytes decoded in one go are the reference: neither the block size nor the division
    // into parts may change the text or its format.
    const TextCodec::Decoded whole = TextCodec::decode(bytes);
    QVERIFY(result.decoded.text.contentEquals(whole.text));
    QCOMPARE(result.decoded.format, whole.format);
    // The longest line is compared with what TextDecoder finds for the whole array, so a line that
    // runs over several blocks must be measured in full.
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
    // The invalid byte is the very last one, so the whole file has been taken in before it turns
    // out not to be UTF-8. The checksum must still cover each byte once, not twice.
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
    // Only an explicit FromFile makes the text read from the file, even when the file is empty.
    // The small file under ByLimit is expected in memory.
    QCOMPARE(read.readsFile, options.hold == TextFileReader::Options::Hold::FromFile);
    FileChecksum sum;
    // Adds everything in one call, so the comparison also shows that the result does not depend on
    // how the bytes were divided into blocks.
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
    // The text is matched by the identity of the file behind it. A file that does not exist
    // matches nothing, and neither does a text held in memory, even with the identity of the file
    // it came from.
    QVERIFY(TextFileReader::readsFrom(text, read.identity));
    QVERIFY(!TextFileReader::readsFrom(text, FileIdentity::ofPath(path("missing"))));
    options.hold = TextFileReader::Options::Hold::InMemory;
    const TextFileReader::TextResult held = TextFileReader::readText(path("f"), options);
    QVERIFY(!TextFileReader::readsFrom(held.decoded.text, held.identity));

    QByteArray other = bytes;
    // Same size, one byte different in the middle. The text holds no capital X, so this is a real
    // change, and comparing sizes would not find it.
    other[other.size() / 2] = 'X';
    QVERIFY(writeFile(path("other"), other));
    QString error;
    QVERIFY(!TextFileReader::readFromBackup(text, read.identity, path("other"), &error));
    QVERIFY(!error.isEmpty());
    QVERIFY(!TextFileReader::readFromBackup(text, read.identity, path("missing"), &error));
    // After both refusals the text must still be tied to its first file; a failed switch may not
    // leave it half changed.
    QVERIFY(TextFileReader::readsFrom(text, read.identity));

    QVERIFY(QFile::copy(path("f"), path("backup")));
    QVERIFY(TextFileReader::readFromBackup(text, read.identity, path("backup"), &error));
    // The switch is complete: the text no longer counts as reading from the first file, so that
    // file can be overwritten.
    QVERIFY(!TextFileReader::readsFrom(text, read.identity));
    QVERIFY(TextFileReader::readsFrom(text, FileIdentity::ofPath(path("backup"))));
    // The file itself may be overwritten now, and the backup deleted: the text stays.
    QVERIFY(writeFile(path("f"), QByteArray(bytes.size(), 'Z')));
    // Deleting removes only the name. On Linux the data stays readable through a descriptor that
    // is already open.
    QVERIFY(QFile::remove(path("backup")));
    QVERIFY(text.contentEquals(TextCodec::decode(bytes).text));
}

void TestTextFileIo::nearlyFullDisk_data()
{
    QTest::addColumn<qsizetype>("size");
    QTest::addColumn<bool>("fits"); // in the old file's place, which holds 400,000 bytes
    QTest::newRow("a few bytes") << qsizetype(5) << true;
    QTest::newRow("one page") << qsizetype(4096) << true;
    QTest::newRow("10,000 bytes") << qsizetype(10000) << true;
    QTest::newRow("just above 16 KiB") << qsizetype(16 * 1024 + 1) << true;
    QTest::newRow("as large as the old file") << qsizetype(400 * 1000) << true;
    // The disk has 1 MiB in all, so 2 MiB would not fit even if the old file were gone.
    QTest::newRow("larger than the disk") << qsizetype(2 * 1024 * 1024) << false;
    QTest::newRow("several megabytes") << qsizetype(6 * 1024 * 1024) << false;
}

void TestTextFileIo::nearlyFullDisk()
{
    // No room for a second copy: what fits where the old file is goes there (its backup in the
    // state folder, elsewhere); what does not leaves the old file as it was.
    QFETCH(qsizetype, size);
    QFETCH(bool, fits);
    TARVIK_NEEDS_NAMESPACE();
    QVERIFY(QDir(m_dir->path()).mkdir("disk"));
    FullDisk disk(path("disk"), 1024 * 1024);
    QVERIFY(disk.isReal());
    // The repeating alphabet differs from a run of one letter, so a file overwritten only in part
    // is equal neither to the old contents nor to the new.
    QByteArray old(400 * 1000, Qt::Uninitialized);
    for (qsizetype i = 0; i < old.size(); ++i)
        old[i] = char('a' + i % 26);
    QVERIFY(writeFile(path("disk/doc.txt"), old));
    // Filled only after the old file is there, so that the space the file already takes is all
    // that remains for the new text.
    QVERIFY(disk.fill());
    // Listed after filling, so that whatever was used to fill the disk is part of the expected
    // listing.
    const QStringList entries = QDir(path("disk")).entryList(QDir::Files | QDir::Hidden);
    const FileIdentity before = FileIdentity::ofPath(path("disk/doc.txt"));
    const bool saved = fits;

    QString error;
    TextFileWriter::Outcome outcome;
    const QByteArray text(size, 'n');
    const bool ok = TextFileWriter::write(
        path("disk/doc.txt"), [&text](const TextFileWriter::Sink &sink) { return sink(text); },
        &error, nullptr, TextFileWriter::Options(), &outcome);
    QCOMPARE(ok, saved);
    QCOMPARE(readFile(path("disk/doc.txt")), saved ? text : old);
    if (saved) {
        QVERIFY(outcome.inPlace);
        // Being the same file as before proves that it was overwritten; a rename of a new file
        // over it would give another identity.
        QVERIFY(FileIdentity::ofPath(path("disk/doc.txt")).sameFile(before));
    } else {
        QVERIFY(!error.isEmpty());
    }
    QCOMPARE(outcome.keptBackup, QString());
    QCOMPARE(QDir(path("disk")).entryList(QDir::Files | QDir::Hidden), entries);
    QCOMPARE(backupsLeft(), QStringList());
}

void TestTextFileIo::savesUnderLongNames_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("exists");
    // 255 bytes is the longest name that common Linux file systems take. Just below it, a
    // temporary name made by adding to the file's own name would no longer fit.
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
    // The letter takes one byte in the encoded name, so the length in characters is also the
    // length in bytes.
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
            // The empty piece in the middle must be accepted and add nothing; it does not mean the
            // end of the text.
            return sink("one ") && sink(QByteArrayView()) && sink("two");
        },
        &error);
    QVERIFY2(ok, qPrintable(error));
    QCOMPARE(readFile(path("f")), QByteArray("one two"));

    // Many megabytes in pieces of every size arrive whole and in order.
    QByteArray large(9 * 1024 * 1024 + 5, Qt::Uninitialized);
    // Multiplying by 7 varies the bytes within a stretch, and the second term shifts the pattern
    // every 4096 bytes, so neighbouring stretches that changed places would show.
    for (qsizetype i = 0; i < large.size(); ++i)
        large[i] = char(i * 7 + i / 4096);
    QVERIFY(TextFileWriter::write(path("f"), [&large](const TextFileWriter::Sink &sink) {
        // Pieces grow as 1, 4, 13, 40 and so on up to 2,391,484 bytes. The next would be 7,174,453
        // and is reduced modulo 3 MiB to 882,997. The step adds the piece just sent before it
        // works out the next one; the other way round, bytes would be skipped.
        for (qsizetype at = 0, piece = 1; at < large.size(); at += piece, piece = piece * 3 + 1) {
            // Capped at what is left, so that the last piece ends exactly at the end of the array.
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

namespace {

// Gives only the letters a to z. The pattern shifts by one letter every 4093 bytes, so blocks at
// round offsets differ, and the capital N that other tests write is never part of the old text.
QByteArray patterned(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char('a' + (i * 7 + i / 4093) % 26);
    return bytes;
}

// The text side of a document whose text is read from its own file: gives the file's bytes
// reversed, reading from the end first, so that a read of a part already overwritten would show.
class ReversingReader {
public:
    // The descriptor stays with the file that was opened, not with its name. If a save renames a
    // new file over the name, the reader goes on reading the old one.
    explicit ReversingReader(const QString &file)
        : m_fd(::open(QFile::encodeName(file).constData(), O_RDONLY | O_CLOEXEC))
    {}
    ~ReversingReader() { ::close(m_fd); }

    // The new descriptor is opened before the old one is closed, so after a failure the reader
    // still reads from where it did before.
    bool switchTo(const QString &backup)
    {
        const int fd = ::open(QFile::encodeName(backup).constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return false;
        ::close(m_fd);
        m_fd = fd;
        return true;
    }

    bool produce(const TextFileWriter::Sink &sink) const
    {
        struct stat st {};
        if (::fstat(m_fd, &st) != 0)
            return false;
        QByteArray piece(64 * 1024, Qt::Uninitialized);
        // Goes down from the end in steps of 64 KiB. For 9 MiB + 333 bytes that is 144 full
        // pieces, then the first 333 bytes. Output written from the front meets this reading in
        // the middle, so without a switch to the backup the second half would be read from bytes
        // already replaced.
        for (qint64 end = st.st_size; end > 0;) {
            const qint64 start = std::max<qint64>(0, end - piece.size());
            // pread() takes its own offset and leaves the position of the descriptor alone, so
            // nothing has to be rewound and the method can be const.
            const ssize_t n = ::pread(m_fd, piece.data(), size_t(end - start), off_t(start));
            // A short read counts as a failure. Going on would leave a gap in the reversed text.
            if (n != end - start)
                return false;
            QByteArray part = piece.left(n);
            // Each piece is reversed by itself; as the pieces also come last to first, together
            // they are the whole file reversed.
            std::reverse(part.begin(), part.end());
            if (!sink(part))
                return false;
            end = start;
        }
        return true;
    }

private:
    // Owned by this object, and changed only by switchTo() once the new file is open.
    int m_fd;
};

} // namespace

void TestTextFileIo::producerReadingTheTarget_data()
{
    QTest::addColumn<int>("links");
    QTest::addColumn<QString>("hook");
    QTest::addColumn<bool>("saved");
    QTest::addColumn<int>("hookCalls");

    // With two names, replacing the file would separate them, so it is overwritten in place. With
    // one name it is replaced, the text can go on reading the old file, and the hook is not called
    // at all.
    QTest::newRow("hard links: overwritten in place, after the switch to the backup")
        << 2 << "switch" << true << 1;
    QTest::newRow("one link: replaced, the old file still readable") << 1 << "switch" << true << 0;
    QTest::newRow("the text cannot switch: nothing is written") << 2 << "refuse" << false << 1;
    QTest::newRow("no hook given: nothing is written") << 2 << "none" << false << 0;
    // The hook is given here but never reached, as it is called only once there is a complete
    // backup.
    QTest::newRow("no backup can be made: nothing is written") << 2 << "no backup" << false << 0;
}

void TestTextFileIo::producerReadingTheTarget()
{
    QFETCH(int, links);
    QFETCH(QString, hook);
    QFETCH(bool, saved);
    QFETCH(int, hookCalls);

    const QByteArray old = patterned(9 * 1024 * 1024 + 333); // more than one block of writes
    QByteArray reversed = old;
    std::reverse(reversed.begin(), reversed.end());
    QVERIFY(writeFile(path("doc.txt"), old));
    if (links > 1)
        QCOMPARE(::link(QFile::encodeName(path("doc.txt")).constData(),
                        QFile::encodeName(path("other name")).constData()),
                 0);
    // Taken before the save, to tell afterwards whether the two names still share the original
    // file.
    const FileIdentity before = FileIdentity::ofPath(path("doc.txt"));

    ReversingReader reader(path("doc.txt"));
    int calls = 0;
    TextFileWriter::Options options;
    options.producerReadsTarget = true;
    // For "none" the member stays unset, which is a case of its own: the producer reads the
    // target, but nothing can tell it to change over.
    if (hook != "none") {
        options.backupReady = [&](const QString &backup) {
            // Counted before the checks, so that a hook that refuses is still seen to have been
            // called.
            ++calls;
            // Complete, synced, and nothing of the file overwritten yet.
            if (readFile(backup) != old || readFile(path("doc.txt")) != old)
                return false;
            // Returning false refuses the switch and must stop the save before the file is
            // touched. For "refuse" the reader is not switched and still reads the file itself.
            return hook != "refuse" && reader.switchTo(backup);
        };
    }
    // Optional so that only one row sets the limit, and so that it can be lifted before the
    // results are checked.
    std::optional<FileSizeLimit> limit;
    // Half the size of the file is too little for a full copy, so the backup breaks off.
    if (hook == "no backup")
        limit.emplace(old.size() / 2);
    QString error;
    const bool ok = TextFileWriter::write(
        path("doc.txt"),
        [&reader](const TextFileWriter::Sink &sink) { return reader.produce(sink); }, &error,
        nullptr, options);
    limit.reset();

    QCOMPARE(ok, saved);
    QCOMPARE(calls, hookCalls);
    QCOMPARE(readFile(path("doc.txt")), saved ? reversed : old);
    if (links > 1) {
        QCOMPARE(readFile(path("other name")), saved ? reversed : old);
        QVERIFY(FileIdentity::ofPath(path("doc.txt")).sameFile(before));
    }
    if (!saved)
        QVERIFY(!error.isEmpty());
    QCOMPARE(backupsLeft(), QStringList());
    // As many entries as there are names for the document, 1 or 2: no temporary file and no backup
    // remains beside it.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden).size(), links);
}

void TestTextFileIo::failedOverwriteIsUndone()
{
    const QByteArray old = patterned(6 * 1024 * 1024);
    QVERIFY(writeFile(path("doc.txt"), old));
    // The second name is what makes the save overwrite the file in place, so that there is
    // something to undo.
    QCOMPARE(::link(QFile::encodeName(path("doc.txt")).constData(),
                    QFile::encodeName(path("link")).constData()),
             0);
    const FileIdentity before = FileIdentity::ofPath(path("doc.txt"));
    // Gives up after more than a block has reached the file.
    TextFileWriter::Outcome outcome;
    QString error;
    QVERIFY(!TextFileWriter::write(
        path("doc.txt"),
        [](const TextFileWriter::Sink &sink) {
            // The sink accepts 5 MiB and then "end" before the producer gives up. The old 6 MiB
            // must be put back under both names, and the backup removed once that is done.
            return sink(QByteArray(5 * 1024 * 1024, 'N')) && sink("end") && false;
        },
        &error, nullptr, TextFileWriter::Options(), &outcome));
    QVERIFY(!error.isEmpty());
    QCOMPARE(readFile(path("doc.txt")), old);
    QCOMPARE(readFile(path("link")), old);
    QVERIFY(FileIdentity::ofPath(path("doc.txt")).sameFile(before));
    QCOMPARE(outcome.keptBackup, QString());
    QCOMPARE(backupsLeft(), QStringList());
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden),
             (QStringList{"doc.txt", "link"}));
}

void TestTextFileIo::overwriteThatCannotBeUndoneKeepsTheBackup()
{
    // Once the backup is made, writes beyond 10,000 bytes fail, putting back the old bytes too.
    const QByteArray old = patterned(100 * 1000);
    QVERIFY(writeFile(path("doc.txt"), old));
    QCOMPARE(::link(QFile::encodeName(path("doc.txt")).constData(),
                    QFile::encodeName(path("link")).constData()),
             0);
    std::optional<FileSizeLimit> limit;
    TextFileWriter::Options options;
    options.producerReadsTarget = true;
    // The hook runs after the backup is complete and before the file is touched. Setting the limit
    // here lets the 100,000 bytes of the backup through, and makes both the overwriting and the
    // putting back fail.
    options.backupReady = [&limit](const QString &) {
        limit.emplace(10000);
        return true;
    };
    TextFileWriter::Outcome outcome;
    const bool ok = TextFileWriter::write(
        path("doc.txt"),
        [](const TextFileWriter::Sink &sink) { return sink(QByteArray(200000, 'N')); }, nullptr,
        nullptr, options, &outcome);
    // Lifted before the checks, so that it does not reach beyond the save.
    limit.reset();

    QVERIFY(!ok);
    QVERIFY(!outcome.keptBackup.isEmpty());
    // The file itself is damaged at this point, so the backup holds the only full copy of the old
    // text, and the caller learns its path through the outcome.
    QCOMPARE(readFile(outcome.keptBackup), old);
    // Only the owner may read the backup or enter its folder, as it holds the text of the document
    // whatever rights the document itself has.
    QCOMPARE(fileMode(outcome.keptBackup), mode_t(0600));
    QCOMPARE(fileMode(QFileInfo(outcome.keptBackup).path()), mode_t(0700));
    QCOMPARE(backupsLeft().size(), 1);
    // The state folder is not part of the temporary folder, so init() does not clear it, and tests
    // that expect no backups there would find this one.
    QVERIFY(QFile::remove(outcome.keptBackup));
}

void TestTextFileIo::backupBesideTheFileWhenTheStateFolderCannotTakeIt()
{
    const QByteArray old = patterned(50 * 1000);
    QVERIFY(writeFile(path("doc.txt"), old));
    QCOMPARE(::link(QFile::encodeName(path("doc.txt")).constData(),
                    QFile::encodeName(path("link")).constData()),
             0);
    const QTemporaryDir elsewhere;
    // Stays in force until the end of the test, so the save has to find another place for the
    // backup: the folder of the file itself.
    const NoStateFolder noState(elsewhere.filePath("state"));
    QString backup;
    TextFileWriter::Options options;
    options.producerReadsTarget = true;
    // The backup is checked in here because a successful save deletes it. The parameter hides the
    // member function path() inside the lambda.
    options.backupReady = [&backup, &old](const QString &path) {
        backup = path;
        return readFile(path) == old && fileMode(path) == 0600;
    };
    QString error;
    QVERIFY2(TextFileWriter::write(
                 path("doc.txt"),
                 [](const TextFileWriter::Sink &sink) { return sink("new text\n"); }, &error,
                 nullptr, options),
             qPrintable(error));
    QCOMPARE(QFileInfo(backup).path(), m_dir->path());
    // The leading dot keeps the backup out of ordinary listings while it exists.
    QVERIFY(QFileInfo(backup).fileName().startsWith(QLatin1String(".tvk-backup-")));
    // Read through the second name: the new text shows there only if the file was overwritten and
    // not replaced.
    QCOMPARE(readFile(path("link")), QByteArray("new text\n"));
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden),
             (QStringList{"doc.txt", "link"}));
}

// Another program renames a file over the target between the moment the save examined it and
// the moment it takes its attributes: the new file never gets the other file's attributes, and
// the save is refused, the other program's file left as it is.
void TestTextFileIo::fileReplacedWhileSavedGivesNoOtherFilesAttributes()
{
    QVERIFY(writeFile(path("doc.txt"), "old text\n"));
    // The lengths 4 and 6 leave out the terminating NUL. The two values differ, so each file
    // carries an attribute of its own.
    QCOMPARE(
        ::setxattr(QFile::encodeName(path("doc.txt")).constData(), "user.origin", "mine", 4, 0), 0);
    QVERIFY(writeFile(path("other.txt"), "another program's text\n"));
    QCOMPARE(
        ::setxattr(QFile::encodeName(path("other.txt")).constData(), "user.origin", "theirs", 6, 0),
        0);
    FileCallHook hook;
    // Only calls on files in this folder are of interest, so the watch is set before the save
    // begins.
    hook.watch({m_dir->path()});
    bool swapped = false;
    hook.setBefore([&](const SystemCalls::Call &call) {
        // Once the save has looked at the target: just before it asks whether it may write it.
        if (call.kind == SystemCalls::Kind::Access && !swapped) {
            // rename() replaces the target in one step, so the save finds a complete file under
            // the name at every moment, only a different one.
            swapped = ::rename(QFile::encodeName(path("other.txt")).constData(),
                               QFile::encodeName(path("doc.txt")).constData()) == 0;
        }
    });
    QString error;
    TextFileWriter::Outcome outcome;
    const bool saved = TextFileWriter::write(
        path("doc.txt"), [](const TextFileWriter::Sink &sink) { return sink("new text\n"); },
        &error, nullptr, TextFileWriter::Options(), &outcome);
    // Checked first: without the swap the rest would say nothing about a file that changes during
    // a save.
    QVERIFY(swapped);
    QVERIFY(!saved);
    QCOMPARE(outcome.why, TextFileWriter::Outcome::Why::ChangedMeanwhile);
    // The other program's text must survive, and the listing below shows that the refused save
    // left no temporary file behind.
    QCOMPARE(readFile(path("doc.txt")), QByteArray("another program's text\n"));
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden), QStringList{"doc.txt"});
}

// Sets up a QCoreApplication only, so the tests run without a display. The include below is needed
// because a class with Q_OBJECT is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(TestTextFileIo)
#include "tst_textfileio.moc"
