// SPDX-License-Identifier: GPL-3.0-or-later
#include "documents/filechangewatch.h"
#include "documentstestsupport.h"
#include "support/testenvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

// The tests here change a real file in a temporary folder and compare what the watch answers with
// the change made. Each writes the file, hands the watch its path and the identity of the bytes
// just written, alters the disk with plain file calls, and then asks check() at a depth. The
// identity has to be taken after the write, since it joins what the path shows at that moment with
// a checksum of the given bytes. Declaring the two enums as metatypes lets them travel through the
// data columns of the table-driven test.
Q_DECLARE_METATYPE(FileChangeWatch::State)
Q_DECLARE_METATYPE(FileChangeWatch::Depth)

namespace {

const QByteArray Original("first line\nsecond line\n");

// The checksum comes from the bytes passed in, not from the file, so they must be the very bytes
// on disk; the rest is read from the path, which must already exist in the state to be recorded.
FileIdentity identityOf(const QString &path, const QByteArray &bytes)
{
    FileIdentity identity = FileIdentity::ofPath(path);
    FileChecksum checksum;
    checksum.add(bytes);
    identity.checksum = checksum.result();
    identity.checksumKnown = true;
    return identity;
}

bool putTimeBack(const QString &path, const struct timespec &when)
{
    // The first entry is the access time and the second the modification time; both get the same
    // value, to the nanosecond.
    const struct timespec times[2] = {when, when};
    return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0;
}

struct timespec timeOf(const QString &path)
{
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    return st.st_mtim;
}

// Plain rename() replaces an existing target in one step, where QFile::rename() refuses to
// overwrite. Afterwards the path names a different file on disk, even if its bytes are the same.
bool renameOver(const QString &from, const QString &to)
{
    return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

} // namespace

class TestFileChangeWatch : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { prepareTestEnvironment(); }
    void init();

    void tellsAChange_data();
    void tellsAChange();
    void aReportedChangeStaysReportedUntilTheNextOne();
    void ownWritesAreNoChange();
    void stoppedWatchSeesNothing();
    void fileOutOfReachIsNoDeletion();

private:
    QString path(const QString &name) const { return m_dir->filePath(name); }
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestFileChangeWatch::init()
{
    // init() runs before every data row too, so no row sees files left by another.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TestFileChangeWatch::tellsAChange_data()
{
    using S = FileChangeWatch::State;
    using D = FileChangeWatch::Depth;
    QTest::addColumn<QString>("change");
    QTest::addColumn<FileChangeWatch::Depth>("depth");
    QTest::addColumn<FileChangeWatch::State>("state");

    // Nine changes at two depths make 18 rows. The expected state is the same at both depths, and
    // the depth is part of the row name to keep the names distinct.
    for (const D depth : {D::Quick, D::Full}) {
        const char *how = depth == D::Quick ? "quick" : "full";
        QTest::addRow("untouched, %s", how) << "none" << depth << S::Unchanged;
        QTest::addRow("appended, %s", how) << "append" << depth << S::Changed;
        QTest::addRow("truncated, %s", how) << "truncate" << depth << S::Changed;
        QTest::addRow("deleted, %s", how) << "delete" << depth << S::Deleted;
        QTest::addRow("renamed over, %s", how) << "rename over" << depth << S::Changed;
        QTest::addRow("renamed over by the same bytes, %s", how)
            << "rename over, same bytes" << depth << S::Unchanged;
        QTest::addRow("a folder in its place, %s", how) << "folder" << depth << S::Changed;
        QTest::addRow("a new time on the same bytes, %s", how) << "touch" << depth << S::Unchanged;
        // Seen by the checksum: before a save, or once inotify has told of the write.
        QTest::addRow("other bytes of the same size and time, %s", how)
            << "same size and time" << depth << S::Changed;
    }
}

void TestFileChangeWatch::tellsAChange()
{
    QFETCH(QString, change);
    QFETCH(FileChangeWatch::Depth, depth);
    QFETCH(FileChangeWatch::State, state);

    const QString file = path("doc.txt");
    QVERIFY(writeFile(file, Original));
    FileChangeWatch watch;
    watch.watch(file, identityOf(file, Original));
    // Proves that the recorded identity fits the untouched file; without this a wrong setup could
    // pass for a detected change.
    QCOMPARE(watch.check(depth), FileChangeWatch::State::Unchanged);

    // Taken before the change, so that the last case can restore exactly this time.
    const struct timespec opened = timeOf(file);
    if (change == "append") {
        QFile out(file);
        QVERIFY(out.open(QIODevice::Append));
        QVERIFY(out.write("third line\n") > 0);
    } else if (change == "truncate") {
        QVERIFY(QFile::resize(file, 5));
    } else if (change == "delete") {
        QVERIFY(QFile::remove(file));
    } else if (change.startsWith("rename over")) {
        QVERIFY(writeFile(path("new"),
                          change.endsWith("same bytes") ? Original : QByteArray("other\n")));
        QVERIFY(renameOver(path("new"), file));
    } else if (change == "folder") {
        // The file has to go first, because mkdir() fails on a name already in use.
        QVERIFY(QFile::remove(file));
        QVERIFY(QDir(m_dir->path()).mkdir("doc.txt"));
    } else if (change == "touch") {
        struct timespec later = opened;
        later.tv_sec += 100;
        QVERIFY(putTimeBack(file, later));
    } else if (change == "same size and time") {
        QByteArray other = Original;
        // Turns "first" into "First": still 23 bytes, so the size gives nothing away, and the next
        // lines restore the modification time as well.
        other[0] = 'F';
        QVERIFY(writeFile(file, other));
        QVERIFY(putTimeBack(file, opened));
    }
    // Retries while running the event loop, so a notification that is still queued can arrive.
    // Rows expecting Unchanged pass at the first try and do not wait for a late event.
    QTRY_COMPARE(watch.check(depth), state);
}

// The reported mark belongs to one particular state of the file: asking again keeps it, a further
// change or a deletion clears it. The sizes go from 23 to 28 to 37 bytes, so each step differs
// from the last without any event loop running.
void TestFileChangeWatch::aReportedChangeStaysReportedUntilTheNextOne()
{
    const QString file = path("doc.txt");
    QVERIFY(writeFile(file, Original));
    FileChangeWatch watch;
    watch.watch(file, identityOf(file, Original));

    QVERIFY(writeFile(file, Original + "more\n"));
    QCOMPARE(watch.check(FileChangeWatch::Depth::Quick), FileChangeWatch::State::Changed);
    QVERIFY(!watch.isReported());
    watch.markReported();
    QCOMPARE(watch.check(FileChangeWatch::Depth::Quick), FileChangeWatch::State::Changed);
    QVERIFY(watch.isReported());

    QVERIFY(writeFile(file, Original + "more and more\n"));
    QCOMPARE(watch.check(FileChangeWatch::Depth::Quick), FileChangeWatch::State::Changed);
    QVERIFY(!watch.isReported());
    watch.markReported();

    QVERIFY(QFile::remove(file));
    QCOMPARE(watch.check(FileChangeWatch::Depth::Quick), FileChangeWatch::State::Deleted);
    QVERIFY(!watch.isReported());
    watch.markReported();
    // A deeper check that finds the same deletion must not clear the mark set after the quick one.
    QCOMPARE(watch.check(FileChangeWatch::Depth::Full), FileChangeWatch::State::Deleted);
    QVERIFY(watch.isReported());

    // Watching again (a reload, a save) starts afresh.
    QVERIFY(writeFile(file, Original));
    watch.watch(file, identityOf(file, Original));
    QCOMPARE(watch.check(FileChangeWatch::Depth::Full), FileChangeWatch::State::Unchanged);
    QVERIFY(!watch.isReported());
}

void TestFileChangeWatch::ownWritesAreNoChange()
{
    const QString file = path("doc.txt");
    QVERIFY(writeFile(file, Original));
    FileChangeWatch watch;
    watch.watch(file, identityOf(file, Original));

    // Has to come before the write, so that the watch is already suspended when the file changes.
    watch.suspend();
    const QByteArray saved("saved here\n");
    QVERIFY(writeFile(file, saved));
    // Gives the watch the identity of the saved bytes in place of a resume(); from here on "saved
    // here" is the unchanged content.
    watch.watch(file, identityOf(file, saved));
    // inotify queues its events as the write happens: they are all taken here.
    QCoreApplication::processEvents();
    QCOMPARE(watch.check(FileChangeWatch::Depth::Quick), FileChangeWatch::State::Unchanged);

    // A save that failed and put the old bytes back leaves them unchanged.
    watch.suspend();
    const struct timespec before = timeOf(file);
    QVERIFY(writeFile(file, saved));
    struct timespec later = before;
    // Five seconds on makes the time differ for certain, even if the rewrite fell within the same
    // clock tick. Only the bytes can then show that nothing changed.
    later.tv_sec += 5;
    QVERIFY(putTimeBack(file, later));
    watch.resume();
    QCOMPARE(watch.check(FileChangeWatch::Depth::Quick), FileChangeWatch::State::Unchanged);
}

void TestFileChangeWatch::stoppedWatchSeesNothing()
{
    const QString file = path("doc.txt");
    QVERIFY(writeFile(file, Original));
    FileChangeWatch watch;
    watch.watch(file, identityOf(file, Original));
    watch.stop();
    QVERIFY(QFile::remove(file));
    // A stopped watch has no path, and it answers Unchanged even though the file is really gone.
    QCOMPARE(watch.path(), QString());
    QCOMPARE(watch.check(FileChangeWatch::Depth::Full), FileChangeWatch::State::Unchanged);
}

void TestFileChangeWatch::fileOutOfReachIsNoDeletion()
{
    QVERIFY(QDir(m_dir->path()).mkdir("sub"));
    const QString file = path("sub/doc.txt");
    QVERIFY(writeFile(file, Original));
    FileChangeWatch watch;
    watch.watch(file, identityOf(file, Original));
    // Without any permission on the folder the file cannot be looked up, although it still exists.
    QCOMPARE(::chmod(QFile::encodeName(path("sub")).constData(), 0), 0);
    // Starts at a value the test does not expect, so the final comparison passes only if check()
    // supplied the answer.
    FileChangeWatch::State state = FileChangeWatch::State::Changed;
    {
        const UnprivilegedUser user; // root reaches into any folder
        state = watch.check(FileChangeWatch::Depth::Full);
    }
    // Restored before the comparison, which returns from the function on failure; otherwise the
    // temporary folder could not be cleared away.
    QCOMPARE(::chmod(QFile::encodeName(path("sub")).constData(), 0700), 0);
    QCOMPARE(state, FileChangeWatch::State::Unchanged);
}

QTEST_GUILESS_MAIN(TestFileChangeWatch)
#include "tst_filechangewatch.moc"
