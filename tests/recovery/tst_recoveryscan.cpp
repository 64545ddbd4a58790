// SPDX-License-Identifier: GPL-3.0-or-later
#include "journaltestsupport.h"
#include "recovery/journalfolder.h"
#include "recovery/processidentity.h"
#include "recovery/recoveryjournal.h"
#include "recovery/recoveryscan.h"
#include "support/testenvironment.h"
#include "support/testnamespace.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using Outcome = RecoveryScan::Outcome;

namespace {

// Any failed step returns false, so callers wrap it in QVERIFY. The mode is set by an explicit
// chmod, which the umask doesn't filter and which also applies when the file already existed. An
// existing file is truncated in place, so it stays the same file on disk rather than becoming a
// new one.
bool writeFile(const QString &path, const QByteArray &bytes, int mode = 0600)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        return false;
    file.close();
    return ::chmod(QFile::encodeName(path).constData(), mode_t(mode)) == 0;
}

// The single record inserts "!" at the end of the base text, removing nothing. A journal built
// from "good text" must therefore come back as "good text!", which shows that its records were
// replayed and not just its base read.
QByteArray intactJournal(const QString &text)
{
    return buildJournal(endedRunHeader(), text,
                        {{{qsizetype(text.size()), 0, QStringLiteral("!")}}})
        .bytes;
}

} // namespace

// Most tests here work on a temporary folder: they write journals under names of an ended run,
// build a RecoveryScan over the folder, and compare the outcome of loading with what is then left
// on disk. The data function beside a test supplies its rows, and the strings in them select a
// branch in the test body, so a new string needs a new branch.
class TestRecoveryScan : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { prepareTestEnvironment(); }

    void liveness_data();
    void liveness();
    void unsafeFolderIsRefused_data();
    void unsafeFolderIsRefused();
    void badJournalIsSetAsideAndTheRestOffered_data();
    void badJournalIsSetAsideAndTheRestOffered();
    void journalOfARunningCopyIsLeftAlone();
    void baseCutShortByTheEnd_data();
    void baseCutShortByTheEnd();
    void twoRunsKeepSeparateJournals();
    void privateFileReadWhole_data();
    void privateFileReadWhole();
    void fileChangedOnDisk_data();
    void fileChangedOnDisk();
    void journalOfAFile_data();
    void journalOfAFile();
};

// A start of -1 stands for a line that must give no start time at all, as opposed to a wrong one.
void TestRecoveryScan::liveness_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<qint64>("start"); // -1: none

    // These are the fields that follow the state letter in Linux's /proc stat line. The start time
    // is field 22 of the whole line, so 777 has to stay the nineteenth number here.
    const QByteArray tail = " 1 1 0 0 0 0 0 0 0 0 0 0 0 0 20 0 1 0 777 1000 10";
    QTest::newRow("plain") << QByteArray("123 (tarvik-text-e) S") + tail << qint64(777);
    // The process name may itself hold spaces and parentheses, so only the last closing one ends
    // it. Counting from the first would land two fields early and read 1 instead of 777.
    QTest::newRow("name with spaces and parentheses")
        << QByteArray("123 (a) b (c) R") + tail << qint64(777);
    // This line is complete and holds 777 too. The state Z alone must make the parser return
    // nothing, since such a process has ended and only its entry remains until the parent collects
    // it.
    QTest::newRow("ended, not yet reaped") << QByteArray("123 (x) Z") + tail << qint64(-1);
    QTest::newRow("cut short") << QByteArray("123 (x) S 1 1") << qint64(-1);
    QTest::newRow("garbage") << QByteArray("not a stat line") << qint64(-1);
}

void TestRecoveryScan::liveness()
{
    QFETCH(QByteArray, line);
    QFETCH(qint64, start);
    const std::optional<quint64> parsed = ProcessIdentity::parseStartTime(line);
    // Presence is compared first, so that a missing value and a wrong value fail at different
    // lines, and the optional is read only when it holds something.
    QCOMPARE(parsed.has_value(), start >= 0);
    if (parsed)
        QCOMPARE(qint64(*parsed), start);

    // This very process runs; the same id with another start time is a different run.
    const ProcessIdentity self = ProcessIdentity::current();
    QVERIFY(self.startTime > 0);
    QVERIFY(self.isRunning());
    QVERIFY(!(ProcessIdentity{self.pid, self.startTime + 1}.isRunning()));
    // This pid is far above the highest one Linux hands out, 4194304, so no process can have it by
    // chance.
    QVERIFY(!(ProcessIdentity{999999999, 1}.isRunning()));
}

// Rows with opens set to true also promise a repaired folder: the test checks afterwards that the
// mode is exactly 0700.
void TestRecoveryScan::unsafeFolderIsRefused_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("opens");

    QTest::newRow("missing, created private") << "missing" << true;
    QTest::newRow("open to others, made private") << "loose" << true;
    QTest::newRow("symbolic link") << "symlink" << false;
    QTest::newRow("a file") << "file" << false;
    QTest::newRow("owned by someone else") << "owner" << false;
}

void TestRecoveryScan::unsafeFolderIsRefused()
{
    QFETCH(QString, kind);
    QFETCH(bool, opens);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("state/tarvik-text-editor"));
    const QByteArray native = QFile::encodeName(path);
    // Only the parent is made here. The row "missing" has no branch below, so for it the last part
    // of the path is still absent when the folder is opened.
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("state"))));
    if (kind == "loose") {
        QVERIFY(::mkdir(native.constData(), 0777) == 0);
        // The mode given to mkdir is cut by the umask, so chmod sets 0755 for certain. Without it
        // a strict umask could make the folder private already, and the row would test nothing.
        QVERIFY(::chmod(native.constData(), 0755) == 0);
    } else if (kind == "symlink") {
        QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("elsewhere"))));
        // The link leads to a real directory, so the refusal must come from the path being a link
        // and not from a dangling target.
        QVERIFY(QFile::link(dir.filePath(QStringLiteral("elsewhere")), path));
    } else if (kind == "file") {
        QVERIFY(writeFile(path, "x"));
    } else if (kind == "owner") {
        TARVIK_NEEDS_NAMESPACE();
        QVERIFY(::mkdir(native.constData(), 0700) == 0);
        // The folder has the right mode, 0700, and only its owner is wrong. A group of -1 leaves
        // the group as it was. Giving a folder away needs privileges, hence the namespace asked
        // for first.
        QVERIFY(::chown(native.constData(), TestNamespace::Nobody, gid_t(-1)) == 0);
    }

    QString error;
    const std::shared_ptr<JournalFolder> folder = JournalFolder::open(path, true, &error);
    QCOMPARE(bool(folder), opens);
    if (!opens) {
        // A refusal must also say why, through the error argument.
        QVERIFY(!error.isEmpty());
        return;
    }
    struct stat st {};
    // lstat doesn't follow links, so a symbolic link at this path would fail the directory check
    // instead of passing as its target.
    QVERIFY(::lstat(native.constData(), &st) == 0);
    QVERIFY(S_ISDIR(st.st_mode));
    QCOMPARE(int(st.st_mode & 0777), 0700);
}

// The column "renamed" is checked in both directions: where it is false, the journal must not have
// gained the .damaged suffix.
void TestRecoveryScan::badJournalIsSetAsideAndTheRestOffered_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<bool>("renamed"); // to *.damaged

    const int aside = int(Outcome::SetAside);
    QTest::newRow("zero-length file") << "empty" << aside << true;
    QTest::newRow("truncated header") << "truncated" << aside << true;
    QTest::newRow("wrong mode 0644") << "mode" << aside << true;
    QTest::newRow("symbolic link") << "symlink" << aside << true;
    QTest::newRow("a FIFO") << "fifo" << aside << true;
    QTest::newRow("wrong owner") << "owner" << aside << true;
    QTest::newRow("text longer than a document may be")
        << "large" << int(Outcome::TooLarge) << true;
    QTest::newRow("file larger than any journal of such a text")
        << "huge" << int(Outcome::TooLarge) << true;
    // A journal of a newer version keeps its name, so that a program able to read it can still
    // find it.
    QTest::newRow("newer version") << "newer" << int(Outcome::Newer) << false;
    QTest::newRow("torn base only") << "nothing" << aside << true;
    QTest::newRow("journal of a file, its first flush torn") << "firstflush" << aside << true;
    // Damage in a flush doesn't cost the base text: the journal is offered, marked as damaged, and
    // stays where it is.
    QTest::newRow("damaged first flush") << "middle" << int(Outcome::Offer) << false;
}

// Beside a good journal, a bad one is never read as text, is moved out of the way (or left for
// a newer version), and the good one is still offered whole.
void TestRecoveryScan::badJournalIsSetAsideAndTheRestOffered()
{
    QFETCH(QString, kind);
    QFETCH(int, outcome);
    QFETCH(bool, renamed);
    QTemporaryDir dir;
    std::shared_ptr<JournalFolder> folder = JournalFolder::open(dir.path(), false);
    QVERIFY(folder);
    const QString good = endedRunFileName(1);
    QVERIFY(writeFile(folder->filePath(good), intactJournal(QStringLiteral("good text"))));
    const QString bad = endedRunFileName(2);
    const QString badPath = folder->filePath(bad);
    // Intact, this journal reads "21bad": the base "bad", then "1" and then "2" inserted at the
    // front in two separate flushes. The offsets in records let the branches below cut or damage
    // it at a chosen place.
    const BuiltJournal j =
        buildJournal(endedRunHeader(), QStringLiteral("bad"),
                     {{{0, 0, QStringLiteral("1")}}, {{0, 0, QStringLiteral("2")}}});
    qint64 limit = 1 << 20;
    if (kind == "empty") {
        QVERIFY(writeFile(badPath, QByteArray()));
    } else if (kind == "truncated") {
        // The cut falls three bytes before the second record, so the first one, the header, is
        // incomplete.
        QVERIFY(writeFile(badPath, j.bytes.left(j.records[1] - 3)));
    } else if (kind == "mode") {
        QVERIFY(writeFile(badPath, j.bytes, 0644));
    } else if (kind == "symlink") {
        // The target is a sound journal with the usual mode, so being a link is the only thing
        // wrong with it. Its own name must not be counted as a journal, as the check for two
        // entries below shows.
        QVERIFY(writeFile(dir.filePath(QStringLiteral("target")), j.bytes));
        QVERIFY(QFile::link(dir.filePath(QStringLiteral("target")), badPath));
    } else if (kind == "fifo") {
        // Opening a FIFO for reading normally blocks until a writer appears, and none ever does
        // here. A scan that simply opened it would hang the test.
        QVERIFY(::mkfifo(QFile::encodeName(badPath).constData(), 0600) == 0);
    } else if (kind == "owner") {
        TARVIK_NEEDS_NAMESPACE();
        QVERIFY(writeFile(badPath, j.bytes));
        QVERIFY(::chown(QFile::encodeName(badPath).constData(), TestNamespace::Nobody, gid_t(-1)) ==
                0);
    } else if (kind == "large") {
        // Recovery may rebuild twice the largest file opened, whatever the journal's bytes.
        limit = 1000;
        // With a limit of 1000 the longest text allowed is 2000 units, so 2001 is the first length
        // to be refused.
        QVERIFY(writeFile(badPath, buildJournal(endedRunHeader(), QString(2001, u'x'), {}).bytes));
    } else if (kind == "huge") {
        limit = 1000;
        // The text inside is only "bad", so the refusal can come from the file's size alone.
        QVERIFY(writeFile(badPath, j.bytes));
        // Growing the file with truncate leaves a hole, so the size needs no matching disk space.
        // It is one byte more than 2000 units' worth of journal plus 64 MiB.
        QVERIFY(::truncate(QFile::encodeName(badPath).constData(),
                           off_t(2000 * RecoveryScan::JournalBytesPerUnit + (64 << 20) + 1)) == 0);
    } else if (kind == "newer") {
        // The last argument puts version 99 in the journal instead of the current one.
        QVERIFY(writeFile(badPath, buildJournal(endedRunHeader(), "x", {}, 99).bytes));
    } else if (kind == "nothing") {
        // The journal ends two bytes into its third record, before any of the base text is
        // complete, so there is nothing to offer.
        QVERIFY(writeFile(badPath, j.bytes.left(j.records[2] + 2)));
    } else if (kind == "firstflush") {
        const QString file = dir.filePath(QStringLiteral("notes.txt"));
        QVERIFY(writeFile(file, "notes\n"));
        JournalHeader header = endedRunHeader(file);
        header.origin.path = file;
        // The identity has to be taken after the file is written, since it describes the file on
        // disk that the edits belong to.
        header.origin.file = identityOf(file);
        const BuiltJournal edits =
            buildFileJournal(header, QStringLiteral("notes\n"), {{{0, 0, QStringLiteral("x")}}});
        // The cut lands inside the first flush. Without a whole edit the journal has nothing to
        // add to the file, so it is set aside and not offered as an unchanged text.
        QVERIFY(writeFile(badPath, edits.bytes.left(edits.records[2] + 5)));
    } else if (kind == "middle") {
        QByteArray b = j.bytes;
        // One bit is flipped two bytes before the last record, so the damage has intact data after
        // it, unlike the torn endings above.
        b[j.records.last() - 2] = char(b[j.records.last() - 2] ^ 0x40);
        QVERIFY(writeFile(badPath, b));
    }
    // A null time argument means now, for both the access and the modification time. The good
    // journal thus counts as modified after the bad one, though it was written first.
    QVERIFY(::utimensat(folder->fd(), QFile::encodeName(good).constData(), nullptr, 0) == 0);

    const RecoveryScan scan(folder, limit);
    const QStringList ended = scan.endedJournals();
    // Both are listed whatever is wrong with the bad one. Listing doesn't judge the contents; that
    // is left to load.
    QCOMPARE(ended.size(), 2);
    RecoveryScan::Candidate badCandidate;
    QCOMPARE(int(scan.load(bad, &badCandidate)), outcome);
    QCOMPARE(folder->exists(bad + ".damaged"), renamed);
    if (outcome == int(Outcome::Offer)) {
        QVERIFY(badCandidate.contents.damaged);
        // The text is the bare base. The second flush is intact but was made on top of the damaged
        // first one, so "2bad" would be a text that never existed.
        QCOMPARE(badCandidate.contents.text.toString(), QStringLiteral("bad"));
        QVERIFY(RecoveryScan::question(badCandidate, 0).contains("damaged"));
    }

    RecoveryScan::Candidate candidate;
    // The good journal is loaded after the bad one was dealt with, on the same scan, so trouble
    // with one journal must not spoil the next.
    QCOMPARE(scan.load(good, &candidate), Outcome::Offer);
    QCOMPARE(candidate.contents.text.toString(), QStringLiteral("good text!"));
    QVERIFY(!candidate.contents.damaged);
    // Set aside files are never offered again.
    QVERIFY(!scan.endedJournals().contains(bad + ".damaged"));
    // Loading leaves the journal in place; declining the offer is what deletes it.
    scan.decline(candidate);
    QVERIFY(!folder->exists(good));
}

void TestRecoveryScan::journalOfARunningCopyIsLeftAlone()
{
    QTemporaryDir dir;
    std::shared_ptr<JournalFolder> folder = JournalFolder::open(dir.path(), false);
    const ProcessIdentity self = ProcessIdentity::current();
    JournalHeader header = endedRunHeader();
    // The owner is this test process, which is certainly alive, so the journal counts as in use.
    header.ownerPid = self.pid;
    header.ownerStartTime = self.startTime;
    const QByteArray bytes = buildJournal(header, "in use", {}).bytes;
    // Named as that run names it, and under a name that says nothing: the header decides then.
    const QString named =
        QStringLiteral("%1-%2-0000abcd.journal").arg(self.pid).arg(self.startTime);
    QVERIFY(writeFile(folder->filePath(named), bytes));
    QVERIFY(writeFile(folder->filePath(QStringLiteral("copied.journal")), bytes));

    const RecoveryScan scan(folder, 1 << 20);
    // The file named after the running process is filtered out of the list, while the copied one
    // has to be listed because its name reveals no owner.
    QCOMPARE(scan.endedJournals(), QStringList{QStringLiteral("copied.journal")});
    RecoveryScan::Candidate candidate;
    // Here the header is read and its owner found running. The outcome is Nothing, and as the next
    // checks show, neither file is moved or deleted.
    QCOMPARE(scan.load(QStringLiteral("copied.journal"), &candidate), Outcome::Nothing);
    QVERIFY(folder->exists(named));
    QVERIFY(folder->exists(QStringLiteral("copied.journal")));
}

// The column "offered" holds the base text of the journal that must win. With two candidates on
// disk, the older one wins unless the new one was sealed.
void TestRecoveryScan::baseCutShortByTheEnd_data()
{
    QTest::addColumn<bool>("older");    // a journal the new one was to replace
    QTest::addColumn<QString>("fresh"); // how far the new one got: whole, sealed, cut
    QTest::addColumn<QString>("offered");

    QTest::newRow("first journal, whole") << false << "whole"
                                          << "new";
    // Cut short before its end: the text as far as it was written.
    QTest::newRow("first journal, cut short") << false << "cut"
                                              << "new";
    QTest::newRow("beside its journal, sealed") << true << "sealed"
                                                << "new";
    // A copy taken in the background holds what the journal held only once it is sealed; until
    // then the journal has records it lacks.
    QTest::newRow("beside its journal, whole but not sealed") << true << "whole"
                                                              << "old";
    QTest::newRow("beside its journal, cut short") << true << "cut"
                                                   << "old";
}

// A run that ended between writing a new journal and putting it in place of its journal.
void TestRecoveryScan::baseCutShortByTheEnd()
{
    QFETCH(bool, older);
    QFETCH(QString, fresh);
    QFETCH(QString, offered);
    QTemporaryDir dir;
    std::shared_ptr<JournalFolder> folder = JournalFolder::open(dir.path(), false);
    const QString name = endedRunFileName();
    // The older journal gets its one edit, so it reads back as "old!". That makes it distinct from
    // a journal whose edits were lost.
    if (older)
        QVERIFY(writeFile(folder->filePath(name), intactJournal(QStringLiteral("old"))));
    // There are no flushes, so the new journal is only a base. The last argument decides whether
    // it is sealed.
    const BuiltJournal j = buildJournal(endedRunHeader(), QStringLiteral("new"), {},
                                        JournalRecords::Version, fresh == "sealed");
    // The cut keeps the first three records, which hold all of "new" but not what closes the base.
    QVERIFY(writeFile(folder->filePath(name + ".new"),
                      fresh == "cut" ? j.bytes.left(j.records[3]) : j.bytes));

    const RecoveryScan scan(folder, 1 << 20);
    const QStringList ended = scan.endedJournals();
    // In the first two rows only the .new file exists at this point, yet the final name is listed.
    // The listing itself settles which file stays, so it has to run before load, and no .new file
    // may be left after it.
    QCOMPARE(ended, QStringList{name});
    QVERIFY(!folder->exists(name + ".new"));
    RecoveryScan::Candidate candidate;
    const Outcome outcome = scan.load(name, &candidate);
    if (offered.isEmpty()) {
        QCOMPARE(outcome, Outcome::SetAside);
        QVERIFY(folder->exists(name + ".damaged"));
        return;
    }
    QCOMPARE(outcome, Outcome::Offer);
    QCOMPARE(candidate.contents.text.toString(), offered == "old" ? "old!" : "new");
}

// Two journals in one folder, as two copies of the program keep them: each file holds only its
// own text, and neither copy's discard touches the other's.
void TestRecoveryScan::twoRunsKeepSeparateJournals()
{
    QTemporaryDir dir;
    // The journals fetch their text through lambdas that refer to these variables. They must be
    // declared before the journals so that they outlive them, and assigning a new text is seen at
    // the next fetch.
    Text first(QStringLiteral("first copy"));
    Text second(QStringLiteral("second copy"));
    // The second callback returns a default origin, as for a document that belongs to no file.
    RecoveryJournal a(
        dir.path(), [&] { return first; }, [] { return DocumentOrigin(); });
    RecoveryJournal b(
        dir.path(), [&] { return second; }, [] { return DocumentOrigin(); });
    a.noteModified(true);
    b.noteModified(true);
    QVERIFY(a.flushNow(std::chrono::seconds(10)));
    QVERIFY(b.flushNow(std::chrono::seconds(10)));
    // Both journals belong to one process, so pid and start time are the same for both and
    // something else in the names must tell them apart.
    QVERIFY(a.filePath() != b.filePath());

    // The text is changed first and the change reported after it: at position 0, five units of
    // "first" gave way to the three of "1st". The numbers must match the edit, or the replayed
    // text would differ from the current one.
    first = first.replaced(0, 5, u"1st");
    a.noteChange(0, 5, 3);
    QVERIFY(a.flushNow(std::chrono::seconds(10)));
    std::shared_ptr<JournalFolder> folder = JournalFolder::open(dir.path(), false);
    // Each call reads the file anew and decodes it, so the comparison is with what is on disk and
    // not with what the journal object remembers. The folder takes a bare file name, hence the
    // path is stripped.
    const auto textOf = [&](const RecoveryJournal &j) {
        return readJournal(
                   folder->readPrivateFile(QFileInfo(j.filePath()).fileName(), 1 << 20).bytes)
            .text.toString();
    };
    QCOMPARE(textOf(a), QStringLiteral("1st copy"));
    QCOMPARE(textOf(b), QStringLiteral("second copy"));

    a.discard();
    // Discarding is followed by a flush so that the removal has been carried out before the file
    // is looked for.
    QVERIFY(a.flushNow(std::chrono::seconds(10)));
    QVERIFY(!QFile::exists(a.filePath()));
    QCOMPARE(textOf(b), QStringLiteral("second copy"));
}

// Small files are read, large ones mapped: either way every byte comes back, and a mapped one
// outlives the file's removal for as long as the result is kept.
void TestRecoveryScan::privateFileReadWhole_data()
{
    // The sizes surround the switch to mapping at 1 MiB, 1048576 bytes: one byte below it and
    // exactly on it. The last size is not a multiple of a page, so the final page of the mapping
    // is only partly file.
    QTest::addColumn<int>("size");
    QTest::newRow("empty") << 0;
    QTest::newRow("small") << 4000;
    QTest::newRow("just under a mapping") << (1 << 20) - 1;
    QTest::newRow("mapped") << (1 << 20);
    QTest::newRow("large, mapped") << (5 << 20) + 3;
}

void TestRecoveryScan::privateFileReadWhole()
{
    QFETCH(int, size);
    QTemporaryDir dir;
    std::shared_ptr<JournalFolder> folder = JournalFolder::open(dir.path(), true);
    QVERIFY(folder);
    QByteArray content(size, Qt::Uninitialized);
    // Neighbouring bytes differ: index 0 gives 0 and index 1 gives 989, kept as its low byte 221.
    // The product is unsigned because it passes 32 bits in the largest row, where a signed one
    // would be undefined.
    for (int i = 0; i < size; ++i)
        content[i] = char((std::uint32_t(i) * 7919u) >> 3);
    const QString path = dir.filePath(QStringLiteral("file.journal"));
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The file must be private to its owner, as a journal with mode 0644 is refused.
        QVERIFY(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        QCOMPARE(file.write(content), qint64(size));
    }
    JournalFolder::ReadResult read =
        folder->readPrivateFile(QStringLiteral("file.journal"), qint64(64) << 20);
    QCOMPARE(read.problem, JournalFolder::Problem::None);
    // The name goes away before a single byte is compared, so a result that went back to the path
    // would fail here.
    QVERIFY(QFile::remove(path));
    const JournalFolder::ReadResult kept = read;
    // Clearing the first result leaves the copy as the only holder of the bytes, so the copy must
    // keep a mapping alive by itself.
    read = JournalFolder::ReadResult();
    QCOMPARE(kept.bytes.size(), qsizetype(size));
    QVERIFY(kept.bytes == content);
}

void TestRecoveryScan::fileChangedOnDisk_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("changed");

    QTest::newRow("untouched") << "none" << false;
    QTest::newRow("touched, same bytes") << "touch" << false;
    QTest::newRow("replaced by an identical copy") << "copy" << false;
    QTest::newRow("same size, other bytes") << "bytes" << true;
    QTest::newRow("grown") << "grow" << true;
    QTest::newRow("removed") << "remove" << true;
}

// The file's identity is recorded, one change is made, and then the file is compared with that
// record. What counts is the content: a new time or a new inode alone is no change.
void TestRecoveryScan::fileChangedOnDisk()
{
    QFETCH(QString, change);
    QFETCH(bool, changed);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("notes.txt"));
    QVERIFY(writeFile(path, "original text\n"));
    struct stat st {};
    QVERIFY(::stat(QFile::encodeName(path).constData(), &st) == 0);
    DocumentOrigin origin;
    origin.path = path;
    origin.file = identityOf(path);
    // The rows with identical bytes rely on the checksum, because time or inode differ there.
    QVERIFY(origin.file.checksumKnown);

    // Five seconds past the recorded time, for access and modification alike. Setting it
    // explicitly keeps the test independent of the clock's resolution, as a rewrite right after
    // the first one might get the same stamp.
    const timespec later[2] = {{st.st_mtim.tv_sec + 5, 0}, {st.st_mtim.tv_sec + 5, 0}};
    if (change == "touch") {
        QVERIFY(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), later, 0) == 0);
    } else if (change == "copy") {
        QVERIFY(writeFile(path + ".copy", "original text\n"));
        // Renaming over the path swaps in another inode with the same content, the way many
        // programs save a file.
        QVERIFY(::rename(QFile::encodeName(path + ".copy").constData(),
                         QFile::encodeName(path).constData()) == 0);
    } else if (change == "bytes") {
        // Both texts are 14 bytes long, so the size gives no hint.
        QVERIFY(writeFile(path, "changed! text\n"));
        QVERIFY(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), later, 0) == 0);
    } else if (change == "grow") {
        QVERIFY(writeFile(path, "original text\nand more\n"));
    } else if (change == "remove") {
        QVERIFY(QFile::remove(path));
    }
    QCOMPARE(RecoveryScan::fileChanged(origin), changed);

    // This candidate is filled in by hand, without any journal, to check that the question
    // mentions the change exactly when the flag is set.
    RecoveryScan::Candidate candidate;
    candidate.contents.header.origin.name = path;
    candidate.fileChanged = changed;
    QCOMPARE(RecoveryScan::question(candidate, 0).contains("The file has changed on disk since."),
             changed);
}

void TestRecoveryScan::journalOfAFile_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<bool>("readAhead");

    const int changed = int(Outcome::FileChanged);
    const QList<std::tuple<const char *, const char *, int>> rows = {
        {"untouched", "none", int(Outcome::Offer)},
        {"touched, same bytes", "touch", int(Outcome::Offer)},
        {"replaced by an identical copy", "copy", int(Outcome::Offer)},
        {"same size, other bytes", "bytes", changed},
        // Only the bytes tell: the stat finds the file as it was.
        {"other bytes, size and time as they were", "sly", changed},
        {"grown", "grow", changed},
        {"removed", "remove", int(Outcome::FileUnreadable)},
        {"unreadable", "mode", int(Outcome::FileUnreadable)},
    };
    // The file read when the text is loaded, or read ahead while the journal is examined.
    for (const bool ahead : {false, true}) {
        // Eight changes, each with and without reading ahead, make sixteen rows. The outcome must
        // not depend on when the file is read.
        for (const auto &[name, change, outcome] : rows) {
            QTest::newRow(qPrintable(QString::fromLatin1(name) +
                                     (ahead ? QStringLiteral(", read ahead") : QString())))
                << QString::fromLatin1(change) << outcome << ahead;
        }
    }
}

// A journal of edits to a file is replayed only onto the very bytes the edits were made to; a
// file that changed is told and its journal set aside, one that cannot be read now is left for
// a later start.
void TestRecoveryScan::journalOfAFile()
{
    QFETCH(QString, change);
    QFETCH(int, outcome);
    QFETCH(bool, readAhead);
    // Root reads a file whatever its mode: there the row runs as an ordinary user of the test's
    // namespace, whose files are all it makes.
    std::optional<TestNamespace::ActingAs> ordinary;
    // The switch of user comes before the temporary folder is made, so that user owns everything
    // in it. The folder is also declared later, so it is removed before the switch is undone.
    if (change == "mode" && ::geteuid() == 0) {
        TARVIK_NEEDS_NAMESPACE();
        ordinary.emplace(TestNamespace::User, TestNamespace::Group);
        QVERIFY(ordinary->ok());
    }
    QTemporaryDir dir;
    std::shared_ptr<JournalFolder> folder = JournalFolder::open(dir.path(), false);
    const QString path = dir.filePath(QStringLiteral("notes.txt"));
    // On disk é is the single byte 0xE9 and lines end in CR LF, while the text the edits refer to
    // has é as a character and plain line feeds. The format in the header is what leads from one
    // to the other.
    const QByteArray bytes = "caf\xe9 first line\r\nsecond line\r\n"; // Windows-1252, CRLF
    QVERIFY(writeFile(path, bytes));
    JournalHeader header = endedRunHeader(path);
    header.origin.path = path;
    header.origin.file = identityOf(path);
    header.origin.format.encoding = TextFormat::Encoding::Windows1252;
    header.origin.format.lineBreak = TextFormat::Break::CrLf;
    const QString fileText = QStringLiteral("caf\u00e9 first line\nsecond line\n");
    // The second edit counts positions after the first: once "> " is in front, "café" starts at 2
    // and its four units become "Tea:". The first line ends up as "> Tea: first line".
    const BuiltJournal j = buildFileJournal(
        header, fileText, {{{0, 0, QStringLiteral("> ")}}, {{2, 4, QStringLiteral("Tea:")}}});
    const QString name = endedRunFileName();
    QVERIFY(writeFile(folder->filePath(name), j.bytes));

    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    QVERIFY(::stat(native.constData(), &st) == 0);
    const timespec later[2] = {{st.st_mtim.tv_sec + 5, 0}, {st.st_mtim.tv_sec + 5, 0}};
    // The full stamps are kept, nanoseconds included, so that the "sly" row can put back precisely
    // the time recorded in the header.
    const timespec same[2] = {st.st_atim, st.st_mtim};
    if (change == "touch") {
        QVERIFY(::utimensat(AT_FDCWD, native.constData(), later, 0) == 0);
    } else if (change == "copy") {
        QVERIFY(writeFile(path + ".copy", bytes));
        QVERIFY(::rename(QFile::encodeName(path + ".copy").constData(), native.constData()) == 0);
    } else if (change == "bytes" || change == "sly") {
        // Opened for reading and writing, the file isn't truncated, and only the byte at offset 4,
        // the space after "café", becomes "F". Size and inode stay the same.
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.seek(4) && file.write("F") == 1);
        file.close();
        if (change == "sly")
            QVERIFY(::utimensat(AT_FDCWD, native.constData(), same, 0) == 0);
        else
            QVERIFY(::utimensat(AT_FDCWD, native.constData(), later, 0) == 0);
    } else if (change == "grow") {
        QVERIFY(writeFile(path, bytes + "third line\r\n"));
    } else if (change == "remove") {
        QVERIFY(QFile::remove(path));
    } else if (change == "mode") {
        // With no permission bits the file exists but can't be opened, which must not be taken for
        // a changed file.
        QVERIFY(::chmod(native.constData(), 0) == 0);
    }

    const RecoveryScan scan(folder, 1 << 20);
    QCOMPARE(scan.endedJournals(), QStringList{name});
    RecoveryScan::Candidate candidate;
    if (readAhead) {
        const Outcome examined = scan.examine(name, &candidate, true);
        // Read only for a text that is offered, and taken by its load.
        QCOMPARE(bool(candidate.fileRead), examined == Outcome::Offer);
        // A journal already refused by examine isn't loaded; its outcome is the final one. Either
        // way the outcome must equal that of the direct load, and no file contents may be left in
        // the candidate.
        QCOMPARE(int(examined == Outcome::Offer ? scan.load(candidate) : examined), outcome);
        QVERIFY(!candidate.fileRead);
    } else {
        QCOMPARE(int(scan.load(name, &candidate)), outcome);
    }
    switch (Outcome(outcome)) {
    case Outcome::Offer:
        QCOMPARE(candidate.contents.text.toString(), j.text);
        QCOMPARE(candidate.contents.header.origin.format.encoding,
                 TextFormat::Encoding::Windows1252);
        // An offered journal stays on disk, so that it isn't lost if the program ends before the
        // user has answered.
        QVERIFY(folder->exists(name));
        break;
    case Outcome::FileChanged:
        QVERIFY(!folder->exists(name));
        QVERIFY(folder->exists(name + ".damaged"));
        break;
    default:
        QVERIFY(folder->exists(name));
        // The document's name has to be known even though its text could not be rebuilt, so that
        // the user can be told which file is meant.
        QCOMPARE(RecoveryScan::documentName(candidate), path);
        break;
    }
}

// No window is created here, so a core application is enough and the test needs no display.
QTEST_GUILESS_MAIN(TestRecoveryScan)
#include "tst_recoveryscan.moc"
