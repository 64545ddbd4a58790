/*
 * Saves one file through TextFileWriter::write under different ownership, permissions, links and
 * disk space, and compares what the system tools report before and after. As root, the run first
 * creates two accounts and a group; each row then builds a folder and file for them. ActingAs
 * lowers the effective identity just around the write, so set-up and checks keep root's rights.
 * The row's expected word decides whether the inode may change and which bytes must be there.
 * XDG_STATE_HOME points into the row's own folder during the write, so leftover backups can be
 * looked for.
 */
#include "documents/textfilewriter.h"
#include "documentstestsupport.h"
#include "support/testenvironment.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <optional>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// What a file is besides its name, as the system's own tools show it.
struct Snapshot {
    QByteArray stat; // inode, links, owner, group, mode
    QByteArray acl;
    QByteArray attributes;
    QByteArray bytes;
};

// A failure comes back as text starting with '<' in place of the output; initTestCase recognises a
// missing tool by that first character.
QByteArray run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    // The exit code means something only after a normal exit, so it is tested last.
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        return "<" + program.toUtf8() + " failed: " + process.readAllStandardError() + ">";
    return process.readAllStandardOutput();
}

Snapshot snapshot(const QString &file)
{
    // The inode comes first and ends at the first comma, because the check for a replaced file
    // cuts the text there. The pattern "-" makes getfattr list attributes of all namespaces, not
    // just user ones.
    return {run("stat", {"-c", "inode %i, links %h, owner %u, group %g, mode %a", file}),
            run("getfacl", {"--omit-header", "--absolute-names", file}),
            run("getfattr", {"--dump", "--match=-", "--absolute-names", file}), readFile(file)};
}

bool runOk(const QString &program, const QStringList &arguments)
{
    return QProcess::execute(program, arguments) == 0;
}

// Root takes the user's identity (user, group, supplementary groups) while this lives, so that
// the kernel checks permissions as for that user; nothing happens for an ordinary run.
class ActingAs {
public:
    // Groups go first, then the group id, then the user id: once the effective user is no longer
    // root, the kernel would refuse the other two calls. Just the effective ids change, which is
    // what lets the destructor return to root.
    ActingAs(uid_t uid, gid_t gid)
    {
        // With nothing to switch, m_failed stays false and ok() reports success.
        if (::geteuid() != 0 || uid == 0)
            return;
        // The first call, with size 0, only returns the count; the second fills the list that the
        // destructor puts back.
        m_groups.resize(size_t(::getgroups(0, nullptr)));
        ::getgroups(int(m_groups.size()), m_groups.data());
        // Set before the identity calls, so that a switch that fails halfway is undone too.
        m_switched = true;
        m_failed = ::setgroups(1, &gid) != 0 || ::setegid(gid) != 0 || ::seteuid(uid) != 0;
    }
    ~ActingAs()
    {
        // The user id is restored first, because setting the group and the group list needs root's
        // rights again.
        if (!m_switched)
            return;
        (void)!::seteuid(0);
        (void)!::setegid(0);
        (void)!::setgroups(m_groups.size(), m_groups.data());
    }
    // A copy would restore root when it is destroyed, while the first object is still meant to act
    // as the user.
    ActingAs(const ActingAs &) = delete;
    ActingAs &operator=(const ActingAs &) = delete;
    bool ok() const { return !m_failed; }

private:
    std::vector<gid_t> m_groups;
    bool m_switched = false;
    bool m_failed = false;
};

} // namespace

// The accounts last from initTestCase to cleanupTestCase and serve all rows, while the folder is
// new for each row.
class TestSaveMetadata : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void keepsWhatTheFileCarries_data();
    void keepsWhatTheFileCarries();

private:
    bool makeUsers();

    std::unique_ptr<QTemporaryDir> m_dir;
    bool m_root = false;
    QString m_group;
    QString m_user;  // saves the files
    QString m_other; // owns some of them
    // Stays 0 until initTestCase sets it; an ordinary run stores its own id here and leaves
    // m_otherId and m_groupId at 0.
    uid_t m_userId = 0;
    uid_t m_otherId = 0;
    gid_t m_groupId = 0;
};

void TestSaveMetadata::initTestCase()
{
    prepareTestEnvironment();
    m_root = ::geteuid() == 0;
    if (m_root)
        QVERIFY2(makeUsers(), "could not create the test's users");
    else
        m_userId = ::geteuid();
    // Asked for once up front: a failure here keeps the rows from running, so a missing tool shows
    // as one clear message.
    if (run("getfacl", {"--version"}).startsWith('<') ||
        run("getfattr", {"--version"}).startsWith('<'))
        QFAIL("getfacl and getfattr are needed (Debian packages acl and attr)");
}

bool TestSaveMetadata::makeUsers()
{
    // The process id keeps the names of test programs running at the same time apart: process 4321
    // makes tvkg4321, tvks4321 and tvko4321.
    const QString id = QString::number(::getpid());
    m_group = "tvkg" + id;
    m_user = "tvks" + id;
    m_other = "tvko" + id;
    // Another test may be changing the user database at the same moment: its lock then fails.
    const auto retried = [](const QString &program, const QStringList &arguments) {
        // Twenty attempts with 250 ms after each failure wait about 5 seconds in total before
        // giving up.
        for (int attempt = 0; attempt < 20; ++attempt) {
            if (runOk(program, arguments))
                return true;
            QTest::qWait(250);
        }
        return false;
    };
    // The group must exist before the users, since useradd is told to make it their primary group.
    if (!retried("groupadd", {m_group}))
        return false;
    for (const QString &name : {m_user, m_other}) {
        if (!retried("useradd", {"-M", "-N", "-g", m_group, "-d", "/nonexistent", "-s",
                                 "/usr/sbin/nologin", name}))
            return false;
    }
    // Each look-up overwrites the last one's answer.
    const passwd *entry = ::getpwnam(m_user.toUtf8().constData());
    if (!entry)
        return false;
    m_userId = entry->pw_uid;
    entry = ::getpwnam(m_other.toUtf8().constData());
    if (!entry)
        return false;
    m_otherId = entry->pw_uid;
    const group *g = ::getgrnam(m_group.toUtf8().constData());
    if (!g)
        return false;
    m_groupId = g->gr_gid;
    // An id of 0 would make ActingAs do nothing, and equal ids would turn "another user" into the
    // saver.
    return m_userId != 0 && m_otherId != 0 && m_userId != m_otherId;
}

void TestSaveMetadata::cleanupTestCase()
{
    if (!m_root)
        return;
    // Users go before the group, because groupdel refuses a group that is still some user's
    // primary one.
    for (const QString &name : {m_user, m_other}) {
        if (!name.isEmpty())
            runOk("userdel", {name});
    }
    if (!m_group.isEmpty())
        runOk("groupdel", {m_group});
}

void TestSaveMetadata::init()
{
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

    struct Case {
        // More than a label: keepsWhatTheFileCarries searches these words for "ACL", "disk",
        // "another user" and others to build the set-up, so rewording a kind can change what is
        // tested.
        const char *kind;
        const char *asUser;
        const char *asRoot;
    };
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
    // Eleven kinds, each saved by a user and by root, give 22 rows.
    for (const Case &c : cases) {
        QTest::addRow("%s, as a user", c.kind) << c.kind << false << c.asUser;
        QTest::addRow("%s, as root", c.kind) << c.kind << true << c.asRoot;
    }
}

void TestSaveMetadata::keepsWhatTheFileCarries()
{
    QFETCH(QString, kind);
    QFETCH(bool, asRoot);
    QFETCH(QString, expected);
    if (asRoot && !m_root)
        QSKIP("saving as root needs root");
    const bool needsRoot = kind.contains("another user") || kind.contains("disk");
    if (needsRoot && !m_root)
        QSKIP("another user's files and a small disk of its own need root");

    const uid_t saver = asRoot ? 0 : m_userId;
    const gid_t saverGroup = asRoot ? 0 : (m_root ? m_groupId : ::getegid());
    QString folder = m_dir->filePath("folder");
    QVERIFY(QDir().mkdir(folder));
    std::unique_ptr<FullDisk> disk;
    // Comes before doc.txt is written, because the disk is made on the folder that will hold it.
    if (kind.contains("disk")) {
        disk = std::make_unique<FullDisk>(folder, 1024 * 1024);
        QVERIFY(disk->isReal());
    }
    const QString file = folder + "/doc.txt";
    const QByteArray old =
        kind.contains("disk") ? QByteArray(400 * 1000, 'o') : QByteArray("old text\n");
    QVERIFY(writeFile(file, old));
    const auto chown = [](const QString &path, uid_t uid, gid_t gid) {
        return ::chown(QFile::encodeName(path).constData(), uid, gid) == 0;
    };
    const auto chmod = [](const QString &path, mode_t mode) {
        return ::chmod(QFile::encodeName(path).constData(), mode) == 0;
    };

    // The file belongs to the user who saves it, or as said to the other user.
    const bool othersFile = kind.contains("another user") || asRoot;
    // When root saves, the file is the other user's, so a replacement has to hand the new inode
    // back to that owner. The folder goes to the saver, who can then create files in it.
    if (m_root) {
        QVERIFY(chown(file, othersFile ? m_otherId : m_userId, m_root ? m_groupId : ::getegid()));
        QVERIFY(chown(folder, saver, saverGroup));
    }
    // Group write lets the saver change the other user's file in place, as both accounts share
    // m_groupId.
    QVERIFY(chmod(file, 0664));
    if (kind.contains("ACL")) {
        // Someone other than the owner may write: the saver, or else the other user.
        const uid_t named = !m_root ? ::geteuid() : othersFile ? m_userId : m_otherId;
        // The entry also takes write away from the owning group, so for another user's file the
        // saver's way in is this named entry alone.
        const QString entry = QStringLiteral("u:%1:rw,g::r,m::rw").arg(named);
        QVERIFY(runOk("setfacl", {"-m", entry, file}));
    }
    if (kind.contains("attribute")) {
        QVERIFY2(runOk("setfattr", {"-n", "user.origin", "-v", "scanner", file}),
                 "the file system keeps no user attributes");
        // An attribute without a value must survive as well.
        QVERIFY(runOk("setfattr", {"-n", "user.empty", file}));
    }
    // Both names share one inode. A rename over doc.txt would leave the second name with the old
    // text, hence in place even for root.
    if (kind == "hard link")
        QCOMPARE(::link(QFile::encodeName(file).constData(),
                        QFile::encodeName(folder + "/second name").constData()),
                 0);
    // In a sticky folder anyone may create files, but a user who owns neither the file nor the
    // folder cannot rename over it. Root can.
    if (kind.startsWith("sticky"))
        QVERIFY(chown(folder, 0, 0) && chmod(folder, 01777));
    if (kind == "folder the user cannot write") {
        if (m_root)
            QVERIFY(chown(folder, 0, 0));
        QVERIFY(chmod(folder, 0555));
    }

    // The saver's own state folder, where a backup goes; unusable in the last case.
    const QString state = m_dir->filePath("state");
    // A plain file at this path keeps a folder from being created there.
    if (kind.contains("no room for a backup")) {
        QVERIFY(writeFile(state, "a file where the folder would be"));
    } else {
        QVERIFY(QDir().mkdir(state));
        if (m_root)
            QVERIFY(chown(state, saver, saverGroup));
        QVERIFY(chmod(state, 0700));
    }
    const QByteArray savedState = qgetenv("XDG_STATE_HOME");
    qputenv("XDG_STATE_HOME", QFile::encodeName(state));
    // Filled after the file and its metadata are in place, as those need room too.
    if (disk)
        QVERIFY(disk->fill());

    const Snapshot before = snapshot(file);
    // The disk is 1,048,576 bytes and the old file 400,000. The short text has 13 bytes and fits
    // into the space the file already holds; the long one has 2,097,152 and cannot fit.
    const QByteArray text = kind.contains("does not fit") ? QByteArray(2 * 1024 * 1024, 'n')
                                                          : QByteArray("the new text\n");
    QString error;
    TextFileWriter::Outcome outcome;
    bool saved = false;
    {
        // The inner block ends the switch before the second snapshot, and an early return from
        // QVERIFY ends it as well.
        const ActingAs acting(saver, saverGroup);
        QVERIFY(acting.ok());
        saved = TextFileWriter::write(
            file, [&text](const TextFileWriter::Sink &sink) { return sink(text); }, &error, nullptr,
            TextFileWriter::Options(), &outcome);
    }
    qputenv("XDG_STATE_HOME", savedState);
    const Snapshot after = snapshot(file);
    chmod(folder, 0755);

    QVERIFY2(saved == (expected != "refused"), qPrintable(error));
    QCOMPARE(outcome.inPlace, expected == "in place");
    // Holds for a refused save too: no backup may be reported as left behind.
    QCOMPARE(outcome.keptBackup, QString());
    QCOMPARE(after.bytes, saved ? text : old);
    QCOMPARE(after.acl, before.acl);
    QCOMPARE(after.attributes, before.attributes);
    // From "inode 12, links 1, owner 5" the cut keeps ", links 1, owner 5", so just the inode may
    // differ.
    if (expected == "replaced") {
        // A new inode: everything else as it was.
        QCOMPARE(after.stat.mid(after.stat.indexOf(',')),
                 before.stat.mid(before.stat.indexOf(',')));
    } else {
        QCOMPARE(after.stat, before.stat);
    }
    if (kind == "hard link")
        QCOMPARE(readFile(folder + "/second name"), text);
    // The temporary names start with a dot, so hidden files must be listed for a leftover to show.
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden).filter(".tvk"), QStringList());
    QCOMPARE(QDir(state + "/tarvik-text-editor/backups").entryList(QDir::Files | QDir::Hidden),
             QStringList());
}

QTEST_GUILESS_MAIN(TestSaveMetadata)
#include "tst_savemetadata.moc"
