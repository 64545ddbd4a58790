// SPDX-License-Identifier: GPL-3.0-or-later
#include "documents/textfilewriter.h"
#include "documentstestsupport.h"
#include "support/testenvironment.h"
#include "support/testnamespace.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <optional>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// What a file is besides its name, as the system's own tools show it.
struct Snapshot {
    // The inode comes first so that a check can cut it off at the first comma and compare the
    // rest.
    QByteArray stat; // inode, links, owner, group, mode
    QByteArray acl;
    QByteArray attributes;
    QByteArray bytes;
};

// Returns what the program printed, or a text that starts with "<" when it could not start, ran
// longer than 30 seconds, crashed or exited with an error. initTestCase() looks for that "<" to
// find out whether a tool is there.
QByteArray run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        return "<" + program.toUtf8() + " failed: " + process.readAllStandardError() + ">";
    return process.readAllStandardOutput();
}

// Asks stat, getfacl and getfattr rather than the code under test, so a loss shows however the
// save was made. By default getfattr lists the user attributes only; the match "-" makes it dump
// the others as well. Links are followed by stat here no further than the path given, which is a
// plain file in this test.
Snapshot snapshot(const QString &file)
{
    return {run("stat", {"-c", "inode %i, links %h, owner %u, group %g, mode %a", file}),
            run("getfacl", {"--omit-header", "--absolute-names", file}),
            run("getfattr", {"--dump", "--match=-", "--absolute-names", file}), readFile(file)};
}

// QProcess::execute gives a negative number for a program that cannot start or that crashes, so
// these count as failures like a non-zero exit code.
bool runOk(const QString &program, const QStringList &arguments)
{
    return QProcess::execute(program, arguments) == 0;
}

} // namespace

// Runs as root of a namespace of its own (tools/with-namespace.sh), whose other ids are the
// users that save and own the files: nothing of the machine's users, groups or mounts changes.
class TestSaveMetadata : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();

    void keepsWhatTheFileCarries_data();
    void keepsWhatTheFileCarries();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestSaveMetadata::initTestCase()
{
    prepareTestEnvironment();
    TARVIK_NEEDS_NAMESPACE();
    // Checked once before the rows run: without the tools, snapshot() would hold failure texts
    // instead of what the file carries.
    if (run("getfacl", {"--version"}).startsWith('<') ||
        run("getfattr", {"--version"}).startsWith('<'))
        QFAIL("getfacl and getfattr are needed (Debian packages acl and attr)");
}

void TestSaveMetadata::init()
{
    // Each row gets a folder of its own; assigning the new one destroys the one before it and
    // removes its files.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // The saving user must reach the files.
    QCOMPARE(::chmod(QFile::encodeName(m_dir->path()).constData(), 0755), 0);
}

void TestSaveMetadata::keepsWhatTheFileCarries_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("asRoot");
    QTest::addColumn<QString>("expected"); // replaced, in place or refused

    // One situation with two expected results, as the same file may be replaced by root but only
    // written in place by an ordinary user.
    struct Case {
        const char *kind;
        const char *asUser;
        const char *asRoot;
    };
    // The names are more than labels: the test looks for words in them to build the situation.
    // "disk" mounts the small disk, "another user" changes the owner, "ACL" and "attribute" add
    // those, and "attribute" matches both the second and the third case. Renaming a case can
    // therefore change what it tests.
    const Case cases[] = {
        {"ACL", "replaced", "replaced"},
        {"user attribute", "replaced", "replaced"},
        {"ACL and attributes, of another user", "in place", "replaced"},
        {"hard link", "in place", "in place"},
        {"group-writable file of another user", "in place", "replaced"},
        {"folder the user cannot write", "in place", "replaced"},
        {"sticky folder, another user's file", "in place", "replaced"},
        {"sticky folder, own file", "replaced", "replaced"},
        {"nearly full disk, the text fits", "in place", "in place"},
        {"nearly full disk, the text does not fit", "refused", "refused"},
        {"full disk, no room for a backup anywhere", "refused", "refused"},
    };
    // The 11 cases become 22 rows, each run once with the ids of a user and once as root.
    for (const Case &c : cases) {
        QTest::addRow("%s, as a user", c.kind) << c.kind << false << c.asUser;
        QTest::addRow("%s, as root", c.kind) << c.kind << true << c.asRoot;
    }
}

// Builds the situation as root, takes a snapshot, saves with the saver's ids and takes a second
// snapshot. The result must match the expected way of saving, and what the file carries must be
// the same before and after.
void TestSaveMetadata::keepsWhatTheFileCarries()
{
    QFETCH(QString, kind);
    QFETCH(bool, asRoot);
    QFETCH(QString, expected);
    using namespace TestNamespace;
    const uid_t saver = asRoot ? 0 : User;
    const gid_t saverGroup = asRoot ? 0 : Group;
    QString folder = m_dir->filePath("folder");
    QVERIFY(QDir().mkdir(folder));
    std::unique_ptr<FullDisk> disk;
    if (kind.contains("disk")) {
        disk = std::make_unique<FullDisk>(folder, 1024 * 1024);
        QVERIFY(disk->isReal());
    }
    const QString file = folder + "/doc.txt";
    // 400,000 bytes take a large part of the 1 MiB given to FullDisk, so a second copy and the old
    // text compete for room.
    const QByteArray old =
        kind.contains("disk") ? QByteArray(400 * 1000, 'o') : QByteArray("old text\n");
    QVERIFY(writeFile(file, old));
    // This lambda and the next hide the system functions of the same name, so they reach them with
    // "::". They return true on success, which suits QVERIFY.
    const auto chown = [](const QString &path, uid_t uid, gid_t gid) {
        return ::chown(QFile::encodeName(path).constData(), uid, gid) == 0;
    };
    const auto chmod = [](const QString &path, mode_t mode) {
        return ::chmod(QFile::encodeName(path).constData(), mode) == 0;
    };

    // The file belongs to the user who saves it, or as said to the other user.
    const bool othersFile = kind.contains("another user") || asRoot;
    QVERIFY(chown(file, othersFile ? OtherUser : User, Group));
    QVERIFY(chown(folder, saver, saverGroup));
    // Group write lets a saver from the same group write a file of another owner. It must be set
    // before the ACL: once a file has one, chmod changes the ACL's mask instead of the group's
    // entry.
    QVERIFY(chmod(file, 0664));
    if (kind.contains("ACL")) {
        // Someone other than the owner may write: the saver, or else the other user.
        const uid_t named = othersFile ? User : OtherUser;
        // The owning group is cut down to reading, so write access for the named user comes from
        // the entry with that user's id alone. The mask must allow rw, or it would take the write
        // right away again.
        const QString entry = QStringLiteral("u:%1:rw,g::r,m::rw").arg(named);
        QVERIFY(runOk("setfacl", {"-m", entry, file}));
    }
    if (kind.contains("attribute")) {
        QVERIFY2(runOk("setfattr", {"-n", "user.origin", "-v", "scanner", file}),
                 "the file system keeps no user attributes");
        // An attribute without a value has to survive as well as one with a value.
        QVERIFY(runOk("setfattr", {"-n", "user.empty", file}));
    }
    if (kind == "hard link")
        QCOMPARE(::link(QFile::encodeName(file).constData(),
                        QFile::encodeName(folder + "/second name").constData()),
                 0);
    // In a sticky folder a file can be renamed over only by its owner, the folder's owner or root.
    // Root takes the folder here, so an ordinary saver depends on owning the file. This undoes the
    // earlier chown to the saver.
    if (kind.startsWith("sticky"))
        QVERIFY(chown(folder, 0, 0) && chmod(folder, 01777));
    if (kind == "folder the user cannot write")
        QVERIFY(chown(folder, 0, 0) && chmod(folder, 0555));

    // The saver's own state folder, where a backup goes; unusable in the last case.
    const QString state = m_dir->filePath("state");
    // A plain file at this path keeps a folder from being created there, even by root.
    if (kind.contains("no room for a backup")) {
        QVERIFY(writeFile(state, "a file where the folder would be"));
    } else {
        QVERIFY(QDir().mkdir(state));
        QVERIFY(chown(state, saver, saverGroup));
        QVERIFY(chmod(state, 0700));
    }
    const QByteArray savedState = qgetenv("XDG_STATE_HOME");
    qputenv("XDG_STATE_HOME", QFile::encodeName(state));
    // Filled last, since the old text and its attributes had to be written to this disk first. The
    // state folder lies outside it.
    if (disk)
        QVERIFY(disk->fill());

    const Snapshot before = snapshot(file);
    // The 2 MiB text is twice the size given to FullDisk, so it cannot fit even over the old
    // bytes; the short one, 13 bytes, fits inside the room the old text already has.
    const QByteArray text = kind.contains("does not fit") ? QByteArray(2 * 1024 * 1024, 'n')
                                                          : QByteArray("the new text\n");
    QString error;
    TextFileWriter::Outcome outcome;
    bool saved = false;
    {
        // The saver's ids are wanted for the save alone, hence the block: the set-up before it and
        // the snapshot after it need root's rights.
        const ActingAs acting(saver, saverGroup);
        QVERIFY(acting.ok());
        saved = TextFileWriter::write(
            file, [&text](const TextFileWriter::Sink &sink) { return sink(text); }, &error, nullptr,
            TextFileWriter::Options(), &outcome);
    }
    // Put back ahead of the checks, as a failed check returns from the function at once.
    qputenv("XDG_STATE_HOME", savedState);
    const Snapshot after = snapshot(file);
    chmod(folder, 0755);

    QVERIFY2(saved == (expected != "refused"), qPrintable(error));
    // False is expected for a refused save too, not only for a replaced file.
    QCOMPARE(outcome.inPlace, expected == "in place");
    QCOMPARE(outcome.keptBackup, QString());
    // A refused save must leave the old text whole, not cut short or partly overwritten.
    QCOMPARE(after.bytes, saved ? text : old);
    QCOMPARE(after.acl, before.acl);
    QCOMPARE(after.attributes, before.attributes);
    // From "inode 12, links 1, owner 0" the part compared is ", links 1, owner 0".
    if (expected == "replaced") {
        // A new inode: everything else as it was.
        QCOMPARE(after.stat.mid(after.stat.indexOf(',')),
                 before.stat.mid(before.stat.indexOf(',')));
    } else {
        // Written in place or refused, the file is still the same inode, so the whole line must
        // match.
        QCOMPARE(after.stat, before.stat);
    }
    // The other name shows the new text only if the save wrote into the shared inode.
    if (kind == "hard link")
        QCOMPARE(readFile(folder + "/second name"), text);
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden).filter(".tvk"), QStringList());
    // Where the state path is a plain file this folder does not exist, and its listing is empty as
    // well.
    QCOMPARE(QDir(state + "/tarvik-text-editor/backups").entryList(QDir::Files | QDir::Hidden),
             QStringList());
}

QTEST_GUILESS_MAIN(TestSaveMetadata)
#include "tst_savemetadata.moc"
