// SPDX-License-Identifier: GPL-3.0-or-later
#include "documents/documentcommands.h"
#include "documents/savebackup.h"
#include "journaltestsupport.h"
#include "recovery/journalreader.h"
#include "recovery/recoveryjournal.h"
#include "shell/documentjournal.h"
#include "shell/frmeditor.h"
#include "support/fakeservices.h"
#include "support/filecallhook.h"
#include "support/testenvironment.h"
#include "textarea/textarea.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

// Every system call of a save (by rename, and in place with a backup), a journal flush, a
// journal's compaction, a recovery and an open is made to fail in turn, with each error a disk
// gives (EIO, ENOSPC, EDQUOT), interrupted (EINTR) and, for a write, cut short: the program
// stays, shows that command's own message (the journal says nothing but a lasting failure, and
// tries again), the file on disk is its old content or its new one, whole, with what it carries,
// and the document and the journal hold everything typed.
namespace {

// Time limit handed to flushNow() and waitForCopy(), so that a journal writer that stalls after a
// fault ends the wait instead of hanging the row.
constexpr std::chrono::seconds Wait{10};
const QString Prefix = QStringLiteral("Tarvik Text Editor: ");
const QString SaveError =
    QStringLiteral("Error occurred while trying to close file, please retry.");
const QString OpenError =
    QStringLiteral("Error encountered while trying to open file, please retry.");
const QString Question =
    QStringLiteral("Recover the text that was not saved when Tarvik Text Editor last ended?");
// Matched as a part of the message, not as the whole: journalProblem() accepts a message that
// contains these words and reports one that does not.
const QString NoJournal = QStringLiteral("cannot be kept for recovery");

// Recovery is made to fail in the journal's folder and, apart, in the reading of the document's
// file, which runs on a thread of its own meanwhile.
enum class Operation {
    SaveByRename,
    SaveInPlace,
    JournalStart,
    JournalFlush,
    Compaction,
    Recovery,
    RecoveryReadingTheFile,
    Open
};

const char *nameOf(Operation operation)
{
    switch (operation) {
    case Operation::SaveByRename:
        return "save by rename";
    case Operation::SaveInPlace:
        return "save in place with a backup";
    case Operation::JournalStart:
        return "journal's first flush";
    case Operation::JournalFlush:
        return "journal flush";
    case Operation::Compaction:
        return "journal compaction";
    case Operation::Recovery:
        return "recovery";
    case Operation::RecoveryReadingTheFile:
        return "recovery, reading the file";
    case Operation::Open:
        return "open";
    }
    // Every enumerator has its case and there is no default, so a compiler that checks switches
    // can point at an operation added without a name. The names end up in the row names and in the
    // failure texts.
    return "?";
}

// The mode is set by chmod once the file exists, because the mode a new file gets depends on the
// umask. The flush comes before it so that an error in writing the buffered bytes is still seen
// here; false means that one of the steps failed.
bool writeFile(const QString &path, const QByteArray &bytes, mode_t mode = 0600)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size() && file.flush() &&
           ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

// An unreadable file gives a marker rather than an empty array, so that a comparison with the
// expected content fails and does not mistake it for an empty file.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// getxattr gives a length and no terminating zero, hence the array built from value and n. An
// attribute that is missing, or longer than the 256 bytes of the buffer, comes back as the marker
// and so differs from "test".
QByteArray attribute(const QString &path)
{
    char value[256];
    const ssize_t n =
        ::getxattr(QFile::encodeName(path).constData(), "user.origin", value, sizeof value);
    return n < 0 ? QByteArray("<none>") : QByteArray(value, int(n));
}

// The mask drops the file type bits and keeps the permissions with setuid, setgid and sticky. A
// file that cannot be examined gives 0, which cannot pass for the 0640 the scenario sets.
mode_t modeOf(const QString &path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// One run of an operation: its files, the program, and what is known of them.
class Scenario {
public:
    // Brings the program to the point just before the operation, so that run() makes that
    // operation's calls and few others. The callers set up their FileCallHook after this returns;
    // nothing done here is counted or made to fail. A step that goes wrong clears m_ready, which
    // ready() tells.
    explicit Scenario(Operation operation) : m_operation(operation)
    {
        m_docs = m_root.filePath(QStringLiteral("docs"));
        m_state = m_root.filePath(QStringLiteral("state"));
        m_file = m_docs + QStringLiteral("/doc.txt");
        QDir().mkpath(m_docs);
        QDir().mkpath(m_state);
        // Set before start() creates the editor, so that the program's journals land in this
        // scenario's own folder, the one journals() names.
        qputenv("XDG_STATE_HOME", QFile::encodeName(m_state));
        // Whole lines are added until the content has reached 12288 bytes, so it ends a little
        // above that and with a line break.
        for (int i = 0; m_old.size() < (12 << 10); ++i)
            m_old += "line " + QByteArray::number(i) + " of the file as it was\n";
        // The mode 0640 differs from writeFile()'s default and the attribute is one that a new
        // file would not have. A save that puts a new file in place without carrying these over is
        // caught by saveProblem().
        m_ready =
            writeFile(m_file, m_old, 0640) &&
            ::setxattr(QFile::encodeName(m_file).constData(), "user.origin", "test", 4, 0) == 0;
        // A second hard link to the same file: a rename would give doc.txt a new inode and leave
        // this name with the old content. saveProblem() reads both names to see that the save
        // wrote into the file itself.
        if (operation == Operation::SaveInPlace)
            m_ready = m_ready && ::link(QFile::encodeName(m_file).constData(),
                                        QFile::encodeName(second()).constData()) == 0;
        if (isRecovery()) {
            JournalHeader header = endedRunHeader(m_file);
            header.origin.path = m_file;
            header.origin.file = identityOf(m_file);
            const BuiltJournal j = buildFileJournal(
                header, QString::fromUtf8(m_old),
                {{{0, 0, QStringLiteral("recovered ")}}, {{10, 0, QStringLiteral("text ")}}});
            m_expected = j.text;
            QDir().mkpath(journals());
            m_ready = m_ready && writeFile(journals() + "/" + endedRunFileName(), j.bytes);
        }
        start();
        if (isRecovery() || operation == Operation::Open)
            return;
        // The text is typed and left unflushed, so the flush in run() is the first one asked for
        // this document.
        if (operation == Operation::JournalStart) {
            type(QStringLiteral("a new document"));
            return;
        }
        open();
        // Flushed here so that the journal already exists: the "more " typed below is then what
        // run() flushes, as an addition to a journal and not as its beginning.
        type(QStringLiteral("typed "));
        m_ready = m_ready && flush();
        if (operation == Operation::JournalFlush || operation == Operation::Compaction) {
            if (operation == Operation::Compaction) {
                // The setting is changed once the journal has begun. "again " is flushed here and
                // "more " in run(), which then waits for the copy that the compaction makes.
                journal().setCompaction(2, 1 << 20);
                type(QStringLiteral("again "));
                m_ready = m_ready && flush();
            }
            type(QStringLiteral("more "));
        }
    }
    // The editor goes first, as it works with the services that the fakes supply.
    ~Scenario()
    {
        m_editor.reset();
        m_fakes.reset();
    }

    bool ready() const { return m_ready && m_editor->caption().startsWith(Prefix); }
    // A place as it stands in every run: from the scenario's own folder on.
    QString relative(const QString &place) const
    {
        // The 1 drops the slash after the folder: "docs/doc.txt" remains of a path below m_root. A
        // place elsewhere is kept whole.
        QString own = place.startsWith(m_root.path()) ? place.mid(m_root.path().size() + 1) : place;
        // Names chosen at random, and this process's own, are the same in every run.
        static const QRegularExpression random(QStringLiteral(
            "(~|\\.tvk-|\\.tvk-backup-)[a-z0-9]{8}|\\d+-\\d+-[0-9a-f]{8}\\.journal"));
        own.replace(random, QStringLiteral("*"));
        return own;
    }

    // The folders whose calls count for the operation.
    QStringList watched() const
    {
        // A save is watched in the document's folder and in the backups' folder, as its calls fall
        // in both. The two recoveries differ here: one has the journals' folder watched, the other
        // the document's.
        switch (m_operation) {
        case Operation::SaveByRename:
        case Operation::SaveInPlace:
            return {m_docs, journals() + "/backups"};
        case Operation::JournalStart:
        case Operation::JournalFlush:
        case Operation::Compaction:
            return {journals()};
        case Operation::Recovery:
            return {journals()};
        case Operation::RecoveryReadingTheFile:
        case Operation::Open:
            return {m_docs};
        }
        return {};
    }
    QStringList ignored() const
    {
        // The backups' folder lies inside the journals' folder, which these three operations
        // watch; leaving it out keeps calls for backups from being numbered among the journal's.
        return m_operation == Operation::JournalStart || m_operation == Operation::JournalFlush ||
                       m_operation == Operation::Compaction
                   ? QStringList{journals() + "/backups"}
                   : QStringList();
    }

    void run()
    {
        // Marks where this operation's prompts begin, so that messages() leaves out what was asked
        // while the scenario was set up. The text is kept for openProblem(), which wants it
        // unchanged after a failed open.
        m_callsBefore = int(m_fakes->prompter.calls.size());
        m_textBefore = m_editor->txtEdit().text();
        switch (m_operation) {
        case Operation::SaveByRename:
        case Operation::SaveInPlace:
            // The answers are queued before the command because the fakes reply at once from their
            // lists. The file chosen exists already, so the overwrite question comes first, and
            // saveProblem() skips that one message.
            m_fakes->fileDialog.answers << m_file;
            m_fakes->prompter.answers << MsgBox::Yes; // overwrite it
            m_editor->documents().saveAs();
            break;
        case Operation::JournalStart:
        case Operation::JournalFlush:
            // The result is dropped on purpose: with a fault set the flush may fail, and
            // journalProblem() judges by the text that a restart gives back.
            flush();
            break;
        case Operation::Compaction:
            flush();
            // The copy is made in the background. Waiting here keeps its calls within the run,
            // where the hook numbers them and can make them fail.
            journal().waitForCopy(Wait);
            break;
        case Operation::Recovery:
        case Operation::RecoveryReadingTheFile:
            // Yes to recovering, and Yes to keeping what cannot be recovered now.
            m_fakes->prompter.answers << MsgBox::Yes << MsgBox::Yes;
            m_editor->journal().offerRecovery();
            // Brings what the recovery has left for the journal to disk while the fault is still
            // set, instead of leaving it to a later moment of the writer's choosing.
            flush();
            break;
        case Operation::Open:
            open();
            break;
        }
    }

    // What is wrong after the operation, made to fail as said; empty when nothing is.
    QString problem(bool mustSucceed)
    {
        QCoreApplication::processEvents(); // what the writer thread reports comes this way
        switch (m_operation) {
        case Operation::SaveByRename:
        case Operation::SaveInPlace:
            return saveProblem(mustSucceed);
        case Operation::JournalStart:
        case Operation::JournalFlush:
        case Operation::Compaction:
            return journalProblem();
        case Operation::Recovery:
        case Operation::RecoveryReadingTheFile:
            return recoveryProblem(mustSucceed);
        case Operation::Open:
            return openProblem(mustSucceed);
        }
        return QString();
    }

private:
    bool isRecovery() const
    {
        return m_operation == Operation::Recovery ||
               m_operation == Operation::RecoveryReadingTheFile;
    }
    QString journals() const { return m_state + QStringLiteral("/tarvik-text-editor"); }
    QString second() const { return m_docs + QStringLiteral("/second name.txt"); }
    RecoveryJournal &journal() { return m_editor->journal().journal(); }
    bool flush() { return journal().flushNow(Wait); }
    void type(const QString &text)
    {
        m_editor->txtEdit().setSelStart(0);
        QTest::keyClicks(m_editor->txtEdit().widget(), text);
    }
    void open()
    {
        m_fakes->fileDialog.answers << m_file;
        m_editor->documents().open();
    }
    // Also serves as the restart within a run. The callers that restart reset m_editor first,
    // since replacing m_fakes destroys the services that the old editor was given.
    void start()
    {
        m_fakes = std::make_unique<FakeServices>();
        m_editor = std::make_unique<frmEditor>(m_fakes->services());
        m_editor->documents().setReadMeFolders({m_docs + "/no-readme-here"});
    }
    // Reads the prompter of the current fakes, and start() replaces those. A check that restarts
    // the program must therefore take its messages beforehand, as recoveryProblem() does with
    // said.
    QStringList messages() const
    {
        QStringList texts;
        for (qsizetype i = m_callsBefore; i < m_fakes->prompter.calls.size(); ++i)
            texts << m_fakes->prompter.calls[i].text;
        return texts;
    }

    // Ended as a logout ends it, and started again: the journal must give the text back.
    QString recoveredAfterRestart(const QString &expected)
    {
        // The test has lifted the fault by now, so this flush is the journal's chance to catch up
        // with what an earlier failed one could not write.
        flush();
        CloseApplication(*m_editor, CloseMode::TaskManager);
        m_editor.reset();
        const QStringList kept = QDir(journals()).entryList({QStringLiteral("*.journal")});
        // The "ended" run lived in this same process, whose pid is still alive, so its journals
        // would look as if they were in use. An owner record is appended, and the last owner
        // counts; the pid 999999999 is above what Linux hands out. Each journal then moves to an
        // ended run's file name, numbered from 100 to keep several apart. The bytes are read
        // before the old file is removed.
        for (int i = 0; i < kept.size(); ++i) {
            QByteArray bytes = readFile(journals() + "/" + kept[i]);
            JournalRecords::appendRecord(bytes, JournalRecords::Type::Owner,
                                         JournalRecords::ownerPayload(999999999, 42));
            QFile::remove(journals() + "/" + kept[i]);
            writeFile(journals() + "/" + endedRunFileName(100 + i), bytes);
        }
        start();
        m_fakes->prompter.answers << MsgBox::Yes;
        m_editor->journal().offerRecovery();
        const QString got = m_editor->txtEdit().text();
        if (got != expected)
            return QStringLiteral("the next start gives %1 characters back, not the %2 typed "
                                  "(asked: %3)")
                .arg(got.size())
                .arg(expected.size())
                .arg(m_fakes->prompter.calls.value(0).text.left(200));
        return QString();
    }

    // Judges by whether the document still counts as modified. Saved means no message and the new
    // content on disk; not saved means one message and the old content. Mode, attribute, second
    // link and leftover backups are checked in either case.
    QString saveProblem(bool mustSucceed)
    {
        const QString text = m_editor->txtEdit().text();
        const bool saved = !m_editor->txtEdit().isModified();
        const QStringList said = messages().mid(1); // after the overwrite question
        const QByteArray now = readFile(m_file);
        const QByteArray wanted = text.toUtf8();
        // Comes first because the checks below would accept a properly reported failure, and after
        // an interrupted or short call even that is wrong.
        if (mustSucceed && (!saved || !said.isEmpty()))
            return QStringLiteral("an interrupted or short call was not made again: %1")
                .arg(said.join(QStringLiteral(" | ")));
        if (saved) {
            if (!said.isEmpty())
                return QStringLiteral("saved, but told: ") + said.join(QStringLiteral(" | "));
            if (now != wanted)
                return QStringLiteral("saved, but the file is not the text");
        } else {
            // Exactly one message, made of the general sentence, an empty line and a reason. The
            // 10 characters asked for beyond the sentence include the two line breaks, so the
            // reason has at least 8.
            if (said.size() != 1 || !said.first().startsWith(SaveError + "\n\n") ||
                said.first().size() < SaveError.size() + 10)
                return QStringLiteral("not saved, and told: ") + said.join(QStringLiteral(" | "));
            // In this case the new content may already be in the file although the save is
            // reported as failed. It is accepted just with this wording and just when the whole
            // new text is there; part of it still counts as a fault.
            const bool unconfirmed = said.first().contains(QStringLiteral("did not confirm"));
            if (now != m_old && !(unconfirmed && now == wanted))
                return QStringLiteral("the file is neither old nor new (%1 bytes)").arg(now.size());
        }
        if (modeOf(m_file) != 0640 || attribute(m_file) != "test")
            return QStringLiteral("the file lost its mode or attributes: %1, %2")
                .arg(modeOf(m_file), 0, 8)
                .arg(QString::fromUtf8(attribute(m_file)));
        if (m_operation == Operation::SaveInPlace && readFile(second()) != now)
            return QStringLiteral("the other link does not see the file");
        // What a failed removal leaves, the next start removes: nothing is asked of it.
        const bool kept = said.size() == 1 && said.first().contains(QStringLiteral("old contents"));
        if (!kept && !SaveBackup::leftovers().isEmpty())
            return QStringLiteral("a later start would ask to put the old file back");
        const QStringList backups = QDir(journals() + "/backups").entryList(QDir::Files);
        if (!backups.isEmpty() && !kept)
            return QStringLiteral("backups left: ") + backups.join(QLatin1Char(' '));
        // After a save the file itself holds the text. After a failed one the journal is what
        // holds the unsaved typing, so it has to prove itself in a restart.
        return saved ? QString() : recoveredAfterRestart(text);
    }

    // Takes no mustSucceed, because the demand is the same for each fault: silence or the one
    // lasting message, and the full text back after a restart.
    QString journalProblem()
    {
        const QString text = m_editor->txtEdit().text();
        for (const QString &said : messages()) {
            if (!said.contains(NoJournal))
                return QStringLiteral("told: ") + said;
        }
        return recoveredAfterRestart(text);
    }

    // Accepts two outcomes: the whole text recovered, or an empty document with the journal still
    // there for the next start. Part of the text counts as a fault, even if a message came with
    // it.
    QString recoveryProblem(bool mustSucceed)
    {
        const QString text = m_editor->txtEdit().text();
        const QStringList said = messages();
        for (const QString &message : said) {
            if (message == OpenError)
                return QStringLiteral("recovery told the open error");
        }
        if (text == m_expected)
            return recoveredAfterRestart(m_expected);
        if (mustSucceed)
            return QStringLiteral("an interrupted or short call was not made again: ") +
                   said.join(QStringLiteral(" | "));
        if (!text.isEmpty())
            return QStringLiteral("recovered something else: ") + text.left(80);
        // Not recovered this time: nothing is lost, and the next start offers it.
        CloseApplication(*m_editor, CloseMode::TaskManager);
        // Unlike recoveredAfterRestart(), this neither flushes nor rewrites journals: the ended
        // run's journal must itself have survived the failed recovery.
        m_editor.reset();
        start();
        m_fakes->prompter.answers << MsgBox::Yes;
        m_editor->journal().offerRecovery();
        if (m_editor->txtEdit().text() != m_expected)
            return QStringLiteral("lost: the next start offers %1 (told: %2)")
                .arg(m_editor->txtEdit().text().left(40), said.join(QStringLiteral(" | ")));
        return QString();
    }

    QString openProblem(bool mustSucceed)
    {
        const QStringList said = messages();
        // The caption tells whether the file was taken as the document. If it was not, there must
        // be the open error alone, and the text from before the command.
        const bool opened = m_editor->caption() == Prefix + m_file;
        if (opened) {
            if (m_editor->txtEdit().text() != QString::fromUtf8(m_old))
                return QStringLiteral("opened, but the text is not the file's");
            if (!said.isEmpty())
                return QStringLiteral("opened, but told: ") + said.join(QStringLiteral(" | "));
            return QString();
        }
        if (mustSucceed)
            return QStringLiteral("an interrupted or short call was not made again");
        if (said != QStringList{OpenError})
            return QStringLiteral("not opened, and told: ") + said.join(QStringLiteral(" | "));
        if (m_editor->txtEdit().text() != m_textBefore)
            return QStringLiteral("not opened, and the text there was is gone");
        return QString();
    }

    Operation m_operation;
    QTemporaryDir m_root;
    QString m_docs;
    QString m_state;
    QString m_file;
    QByteArray m_old;
    QString m_expected;
    QString m_textBefore;
    bool m_ready = false;
    int m_callsBefore = 0;
    // Declared before m_editor, so that members destroyed in reverse order would also let the
    // editor go before its services.
    std::unique_ptr<FakeServices> m_fakes;
    std::unique_ptr<frmEditor> m_editor;
};

// One way for a call to fail: either an errno value, or shortWrite with an error of 0, where the
// call succeeds but writes less than asked.
struct Fault {
    int error;
    bool shortWrite;
    const char *name;
};
const Fault Faults[] = {{EIO, false, "EIO"},
                        {ENOSPC, false, "ENOSPC"},
                        {EDQUOT, false, "EDQUOT"},
                        {EINTR, false, "EINTR"},
                        {0, true, "a short write"}};

} // namespace

class TestFileFaults : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { prepareTestEnvironment(); }
    void everyCallMayFail_data();
    void everyCallMayFail();
    void cleanupTestCase();

private:
    // Counted on entry to each row, so the rows that are skipped later are included.
    int m_rows = 0;
};

// Runs each operation once without a fault and makes a row for each pair of a call seen and a
// fault that suits it. A write gets five rows and another call four, so three calls with one write
// among them give 13.
void TestFileFaults::everyCallMayFail_data()
{
    QTest::addColumn<int>("operation");
    QTest::addColumn<int>("call");
    QTest::addColumn<int>("error");
    QTest::addColumn<bool>("shortWrite");

    for (const Operation operation :
         {Operation::SaveByRename, Operation::SaveInPlace, Operation::JournalStart,
          Operation::JournalFlush, Operation::Compaction, Operation::Recovery,
          Operation::RecoveryReadingTheFile, Operation::Open}) {
        // The calls the operation makes, as a run without faults makes them.
        QList<FileCallHook::Seen> calls;
        QStringList places;
        {
            Scenario scenario(operation);
            QVERIFY2(scenario.ready(), nameOf(operation));
            FileCallHook hook;
            hook.watch(scenario.watched());
            hook.ignore(scenario.ignored());
            scenario.run();
            // Taken before problem() is called, since the checks read files and may restart the
            // program, which would add calls that are not the operation's.
            calls = hook.seen();
            for (const FileCallHook::Seen &seen : std::as_const(calls))
                places << QStringLiteral("%1 %2").arg(QLatin1String(SystemCalls::name(seen.kind)),
                                                      scenario.relative(seen.place));
            // The strictest form of the checks, on a run where nothing failed: it shows that a
            // complaint in a later row comes from the fault and not from the scenario.
            const QString clean = scenario.problem(true);
            QVERIFY2(clean.isEmpty(),
                     qPrintable(QStringLiteral("%1 without a fault: %2")
                                    .arg(QLatin1String(nameOf(operation)), clean)));
        }
        // Without calls there would be no rows, and an operation watched in the wrong folder would
        // look as if it had passed.
        QVERIFY2(!calls.isEmpty(), nameOf(operation));
        for (int i = 0; i < calls.size(); ++i) {
            for (const Fault &fault : Faults) {
                if (fault.shortWrite && calls[i].kind != SystemCalls::Kind::Write)
                    continue;
                QTest::addRow("%s: call %d (%s), %s", nameOf(operation), i, qPrintable(places[i]),
                              fault.name)
                    << int(operation) << i << fault.error << fault.shortWrite;
            }
        }
    }
}

void TestFileFaults::everyCallMayFail()
{
    QFETCH(int, operation);
    QFETCH(int, call);
    QFETCH(int, error);
    QFETCH(bool, shortWrite);
    ++m_rows;
    QElapsedTimer took;
    took.start();
    // Runs however the function is left, including the early returns of QSKIP and QVERIFY2. It is
    // declared before the scenario, so the time it reports covers the scenario's destruction too.
    const auto slow = qScopeGuard([&] {
        if (took.elapsed() > 500)
            qInfo("slow row: %lld ms", qint64(took.elapsed()));
    });
    Scenario scenario{Operation(operation)};
    FileCallHook hook;
    hook.watch(scenario.watched());
    hook.ignore(scenario.ignored());
    // The index counts from the hook's start, after the scenario is set up, just as in the run
    // that listed the calls; otherwise row i would strike another call than its name says.
    hook.failAt(call, error, shortWrite);
    scenario.run();
    const bool made = hook.faultMade();
    // The fault is lifted before problem(), whose own reading, flushing and restarting must work.
    // Whether it struck is asked first.
    hook.failAt(-1, 0);
    if (!made)
        QSKIP("this run made fewer calls"); // another thread's timing: the row says nothing
    // An interrupted call and a short write are to be repeated by the program, so these rows
    // demand success. EIO, ENOSPC and EDQUOT may end the operation, if it ends as the checks
    // allow.
    const QString problem = scenario.problem(error == EINTR || shortWrite);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
}

void TestFileFaults::cleanupTestCase()
{
    qInfo("%d (operation, call, error) rows run", m_rows);
}

QTEST_MAIN(TestFileFaults)
#include "tst_filefaults.moc"
