// SPDX-License-Identifier: GPL-3.0-or-later
#include "documents/temporaryfiles.h"
#include "documents/textfilewriter.h"
#include "documentstestsupport.h"
#include "support/testenvironment.h"
#include "support/testnamespace.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Run as a child (see main): saves into the file named by the variable, hands over a megabyte,
// says so on standard output and then waits to be killed, as a save does that is cut short.
constexpr char kHangingSave[] = "TARVIK_TEST_HANGING_SAVE";
// Only whether it is set counts; its value is not read.
constexpr char kNamedOnly[] = "TARVIK_TEST_NAMED_ONLY";

// Returns only if the write comes back, which means that it failed before reaching the wait; the
// parent then sees the process end without "ready".
int saveUntilKilled(const QString &path)
{
    TemporaryFiles::setNamedOnly(qEnvironmentVariableIsSet(kNamedOnly));
    // The 9 << 20 bytes handed over are 9,437,184, and the callback then stays inside the save,
    // with its temporary file still open and not yet put in place.
    TextFileWriter::write(path, [](const TextFileWriter::Sink &sink) {
        // More than one block of the writer, so that bytes are on disk before the wait.
        if (!sink(QByteArray(9 << 20, 'x')))
            return false;
        std::puts("ready");
        // Standard output is a pipe here and so is buffered in full; without the flush the word
        // would stay in this process, and the parent would wait in vain.
        std::fflush(stdout);
        // A handled signal makes pause() return, so the loop goes back to waiting.
        for (;;)
            ::pause();
    });
    return 1;
}

// Sets both the access and the modification time to the given number of seconds ago. The last flag
// makes it act on a symbolic link itself instead of its target.
bool setAge(const QString &path, int seconds)
{
    struct timespec times[2];
    ::clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec -= seconds;
    times[1] = times[0];
    return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW) ==
           0;
}

} // namespace

// Checks which names count as temporary files, which of them a sweep may remove, and that a save
// under way or cut short fits with that sweep. The process under test also serves as the child
// that is killed: main() turns into a hanging save when a variable is set.
class TestTemporaryFiles : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { prepareTestEnvironment(); }
    void init();
    // The setting is shared by the whole process. Resetting it here, which Qt Test does even after
    // a failed row, keeps it out of the rows that follow.
    void cleanup() { TemporaryFiles::setNamedOnly(false); }

    void names_data();
    void names();
    void removesOnlyStaleFilesOfOurs_data();
    void removesOnlyStaleFilesOfOurs();
    void aSaveHoldsItsTemporaryLocked_data();
    void aSaveHoldsItsTemporaryLocked();
    void aKilledSaveLeavesNothingForLong_data();
    void aKilledSaveLeavesNothingForLong();

private:
    QString path(const QString &name) const { return m_dir->filePath(name); }
    // Hidden is needed because the temporary names start with a dot, and System because QDir
    // otherwise leaves out broken links and special files.
    QStringList entries() const
    {
        return QDir(m_dir->path())
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }

    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestTemporaryFiles::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

// A temporary name is ".tvk-" and exactly eight small letters or digits: three or nine characters
// fail, and so do capitals. The backup row matters most, as a backup taken for a temporary file
// could be swept away.
void TestTemporaryFiles::names_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("temporary");
    QTest::newRow("a fresh name") << QString::fromLatin1(TemporaryFiles::newName()) << true;
    QTest::newRow("letters and digits") << ".tvk-a1b2c3d4" << true;
    QTest::newRow("too short") << ".tvk-abc" << false;
    QTest::newRow("too long") << ".tvk-abcdefghi" << false;
    QTest::newRow("capital letters") << ".tvk-ABCDEFGH" << false;
    QTest::newRow("prefix inside a name") << "x.tvk-abcdefgh" << false;
    QTest::newRow("backup") << ".tvk-backup-abcdefgh" << false;
    QTest::newRow("a document") << "notes.txt" << false;
}

void TestTemporaryFiles::names()
{
    QFETCH(QString, name);
    QFETCH(bool, temporary);
    // Both overloads, for a string and for bytes, must give the same answer.
    QCOMPARE(TemporaryFiles::isTemporaryName(name), temporary);
    QCOMPARE(TemporaryFiles::isTemporaryName(QByteArrayView(name.toLatin1())), temporary);
}

void TestTemporaryFiles::removesOnlyStaleFilesOfOurs_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("removed");
    // This file holds bytes, has one link and no lock, so it goes at once, however new it is. Age
    // is tested for the empty files only.
    QTest::newRow("left by a killed save") << "stale" << true;
    QTest::newRow("empty, older than a minute") << "empty old" << true;
    QTest::newRow("empty and new: a save may not hold its lock yet") << "empty new" << false;
    QTest::newRow("locked by a save under way") << "locked" << false;
    QTest::newRow("another user's") << "foreign" << false;
    QTest::newRow("with a second link") << "linked" << false;
    QTest::newRow("a symbolic link") << "symlink" << false;
    QTest::newRow("a folder") << "folder" << false;
    QTest::newRow("a name of another pattern") << "other name" << false;
}

// Builds one entry of the given kind, lets removeStale() loose on the folder, and compares both
// the count it returns and the folder's listing with what was expected.
void TestTemporaryFiles::removesOnlyStaleFilesOfOurs()
{
    QFETCH(QString, kind);
    QFETCH(bool, removed);
    const QString name = kind == "other name" ? QStringLiteral(".tvk-backup-abcd1234")
                                              : QStringLiteral(".tvk-abcd1234");
    const QString file = path(name);
    int lockFd = -1;
    if (kind == "folder") {
        QVERIFY(QDir(m_dir->path()).mkdir(name));
    } else if (kind == "symlink") {
        QVERIFY(writeFile(path("target"), "bytes"));
        // The link's target is relative, so it resolves beside the link, to a file that exists and
        // must survive too.
        QCOMPARE(::symlink("target", QFile::encodeName(file).constData()), 0);
    } else {
        QVERIFY(writeFile(file, kind.startsWith("empty") ? QByteArray() : QByteArray("partial")));
    }
    if (kind == "empty old")
        QVERIFY(setAge(file, 120));
    if (kind == "locked") {
        // A flock belongs to the open file, not to the process. So this lock also holds against
        // removeStale(), although both run in the same process, for as long as the descriptor
        // stays open.
        lockFd = ::open(QFile::encodeName(file).constData(), O_RDONLY | O_CLOEXEC);
        QCOMPARE(::flock(lockFd, LOCK_EX), 0);
    }
    // Giving a file to another user takes root's rights, which the namespace provides.
    if (kind == "foreign") {
        TARVIK_NEEDS_NAMESPACE();
        QCOMPARE(::chown(QFile::encodeName(file).constData(), TestNamespace::Nobody,
                         TestNamespace::Nobody),
                 0);
    }
    if (kind == "linked")
        QCOMPARE(::link(QFile::encodeName(file).constData(),
                        QFile::encodeName(path("second")).constData()),
                 0);
    // Listed after the set-up, so that "target" and "second" are in it and their loss would show.
    const QStringList before = entries();

    const int dir = ::open(QFile::encodeName(m_dir->path()).constData(), O_RDONLY | O_DIRECTORY);
    QCOMPARE(TemporaryFiles::removeStale(dir), removed ? 1 : 0);
    ::close(dir);
    if (lockFd >= 0)
        ::close(lockFd);

    QStringList expected = before;
    if (removed)
        expected.removeAll(name);
    QCOMPARE(entries(), expected);
}

void TestTemporaryFiles::aSaveHoldsItsTemporaryLocked_data()
{
    QTest::addColumn<bool>("namedOnly");
    QTest::newRow("file without a name until it is complete") << false;
    QTest::newRow("named file, where a file cannot be without a name") << true;
}

void TestTemporaryFiles::aSaveHoldsItsTemporaryLocked()
{
    // A second program saving into the same folder meanwhile must not take it for a leftover.
    QFETCH(bool, namedOnly);
    TemporaryFiles::setNamedOnly(namedOnly);
    QVERIFY(writeFile(path("doc.txt"), "old"));
    QStringList seen;
    // Stays -1 if the callback never gets as far as the sweep, which the check for 0 then catches.
    int removedMeanwhile = -1;
    const bool ok = TextFileWriter::write(path("doc.txt"), [&](const TextFileWriter::Sink &sink) {
        if (!sink("new"))
            return false;
        // Looked at in the middle of the save, between two pieces of text: the folder shows what
        // another program would see at this moment.
        seen = entries();
        const int dir =
            ::open(QFile::encodeName(m_dir->path()).constData(), O_RDONLY | O_DIRECTORY);
        removedMeanwhile = TemporaryFiles::removeStale(dir);
        ::close(dir);
        // A second piece after the sweep proves that the save can still be completed.
        return sink(" text");
    });
    QVERIFY(ok);
    QCOMPARE(removedMeanwhile, 0);
    QCOMPARE(readFile(path("doc.txt")), QByteArray("new text"));
    QCOMPARE(entries(), QStringList{"doc.txt"});
    // A named temporary file appears beside doc.txt, which makes two entries; a file without a
    // name leaves doc.txt alone in the listing.
    QCOMPARE(seen.size(), namedOnly ? 2 : 1);
}

void TestTemporaryFiles::aKilledSaveLeavesNothingForLong_data()
{
    QTest::addColumn<bool>("namedOnly");
    QTest::newRow("file without a name until it is complete") << false;
    QTest::newRow("named file, where a file cannot be without a name") << true;
}

// Starts this program again as a save that hangs, kills it after its bytes are written, and looks
// at the folder before and after the next save.
void TestTemporaryFiles::aKilledSaveLeavesNothingForLong()
{
    QFETCH(bool, namedOnly);
    QVERIFY(writeFile(path("doc.txt"), "old"));
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // This variable makes main() of the child save into doc.txt instead of running the tests. The
    // rest of the environment is passed on as it is.
    environment.insert(QString::fromLatin1(kHangingSave), path("doc.txt"));
    if (namedOnly)
        environment.insert(QString::fromLatin1(kNamedOnly), QStringLiteral("1"));
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(), QStringList());
    QVERIFY(child.waitForStarted());
    // Output may arrive in pieces, so it waits until a whole line is there. The wait gives up
    // after 30 seconds without output or when the child ends.
    while (!child.canReadLine())
        QVERIFY2(child.waitForReadyRead(30000), "the save never got going");
    QCOMPARE(child.readLine(), QByteArray("ready\n"));
    // SIGKILL cannot be caught, so the child has no chance to tidy up.
    child.kill();
    // Once the child is gone, the system has closed its files and dropped its locks; before that,
    // its temporary file could still count as in use.
    QVERIFY(child.waitForFinished());

    QCOMPARE(readFile(path("doc.txt")), QByteArray("old"));
    const QStringList left = entries();
    // A file without a name disappears with its last descriptor, so only the named one is left
    // beside doc.txt.
    QCOMPARE(left.size(), namedOnly ? 2 : 1);
    // The next save into the folder takes away what is left.
    QVERIFY(TextFileWriter::write(path("other.txt"), "x"));
    QCOMPARE(entries(), (QStringList{"doc.txt", "other.txt"}));
}

int main(int argc, char *argv[])
{
    // Decided before the test object exists, so the child runs no tests and starts no children of
    // its own.
    if (qEnvironmentVariableIsSet(kHangingSave))
        return saveUntilKilled(qEnvironmentVariable(kHangingSave));
    QCoreApplication app(argc, argv);
    TestTemporaryFiles test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_temporaryfiles.moc"
