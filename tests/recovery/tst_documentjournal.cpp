// SPDX-License-Identifier: GPL-3.0-or-later
#include "documents/documentcommands.h"
#include "documents/localfilename.h"
#include "documents/textfilereader.h"
#include "journaltestsupport.h"
#include "recovery/journalreader.h"
#include "recovery/recoveryjournal.h"
#include "recovery/recoveryscan.h"
#include "shell/documentjournal.h"
#include "shell/frmeditor.h"
#include "support/fakeservices.h"
#include "support/testenvironment.h"
#include "support/testnamespace.h"
#include "textarea/textarea.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <chrono>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::chrono::seconds Wait{10};
const QString Prefix = QStringLiteral("Tarvik Text Editor: ");
const QString Overwrite = QStringLiteral("Overwrite existing file?");
const QString OtherChange = QStringLiteral(
    "The file has been changed by another program. Overwrite the other program's changes?");
const QString OpenError =
    QStringLiteral("Error encountered while trying to open file, please retry.");
const QString Question =
    QStringLiteral("Recover the text that was not saved when Tarvik Text Editor last ended?");
// Asked at start, unasked: keys typed meanwhile must not answer it.
constexpr int QuestionCode = MsgBox::YesNo | MsgBox::Question | MsgBox::Unasked;

// Through the system's own calls, so that a name that is not UTF-8 is written as it stands.
bool writeFile(const QString &path, const QByteArray &bytes, int mode = 0600)
{
    const QByteArray name = LocalFileName::encode(path);
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
    return ::close(fd) == 0 && written && ::chmod(name.constData(), mode_t(mode)) == 0;
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// Ends the program as a logout does while a question is up, and then gives the answer that
// would lose the most, as if the box gave it when its event loop is ended under it.
class EndingPrompter : public Prompter {
public:
    int msgBox(const QString &, int, const QString &) override
    {
        ++calls;
        CloseApplication(*editor, CloseMode::TaskManager);
        return MsgBox::No;
    }
    QList<int> chooseEach(const ChoiceList &question) override
    {
        ++calls;
        CloseApplication(*editor, CloseMode::TaskManager);
        return QList<int>(question.rows.size(), question.allAnswer);
    }
    frmEditor *editor = nullptr;
    int calls = 0;
};

const QString Unavailable = QStringLiteral("cannot be kept for recovery");

// A small file system of its own on a folder, taken away again at the end of the test; only in
// the test's own namespace, where the mount goes with the test.
class Mounted {
public:
    Mounted(const QString &folder, const char *options)
        : m_folder(QFile::encodeName(folder)),
          m_ok(TestNamespace::isPrivate() &&
               ::mount("tmpfs", m_folder.constData(), "tmpfs", 0, options) == 0)
    {}
    ~Mounted()
    {
        if (m_ok)
            ::umount2(m_folder.constData(), MNT_DETACH);
    }
    bool ok() const { return m_ok; }
    bool makeReadOnly()
    {
        return ::mount(nullptr, m_folder.constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) ==
               0;
    }

private:
    QByteArray m_folder;
    bool m_ok;
};

} // namespace

class TestDocumentJournal : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { prepareTestEnvironment(); }
    void init();
    void cleanup();

    void journalGoesWithTheText_data();
    void journalGoesWithTheText();
    void endingWithoutAskingKeepsTheJournal();
    void journalRecordsTheOpenedFile_data();
    void journalRecordsTheOpenedFile();
    void recoveredTextComesBackExactly_data();
    void recoveredTextComesBackExactly();
    void damagedJournalRecoveredIsSetAside();
    void declinedJournalIsNotOfferedAgain();
    void noJournalAsksNothing();
    void badJournalsAreReportedAndTheGoodOneRecovered();
    void endingUnderTheQuestionLosesNothing();
    void oversizedJournalIsRefusedLikeAnOversizedFile_data();
    void oversizedJournalIsRefusedLikeAnOversizedFile();
    void recoveredJournalOfAFileIsCarriedOn();
    void recoveredTextOfAFileIsSavedInPlace_data();
    void recoveredTextOfAFileIsSavedInPlace();
    void journalOfASavedFile();
    void windows1252JournalJustUnderTheLimitRecovers_data();
    void windows1252JournalJustUnderTheLimitRecovers();
    void editsThatCannotBePlacedAreToldOf_data();
    void editsThatCannotBePlacedAreToldOf();
    void severalJournalsInOneQuestion_data();
    void severalJournalsInOneQuestion();
    void recoveryUnavailableIsSaidOnce_data();
    void recoveryUnavailableIsSaidOnce();
    void documentPutBackIsJournalled();
    void textLeftByAFailedOpenIsJournalled_data();
    void textLeftByAFailedOpenIsJournalled();
    void fileChangedAfterTheLastKeyLosesNothing_data();
    void fileChangedAfterTheLastKeyLosesNothing();
    void cutOrSpoiltJournalGivesWhatIsIntact_data();
    void cutOrSpoiltJournalGivesWhatIsIntact();

private:
    // Opens a file as File > Open does.
    bool openFile(const QString &path)
    {
        m_fakes->fileDialog.answers << path;
        m_editor->documents().open();
        return m_editor->caption() == Prefix + path;
    }
    // Ends the program as a logout does, and starts it again. The run that ended is this very
    // process: its journals are handed to one that no longer runs, as its successor finds them.
    void endAndStartAgain(bool killed = false)
    {
        // Killed: the program simply stops, the journal left as it stands.
        if (!killed)
            QVERIFY(CloseApplication(*m_editor, CloseMode::TaskManager));
        m_editor.reset();
        const QStringList kept = journals();
        for (int i = 0; i < kept.size(); ++i) {
            QByteArray bytes = readFile(folder() + "/" + kept[i]);
            JournalRecords::appendRecord(bytes, JournalRecords::Type::Owner,
                                         JournalRecords::ownerPayload(999999999, 42));
            QVERIFY(QFile::remove(folder() + "/" + kept[i]));
            QVERIFY(writeFile(folder() + "/" + endedRunFileName(100 + i), bytes));
        }
        startEditor();
    }
    int unavailableSaid() const
    {
        return int(std::count_if(
            m_fakes->prompter.calls.cbegin(), m_fakes->prompter.calls.cend(),
            [](const FakePrompter::Call &c) { return c.text.contains(Unavailable); }));
    }
    QStringList journals() const
    {
        return QDir(folder()).entryList({QStringLiteral("*.journal*")}, QDir::Files | QDir::System);
    }
    // Where the window keeps its journals: XDG_STATE_HOME is the test's own.
    QString folder() const { return m_state->filePath(QStringLiteral("tarvik-text-editor")); }
    void startEditor()
    {
        m_editor = std::make_unique<frmEditor>(m_fakes->services());
        m_editor->documents().setReadMeFolders({m_files->filePath("no-readme-here")});
    }
    void type(const QString &text) { QTest::keyClicks(m_editor->txtEdit().widget(), text); }
    bool flush() { return m_editor->journal().journal().flushNow(Wait); }
    QString journalText(const QString &name) const
    {
        return readJournal(readFile(folder() + "/" + name)).text.toString();
    }

    std::unique_ptr<QTemporaryDir> m_state;
    std::unique_ptr<QTemporaryDir> m_files;
    std::unique_ptr<FakeServices> m_fakes;
    std::unique_ptr<frmEditor> m_editor;
};

void TestDocumentJournal::init()
{
    m_state = std::make_unique<QTemporaryDir>();
    m_files = std::make_unique<QTemporaryDir>();
    qputenv("XDG_STATE_HOME", QFile::encodeName(m_state->path()));
    m_fakes = std::make_unique<FakeServices>();
    startEditor();
}

void TestDocumentJournal::cleanup()
{
    m_editor.reset();
    m_fakes.reset();
    m_files.reset();
    m_state.reset();
}

void TestDocumentJournal::journalGoesWithTheText_data()
{
    QTest::addColumn<QString>("action");

    QTest::newRow("Save As") << "save";
    QTest::newRow("New, answered No") << "new";
    QTest::newRow("Open, answered No") << "open";
    QTest::newRow("Open, answered No, no file chosen") << "open-cancelled";
    QTest::newRow("ReadMe, answered No") << "readme";
    QTest::newRow("Exit, answered No") << "exit";
    QTest::newRow("close box, answered No") << "close";
    QTest::newRow("undone back to the file's text") << "undo";
}

void TestDocumentJournal::journalGoesWithTheText()
{
    QFETCH(QString, action);
    type(QStringLiteral("words"));
    QVERIFY(flush());
    QCOMPARE(journals().size(), 1);
    QCOMPARE(journalText(journals().first()), QStringLiteral("words"));

    const QString other = m_files->filePath(QStringLiteral("other.txt"));
    QVERIFY(writeFile(other, "other\n"));
    if (action == "save") {
        m_fakes->fileDialog.answers << m_files->filePath(QStringLiteral("saved.txt"));
        QVERIFY(m_editor->documents().saveAs());
    } else if (action == "undo") {
        m_editor->txtEdit().undo();
        QVERIFY(!m_editor->txtEdit().isModified());
    } else {
        m_fakes->prompter.answers << MsgBox::No;
        if (action == "new")
            m_editor->documents().newDocument();
        else if (action.startsWith("open")) {
            if (action == "open")
                m_fakes->fileDialog.answers << other;
            m_editor->documents().open();
        } else if (action == "readme") {
            m_fakes->prompter.answers << MsgBox::Ok; // no guide found
            m_editor->documents().readMe();
        } else if (action == "exit")
            m_editor->documents().exitProgram();
        else if (action == "close")
            QVERIFY(m_editor->close());
    }
    QVERIFY(flush());
    QCOMPARE(journals(), QStringList());
}

void TestDocumentJournal::endingWithoutAskingKeepsTheJournal()
{
    type(QStringLiteral("typed just before the logout"));
    // No flush of its own: the ending brings the journal up to date.
    QVERIFY(CloseApplication(*m_editor, CloseMode::TaskManager));
    QVERIFY(m_fakes->prompter.calls.isEmpty());
    m_editor.reset();
    const QStringList left = QDir(m_state->filePath("tarvik-text-editor")).entryList(QDir::Files);
    QCOMPARE(left.size(), 1);
    QCOMPARE(readJournal(readFile(m_state->filePath("tarvik-text-editor/" + left.first())))
                 .text.toString(),
             QStringLiteral("typed just before the logout"));
}

// What a later start needs to read the text back from the file, to tell whether the file changed,
// and to save the text as the file was: its name, its identity with the checksum of its bytes,
// and its format.
void TestDocumentJournal::journalRecordsTheOpenedFile_data()
{
    QTest::addColumn<QByteArray>("fileName");
    QTest::newRow("plain name") << QByteArray("opened.txt");
    QTest::newRow("name that is not UTF-8") << QByteArray("caf\xe9.txt");
}

void TestDocumentJournal::journalRecordsTheOpenedFile()
{
    QFETCH(QByteArray, fileName);
    const QString path = m_files->filePath(LocalFileName::decode(fileName));
    // QTemporaryDir removes only the names it can spell: this one goes by its bytes.
    const auto removed =
        qScopeGuard([&path] { ::unlink(LocalFileName::encode(path).constData()); });
    const QByteArray bytes = "one\r\ntwo\r\n";
    QVERIFY(writeFile(path, bytes));
    m_fakes->fileDialog.answers << path;
    m_editor->documents().open();
    QCOMPARE(m_editor->caption(), Prefix + path);
    type(QStringLiteral("zero "));
    QVERIFY(flush());
    QCOMPARE(journals().size(), 1);

    const Text onDisk = TextFileReader::readText(path).decoded.text;
    JournalReading onFile;
    onFile.fileText = [&onDisk] { return &onDisk; };
    const JournalContents read = readJournal(readFile(folder() + "/" + journals().first()), onFile);
    QCOMPARE(read.base, JournalContents::Base::File);
    QCOMPARE(read.text.toString(), QStringLiteral("zero one\ntwo\n"));
    const DocumentOrigin &origin = read.header.origin;
    QCOMPARE(origin.name, path);
    QCOMPARE(origin.path, path);
    QCOMPARE(origin.file, m_editor->documents().heldIdentity());
    QVERIFY(origin.file.checksumKnown);
    QCOMPARE(origin.file.size, bytes.size());
    QCOMPARE(origin.file, identityOf(path));
    QCOMPARE(origin.format, m_editor->documents().format());
    QCOMPARE(origin.format.lineBreak, TextFormat::Break::CrLf);
    QVERIFY(!RecoveryScan::fileChanged(origin));

    // And the next start puts the edits back onto that very file.
    endAndStartAgain();
    m_fakes->prompter.answers << MsgBox::Yes;
    m_editor->journal().offerRecovery();
    QCOMPARE(m_editor->txtEdit().text(), QStringLiteral("zero one\ntwo\n"));
    QCOMPARE(m_editor->caption(), Prefix + path);
    QVERIFY(m_editor->txtEdit().isModified());
}

void TestDocumentJournal::recoveredTextComesBackExactly_data()
{
    QTest::addColumn<QString>("document"); // "" for Untitled
    QTest::addColumn<bool>("changeOnDisk");
    QTest::addColumn<int>("version"); // of the journal's format

    QTest::newRow("Untitled") << QString() << false << 2;
    QTest::newRow("a file") << "notes.txt" << false << 2;
    QTest::newRow("a file changed on disk since") << "notes.txt" << true << 2;
    QTest::newRow("Untitled, the first format") << QString() << false << 1;
    QTest::newRow("a file, the first format") << "notes.txt" << false << 1;
}

// A journal left by an ended run, answered Yes: the text, its name and its file format come
// back, it counts as changed, and it is journalled afresh while the old journal goes.
void TestDocumentJournal::recoveredTextComesBackExactly()
{
    QFETCH(QString, document);
    QFETCH(bool, changeOnDisk);
    QFETCH(int, version);
    const QByteArray onDisk = "caf\xe9\r\nline two\r\n"; // Latin-1 with CRLF
    JournalHeader header = endedRunHeader();
    if (!document.isEmpty()) {
        const QString path = m_files->filePath(document);
        QVERIFY(writeFile(path, onDisk));
        header.origin.name = header.origin.path = path;
        header.origin.file = identityOf(path);
        header.origin.format.encoding = TextFormat::Encoding::Windows1252;
        header.origin.format.lineBreak = TextFormat::Break::CrLf;
        if (changeOnDisk)
            QVERIFY(writeFile(path, "someone else wrote this\n"));
    }
    const QString recovered = QStringLiteral("caf\u00e9 au lait\nline two\nline three");
    const BuiltJournal j = buildJournal(
        header, QStringLiteral("caf\u00e9\nline two\n"),
        {{{4, 0, QStringLiteral(" au lait")}}, {{22, 0, QStringLiteral("line three")}}},
        std::uint32_t(version));
    QCOMPARE(j.text, recovered);
    QVERIFY(QDir().mkpath(folder()));
    QVERIFY(writeFile(folder() + "/" + endedRunFileName(), j.bytes));

    m_fakes->prompter.answers << MsgBox::Yes;
    m_editor->journal().offerRecovery();
    QCOMPARE(m_fakes->prompter.calls.size(), 1);
    const FakePrompter::Call &call = m_fakes->prompter.calls.first();
    QVERIFY(call.text.startsWith(Question));
    QCOMPARE(call.code, QuestionCode);
    QCOMPARE(call.text.contains("The file has changed on disk since."), changeOnDisk);

    const QString name = document.isEmpty() ? QStringLiteral("Untitled") : header.origin.name;
    QCOMPARE(m_editor->txtEdit().text(), recovered);
    QCOMPARE(m_editor->caption(), Prefix + name);
    QVERIFY(m_editor->txtEdit().isModified());

    // The old journal goes once the new one holds the text: by the time the writer is idle.
    QVERIFY(flush());
    QCOMPARE(journals().size(), 1);
    QVERIFY(journals().first() != endedRunFileName());
    QCOMPARE(journalText(journals().first()), recovered);
    const JournalContents again = readJournal(readFile(folder() + "/" + journals().first()));
    QCOMPARE(again.version, JournalRecords::Version);
    DocumentOrigin origin = header.origin;
    if (version == 1) {
        // The first format knew the file's size and time, not which file, nor its checksum.
        origin.file.device = origin.file.inode = origin.file.checksum = 0;
        origin.file.checksumKnown = false;
    }
    QCOMPARE(again.header.origin, origin);

    // "Save changes?" protects it; Save As writes it in its file's own format.
    m_fakes->prompter.answers << MsgBox::Cancel;
    m_editor->documents().newDocument();
    QCOMPARE(m_editor->txtEdit().text(), recovered);
    const QString saved = m_files->filePath(QStringLiteral("saved.txt"));
    m_fakes->fileDialog.answers << saved;
    QVERIFY(m_editor->documents().saveAs());
    QCOMPARE(readFile(saved), document.isEmpty()
                                  ? QByteArray("caf\xc3\xa9 au lait\nline two\nline three\n")
                                  : QByteArray("caf\xe9 au lait\r\nline two\r\nline three\r\n"));
    QVERIFY(flush());
    QCOMPARE(journals(), QStringList());
}

// What a damaged journal held up to the damage comes back; the journal itself is kept aside,
// and this run's journal holds the text.
void TestDocumentJournal::damagedJournalRecoveredIsSetAside()
{
    BuiltJournal j = buildJournal(endedRunHeader(), QStringLiteral("base"),
                                  {{{0, 0, QStringLiteral("one ")}},
                                   {{4, 0, QStringLiteral("two ")}},
                                   {{8, 0, QStringLiteral("three ")}}});
    const qsizetype second = j.records[j.records.size() - 2];
    j.bytes[second + 8] = char(j.bytes[second + 8] ^ 0x20);
    QVERIFY(QDir().mkpath(folder()));
    QVERIFY(writeFile(folder() + "/" + endedRunFileName(), j.bytes));

    m_fakes->prompter.answers << MsgBox::Yes;
    m_editor->journal().offerRecovery();
    QVERIFY(m_fakes->prompter.calls.value(0).text.contains("damaged"));
    QCOMPARE(m_editor->txtEdit().text(), QStringLiteral("one base"));
    QVERIFY(flush());
    const QString own = QFileInfo(m_editor->journal().journal().filePath()).fileName();
    QStringList expected{endedRunFileName() + ".damaged", own};
    expected.sort();
    QCOMPARE(journals(), expected);
    QCOMPARE(journalText(own), QStringLiteral("one base"));
    QCOMPARE(readFile(folder() + "/" + endedRunFileName() + ".damaged"), j.bytes);
}

void TestDocumentJournal::declinedJournalIsNotOfferedAgain()
{
    QVERIFY(QDir().mkpath(folder()));
    QVERIFY(writeFile(folder() + "/" + endedRunFileName(1),
                      buildJournal(endedRunHeader(), "first", {}).bytes));
    QVERIFY(writeFile(folder() + "/" + endedRunFileName(2),
                      buildJournal(endedRunHeader(), "second", {}).bytes));
    // Two journals: one question, both discarded.
    m_fakes->prompter.listAnswers << QList<int>{2, 2};
    m_editor->journal().offerRecovery();
    QCOMPARE(m_fakes->prompter.lists.size(), 1);
    QVERIFY(m_fakes->prompter.calls.isEmpty());
    QCOMPARE(m_editor->txtEdit().text(), QString());
    QVERIFY(!m_editor->txtEdit().isModified());
    QCOMPARE(journals(), QStringList());

    m_editor.reset();
    startEditor();
    m_editor->journal().offerRecovery();
    QCOMPARE(m_fakes->prompter.lists.size(), 1);
    QVERIFY(m_fakes->prompter.calls.isEmpty());
}

void TestDocumentJournal::noJournalAsksNothing()
{
    m_editor->journal().offerRecovery();
    QVERIFY(m_fakes->prompter.calls.isEmpty());
    QVERIFY(!QFileInfo::exists(folder())); // nor does looking create anything
    QVERIFY(QDir().mkpath(folder()));
    m_editor->journal().offerRecovery();
    QVERIFY(m_fakes->prompter.calls.isEmpty());
}

void TestDocumentJournal::badJournalsAreReportedAndTheGoodOneRecovered()
{
    QVERIFY(QDir().mkpath(folder()));
    const QString good = endedRunFileName(1);
    QVERIFY(writeFile(folder() + "/" + endedRunFileName(2), QByteArray()));
    QVERIFY(writeFile(folder() + "/" + endedRunFileName(3),
                      buildJournal(endedRunHeader(), "open to all", {}).bytes, 0644));
    QVERIFY(writeFile(folder() + "/" + good, buildJournal(endedRunHeader(), "good", {}).bytes));
    // The good one is the newest, so both bad ones come before it.
    const timespec later[2] = {{4000000000, 0}, {4000000000, 0}};
    QVERIFY(::utimensat(AT_FDCWD, QFile::encodeName(folder() + "/" + good).constData(), later, 0) ==
            0);

    m_fakes->prompter.answers << MsgBox::Yes;
    m_editor->journal().offerRecovery();
    QCOMPARE(m_fakes->prompter.calls.size(), 1);
    QVERIFY(m_fakes->prompter.calls.first().text.contains(
        "2 other recovery files could not be read and were set aside."));
    QCOMPARE(m_editor->txtEdit().text(), QStringLiteral("good"));
    QTRY_VERIFY(!journals().contains(good));
    QVERIFY(journals().contains(endedRunFileName(2) + ".damaged"));
    QVERIFY(journals().contains(endedRunFileName(3) + ".damaged"));
}

void TestDocumentJournal::endingUnderTheQuestionLosesNothing()
{
    EndingPrompter prompter;
    Services services = m_fakes->services();
    services.prompter = &prompter;
    m_editor.reset();
    m_editor = std::make_unique<frmEditor>(services);
    prompter.editor = m_editor.get();
    QVERIFY(QDir().mkpath(folder()));
    const QByteArray bytes = buildJournal(endedRunHeader(), "still wanted", {}).bytes;
    QVERIFY(writeFile(folder() + "/" + endedRunFileName(1), bytes));
    QVERIFY(writeFile(folder() + "/" + endedRunFileName(2), bytes));

    m_editor->journal().offerRecovery();
    QCOMPARE(prompter.calls, 1);
    QCOMPARE(journals().size(), 2);
}

void TestDocumentJournal::oversizedJournalIsRefusedLikeAnOversizedFile_data()
{
    QTest::addColumn<QString>("kind");

    QTest::newRow("a text longer than a document may be") << "text";
    QTest::newRow("a file larger than any journal of such a text") << "file";
}

void TestDocumentJournal::oversizedJournalIsRefusedLikeAnOversizedFile()
{
    QFETCH(QString, kind);
    constexpr qint64 Limit = 1 << 20;
    m_editor->journal().setSizeLimit(Limit);
    QVERIFY(QDir().mkpath(folder()));
    const QString huge = folder() + "/" + endedRunFileName(1);
    if (kind == "text") {
        // Recovery may rebuild twice the largest file opened; this is one unit more.
        QVERIFY(writeFile(
            huge,
            buildJournal(endedRunHeader(), QString(2 * Limit + 1, QLatin1Char('x')), {}).bytes));
    } else {
        // Sparse: as large as the limit says, at no cost on disk.
        QVERIFY(writeFile(huge, buildJournal(endedRunHeader(), "huge", {}).bytes));
        QVERIFY(::truncate(QFile::encodeName(huge).constData(),
                           off_t(2 * Limit * RecoveryScan::JournalBytesPerUnit + (64 << 20) + 1)) ==
                0);
    }

    m_editor->journal().offerRecovery();
    QCOMPARE(m_fakes->prompter.calls.size(), 1);
    QCOMPARE(m_fakes->prompter.calls.first().text,
             QStringLiteral("Error encountered while trying to open file, please retry."));
    QCOMPARE(m_fakes->prompter.calls.first().code, int(MsgBox::Exclamation));
    QCOMPARE(journals(), QStringList{endedRunFileName(1) + ".damaged"});
    QCOMPARE(m_editor->txtEdit().text(), QString());
}

// The journal of a file, recovered: this run carries the same journal on, as edits to the same
// file, and what is typed after comes back with it the next time.
void TestDocumentJournal::recoveredJournalOfAFileIsCarriedOn()
{
    const QString path = m_files->filePath(QStringLiteral("notes.txt"));
    QVERIFY(writeFile(path, "line one\nline two\n"));
    QVERIFY(openFile(path));
    type(QStringLiteral("A"));
    endAndStartAgain();
    QCOMPARE(journals().size(), 1);
    const QString ended = journals().first();

    m_fakes->prompter.answers << MsgBox::Yes;
    m_editor->journal().offerRecovery();
    QCOMPARE(m_editor->txtEdit().text(), QStringLiteral("Aline one\nline two\n"));
    QCOMPARE(m_editor->caption(), Prefix + path);
    QVERIFY(m_editor->txtEdit().isModified());
    QVERIFY(flush());
    RecoveryJournal &journal = m_editor->journal().journal();
    QCOMPARE(journals(), QStringList{QFileInfo(journal.filePath()).fileName()});
    QVERIFY(journals().first() != ended);
    QVERIFY(journal.dependsOnFile());
    QVERIFY(journal.bytesWritten() < 100);

    type(QStringLiteral("B"));
    endAndStartAgain();
    m_fakes->prompter.answers << MsgBox::Yes;
    m_editor->journal().offerRecovery();
    QCOMPARE(m_editor->txtEdit().text(), QStringLiteral("BAline one\nline two\n"));
    QCOMPARE(journals().size(), 1);

    // Saved under another name, the recovered text's journal is of the saved file from then on.
    const QString saved = m_files->filePath(QStringLiteral("saved.txt"));
    m_fakes->fileDialog.answers << saved;
    QVERIFY(m_editor->documents().saveAs());
    type(QStringLiteral("C"));
    endAndStartAgain();
    m_fakes->prompter.answers << MsgBox::Yes;
    m_editor->journal().offerRecovery();
    QCOMPARE(m_editor->txtEdit().text(), QStringLiteral("CBAline one\nline two\n"));
    QCOMPARE(m_editor->caption(), Prefix + saved);
}

// A text recovered from the journal of a file it was read from or saved to is held as that
// file's: Ctrl+S saves it in place, asking only when another program has changed the file since
// (the window coming back says nothing of a change the recovery question told of). A text whose
// journal stood on no file, or that came back damaged, is saved over a file only once asked.
void TestDocumentJournal::recoveredTextOfAFileIsSavedInPlace_data()
{
    QTest::addColumn<QString>("journal");
    QTest::addColumn<QString>("meanwhile"); // what another program did to the file since
    QTest::addColumn<QString>("question");  // what Ctrl+S asks, answered No; none: it saves

    QTest::newRow("edits to the file: saved in place, asking nothing") << "edits"
                                                                       << ""
                                                                       << "";
    QTest::newRow("edits to the file, replaced by an identical copy since: saved in place")
        << "edits"
        << "identical copy"
        << "";
    QTest::newRow("a copy of the file's text, the file rewritten since: asks about that")
        << "copy"
        << "rewritten" << OtherChange;
    QTest::newRow("a text named by a path it was never read from: asks whether to overwrite")
        << "named only"
        << "" << Overwrite;
    QTest::newRow("a damaged copy of the file's text: asks whether to overwrite")
        << "damaged"
        << "" << Overwrite;
}

void TestDocumentJournal::recoveredTextOfAFileIsSavedInPlace()
{
    QFETCH(QString, journal);
    QFETCH(QString, meanwhile);
    QFETCH(QString, question);
    const QString path = m_files->filePath(QStringLiteral("notes.txt"));
    const QByteArray old = "line one\nline two\n";
    QVERIFY(writeFile(path, old));
    JournalHeader header = endedRunHeader(path);
    header.origin.path = path;
    if (journal != "named only")
        header.origin.file = identityOf(path);
    const QList<QList<JournalRecords::Edit>> edits{{{0, 0, QStringLiteral("typed ")}}};
    BuiltJournal built = journal == "edits"
                             ? buildFileJournal(header, QString::fromUtf8(old), edits)
                             : buildJournal(header, QString::fromUtf8(old), edits);
    if (journal == "damaged")
        built.bytes[built.records[2] + 8] = char(built.bytes[built.records[2] + 8] ^ 0x01);
    QVERIFY(QDir().mkpath(folder()));
    QVERIFY(writeFile(folder() + "/" + endedRunFileName(), built.bytes));
    QByteArray onDisk = old;
    if (meanwhile == "identical copy") {
        QVERIFY(writeFile(path + ".new", old));
        QCOMPARE(::rename(QFile::encodeName(path + ".new").constData(),
                          QFile::encodeName(path).constData()),
                 0);
    } else if (meanwhile == "rewritten") {
        onDisk = "another program's\n";
        QVERIFY(writeFile(path, onDisk));
    }

    m_fakes->prompter.answers << MsgBox::Yes;
    m_editor->journal().offerRecovery();
    QCOMPARE(m_fakes->prompter.calls.size(), 1);
    QVERIFY2(m_fakes->prompter.calls.first().text.startsWith(Question),
             qPrintable(m_fakes->prompter.calls.first().text));
    if (journal == "damaged")
        QVERIFY(m_fakes->prompter.calls.first().text.contains(QStringLiteral("damaged")));
    QCOMPARE(m_editor->caption(), Prefix + path);
    QVERIFY(m_editor->txtEdit().isModified());
    const QString recovered = m_editor->txtEdit().text();
    m_fakes->prompter.calls.clear();
    m_editor->documents().checkFileOnDisk();
    QCOMPARE(m_fakes->prompter.calls.size(), 0);

    m_fakes->prompter.answers << MsgBox::No;
    m_editor->saveClick();
    QCOMPARE(m_fakes->fileDialog.saveCount, 0);
    QCOMPARE(m_fakes->prompter.calls.size(), question.isEmpty() ? 0 : 1);
    if (question.isEmpty()) {
        QCOMPARE(readFile(path), recovered.toUtf8());
        QVERIFY(!m_editor->txtEdit().isModified());
    } else {
        QCOMPARE(m_fakes->prompter.calls.first().text, question);
        QCOMPARE(readFile(path), onDisk);
        QVERIFY(m_editor->txtEdit().isModified());
    }
}

// Saved, the file is what the edits start from next: what a save writes is journalled as a read
// is.
void TestDocumentJournal::journalOfASavedFile()
{
    const QString path = m_files->filePath(QStringLiteral("notes.txt"));
    QVERIFY(writeFile(path, "line one\r\nline two"));
    QVERIFY(openFile(path));
    type(QStringLiteral("A"));
    const QString saved = m_files->filePath(QStringLiteral("saved.txt"));
    m_fakes->fileDialog.answers << saved;
    QVERIFY(m_editor->documents().saveAs());
    type(QStringLiteral("B"));
    QVERIFY(flush());
    QVERIFY(m_editor->journal().journal().dependsOnFile());
    endAndStartAgain();

    m_fakes->prompter.answers << MsgBox::Yes;
    m_editor->journal().offerRecovery();
    QCOMPARE(m_fakes->prompter.calls.size(), 1);
    QVERIFY2(m_fakes->prompter.calls.first().text.startsWith(Question),
             qPrintable(m_fakes->prompter.calls.first().text));
    QCOMPARE(m_editor->txtEdit().text(), QStringLiteral("ABline one\nline two"));
    QCOMPARE(m_editor->caption(), Prefix + saved);
}

void TestDocumentJournal::windows1252JournalJustUnderTheLimitRecovers_data()
{
    QTest::addColumn<bool>("changedOnDisk"); // so that the journal takes a copy of the text
    QTest::addColumn<int>("fileLimits");     // the file's size in limits, less a byte

    QTest::newRow("a journal of its edits") << false << 1;
    QTest::newRow("a journal with a copy of the text") << true << 1;
    // The file's own bytes are the text: only what the journal holds counts.
    QTest::newRow("a journal of its edits to a file three times the limit") << false << 3;
}

// A Windows-1252 document journalled as UTF-8 takes two or three bytes a character: recovery
// measures what it rebuilds, so a journal of a file the program opened always comes back.
void TestDocumentJournal::windows1252JournalJustUnderTheLimitRecovers()
{
    QFETCH(bool, changedOnDisk);
    QFETCH(int, fileLimits);
    constexpr qint64 Limit = 1 << 20;
    const auto limit = [this, fileLimits] {
        if (fileLimits == 1)
            m_editor->documents().setSizeLimit(Limit);
        m_editor->journal().setSizeLimit(Limit);
    };
    limit();
    QByteArray bytes(fileLimits * Limit - 1, Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = i % 60 == 59 ? '\n' : char(0x80 + i % 128);
    const QString path = m_files->filePath(QStringLiteral("cp1252.txt"));
    QVERIFY(writeFile(path, bytes));
    QVERIFY(openFile(path));
    QCOMPARE(m_editor->documents().format().encoding, TextFormat::Encoding::Windows1252);
    if (changedOnDisk)
        QVERIFY(writeFile(path, "someone else's text\n"));
    type(QStringLiteral("typed "));
    const QString expected = m_editor->txtEdit().text();
    QVERIFY(flush());
    QVERIFY(m_editor->journal().journal().waitForNeededCopy(Wait));
    QCOMPARE(m_editor->journal().journal().dependsOnFile(), !changedOnDisk);
    if (changedOnDisk)
        QVERIFY(QFileInfo(m_editor->journal().journal().filePath()).size() > 2 * Limit);
    endAndStartAgain();
    limit();

    m_fakes->prompter.answers << MsgBox::Yes;
    m_editor->journal().offerRecovery();
    QCOMPARE(m_fakes->prompter.calls.size(), 1);
    QCOMPARE(m_fakes->prompter.calls.first().code, QuestionCode);
    QVERIFY(m_editor->txtEdit().text() == expected);
    QCOMPARE(m_editor->documents().format().encoding, TextFormat::Encoding::Windows1252);
}

void TestDocumentJournal::editsThatCannotBePlacedAreToldOf_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("said");

    QTest::newRow("the file changed") << "changed"
                                      << "cannot be recovered: the file has changed on disk since";
    QTest::newRow("the file is gone for now, kept") << "gone"
                                                    << "cannot be recovered now";
    QTest::newRow("the file is gone, not kept") << "deleted"
                                                << "cannot be recovered now";
}

// Edits whose file no longer holds the bytes they were made to are never replayed onto other
// bytes: the user is told, and the journal is set aside; a file that cannot be read now keeps
// its journal for a later start.
void TestDocumentJournal::editsThatCannotBePlacedAreToldOf()
{
    QFETCH(QString, change);
    QFETCH(QString, said);
    const QString path = m_files->filePath(QStringLiteral("notes.txt"));
    QVERIFY(writeFile(path, "the file's text\n"));
    QVERIFY(openFile(path));
    type(QStringLiteral("unsaved: "));
    endAndStartAgain();
    const QString name = journals().value(0);
    if (change == "changed")
        QVERIFY(writeFile(path, "the file's new text\n"));
    else
        QVERIFY(QFile::rename(path, path + ".away"));

    // Whether to keep them for a later start is asked only where the file may come back.
    m_fakes->prompter.answers << (change == "gone" ? MsgBox::Yes : MsgBox::No);
    m_editor->journal().offerRecovery();
    QCOMPARE(m_fakes->prompter.calls.size(), 1);
    const FakePrompter::Call &call = m_fakes->prompter.calls.first();
    QCOMPARE(call.code, change == "changed" ? int(MsgBox::Exclamation) : QuestionCode);
    QVERIFY2(call.text.contains(said), qPrintable(call.text));
    QVERIFY(call.text.contains(path));
    QCOMPARE(m_editor->txtEdit().text(), QString());
    QVERIFY(!m_editor->txtEdit().isModified());
    if (change != "gone") {
        QCOMPARE(journals(), QStringList{name + ".damaged"});
        return;
    }
    QCOMPARE(journals(), QStringList{name});
    // Back where it was: offered, and recovered exactly.
    QVERIFY(QFile::rename(path + ".away", path));
    m_editor.reset();
    startEditor();
    m_fakes->prompter.answers << MsgBox::Yes;
    m_editor->journal().offerRecovery();
    QCOMPARE(m_editor->txtEdit().text(), QStringLiteral("unsaved: the file's text\n"));
}

void TestDocumentJournal::severalJournalsInOneQuestion_data()
{
    QTest::addColumn<QList<int>>("answers"); // 0 recover, 1 keep, 2 discard; none: cancelled
    QTest::addColumn<QString>("recovered");
    QTest::addColumn<QList<bool>>("left"); // which of the three journals are still there

    QTest::newRow("discard one, recover one, keep one")
        << QList<int>{2, 0, 1} << "beta!" << QList<bool>{false, false, true};
    QTest::newRow("cancelled: all kept") << QList<int>{} << "" << QList<bool>{true, true, true};
    QTest::newRow("discard all") << QList<int>{2, 2, 2} << "" << QList<bool>{false, false, false};
}

// Many journals make one question, naming each with its size; one text is recovered, the others
// are kept or discarded as each was answered.
void TestDocumentJournal::severalJournalsInOneQuestion()
{
    QFETCH(QList<int>, answers);
    QFETCH(QString, recovered);
    QFETCH(QList<bool>, left);
    QVERIFY(QDir().mkpath(folder()));
    const QStringList texts = {QStringLiteral("alpha"), QStringLiteral("beta!"),
                               QStringLiteral("gamma 3")};
    const QStringList names = {QStringLiteral("/docs/a.txt"), QString(),
                               QStringLiteral("/docs/c.txt")};
    for (int i = 0; i < 3; ++i) {
        const QString file = folder() + "/" + endedRunFileName(i);
        QVERIFY(writeFile(file, buildJournal(endedRunHeader(names[i]), texts[i], {}).bytes));
        const timespec when[2] = {{1700000000 + i, 0}, {1700000000 + i, 0}};
        QVERIFY(::utimensat(AT_FDCWD, QFile::encodeName(file).constData(), when, 0) == 0);
    }
    m_fakes->prompter.listAnswers << answers;
    m_editor->journal().offerRecovery();
    QVERIFY(m_fakes->prompter.calls.isEmpty());
    QCOMPARE(m_fakes->prompter.lists.size(), 1);
    const ChoiceList &question = m_fakes->prompter.lists.first();
    QVERIFY(question.text.startsWith(Question));
    QCOMPARE(question.rows.size(), 3);
    QCOMPARE(question.rows[0].value(0), QStringLiteral("/docs/a.txt"));
    QCOMPARE(question.rows[1].value(0), QStringLiteral("Untitled"));
    QCOMPARE(question.rows[2].value(1), QStringLiteral("7 characters"));
    QCOMPARE(question.answers,
             (QStringList{QStringLiteral("Recover"), QStringLiteral("Keep for later"),
                          QStringLiteral("Discard")}));
    QCOMPARE(question.initial, (QList<int>{0, 1, 1}));
    QCOMPARE(question.allCaption, QStringLiteral("Discard All"));
    QVERIFY(question.unasked);

    QCOMPARE(m_editor->txtEdit().text(), recovered);
    QCOMPARE(m_editor->txtEdit().isModified(), !recovered.isEmpty());
    QVERIFY(flush());
    for (int i = 0; i < 3; ++i)
        QCOMPARE(journals().contains(endedRunFileName(i)), left[i]);
    // The recovered one goes on as this run's journal.
    QCOMPARE(journals().size(),
             int(std::count(left.cbegin(), left.cend(), true)) + (recovered.isEmpty() ? 0 : 1));
}

void TestDocumentJournal::recoveryUnavailableIsSaidOnce_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<bool>("atStart"); // else found by the first flush

    QTest::newRow("a symbolic link") << "symlink"
                                     << "symbolic link" << true;
    QTest::newRow("another user's") << "owner"
                                    << "another user" << true;
    QTest::newRow("read-only") << "readonly"
                               << "cannot be written" << true;
    QTest::newRow("full") << "full"
                          << "full" << true;
    QTest::newRow("made a symbolic link while the program runs") << "later"
                                                                 << "symbolic link" << false;
}

// Where no journal can be kept, the program says so, once, in a message of its own.
void TestDocumentJournal::recoveryUnavailableIsSaidOnce()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    QFETCH(bool, atStart);
    const QString elsewhere = m_files->filePath(QStringLiteral("elsewhere"));
    QVERIFY(QDir().mkpath(elsewhere));
    std::unique_ptr<Mounted> mounted;
    if (kind == "symlink") {
        QVERIFY(QFile::link(elsewhere, folder()));
    } else if (kind == "owner") {
        TARVIK_NEEDS_NAMESPACE();
        QVERIFY(QDir().mkpath(folder()));
        QVERIFY(::chown(QFile::encodeName(folder()).constData(), TestNamespace::Nobody,
                        gid_t(-1)) == 0);
    } else if (kind == "readonly" || kind == "full") {
        TARVIK_NEEDS_NAMESPACE();
        QVERIFY(QDir().mkpath(folder()));
        mounted = std::make_unique<Mounted>(folder(), "size=256k,mode=0700");
        QVERIFY(mounted->ok());
        if (kind == "readonly") {
            QVERIFY(mounted->makeReadOnly());
        } else {
            QFile filler(folder() + "/filler");
            QVERIFY(filler.open(QIODevice::WriteOnly));
            const QByteArray block(4096, 'x');
            while (filler.write(block) == block.size() && filler.flush()) {
            }
        }
    }

    m_editor->journal().offerRecovery();
    QCOMPARE(unavailableSaid(), atStart ? 1 : 0);
    if (kind == "later")
        QVERIFY(QFile::link(elsewhere, folder()));
    for (int i = 0; i < 3; ++i) {
        type(QStringLiteral("typed "));
        QVERIFY(flush());
    }
    QTRY_COMPARE(unavailableSaid(), 1);
    const FakePrompter::Call &call =
        *std::find_if(m_fakes->prompter.calls.cbegin(), m_fakes->prompter.calls.cend(),
                      [](const FakePrompter::Call &c) { return c.text.contains(Unavailable); });
    QVERIFY2(call.text.contains(reason), qPrintable(call.text));
    QVERIFY(call.text.contains(folder()));
    QCOMPARE(call.code, int(MsgBox::Exclamation));
    QCoreApplication::processEvents();
    QCOMPARE(unavailableSaid(), 1);
    m_editor.reset();
}

// A large file refused once its beginning was shown puts back the document there was, unsaved
// changes and all; the journal of those changes, dropped when the other file began to show, is
// written again, and follows the edits after it.
void TestDocumentJournal::documentPutBackIsJournalled()
{
    type(QStringLiteral("words"));
    QVERIFY(flush());
    QCOMPARE(journals().size(), 1);
    DocumentCommands &documents = m_editor->documents();
    documents.setBackgroundReading(1 << 20, 1 << 20);
    const QString refused = m_files->filePath(QStringLiteral("cut-short.txt"));
    QVERIFY(writeFile(refused, QByteArray(4 << 20, 'a') + "\n" + QByteArray(3 << 20, 'w')));
    // Another program cuts the file short while it is read, after its first 4 MiB were shown.
    const QByteArray name = QFile::encodeName(refused);
    std::atomic<int> cut{-1};
    documents.setReadingPace(1, std::chrono::milliseconds(0), [name, &cut](qint64 done, qint64) {
        int none = -1;
        if (done >= (6 << 20) && cut.compare_exchange_strong(none, 1))
            cut = ::truncate(name.constData(), (6 << 20) + 4096);
    });
    m_fakes->prompter.answers << MsgBox::No;
    QVERIFY(!openFile(refused));
    QCOMPARE(cut.load(), 0);
    QCOMPARE(m_editor->txtEdit().text(), QStringLiteral("words"));
    QVERIFY(m_editor->txtEdit().isModified());
    QVERIFY(flush());
    QCOMPARE(journals().size(), 1);
    QCOMPARE(journalText(journals().first()), QStringLiteral("words"));
    type(QStringLiteral(" more"));
    QVERIFY(flush());
    QCOMPARE(journalText(journals().first()), QStringLiteral("words more"));
}

// No to "Save changes?" removes the journal; where the file that was to replace the text then
// fails to open before any of it was shown, the text stays as it was, unsaved, and is journalled
// again at once, as a document put back is.
void TestDocumentJournal::textLeftByAFailedOpenIsJournalled_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("Open, answered No: no such file") << "missing";
    QTest::newRow("Open, answered No: a file over the size limit") << "too large";
    QTest::newRow("Open, answered No: a large file refused before its beginning is shown")
        << "too large, read in the background";
    QTest::newRow("history entry, answered No: the file deleted since") << "history";
    QTest::newRow("reload of a file another program changed, answered Yes: refused") << "reload";
}

void TestDocumentJournal::textLeftByAFailedOpenIsJournalled()
{
    QFETCH(QString, how);
    DocumentCommands &documents = m_editor->documents();
    const QString file = m_files->filePath(QStringLiteral("file.txt"));
    const QString large = m_files->filePath(QStringLiteral("large.txt"));
    QVERIFY(writeFile(file, "the file\n"));
    QVERIFY(writeFile(large, QByteArray(3 << 20, 'a')));
    documents.setSizeLimit(2 << 20);
    if (how == "too large, read in the background")
        documents.setBackgroundReading(1 << 20, 1 << 20);
    if (how == "history" || how == "reload")
        QVERIFY(openFile(file));
    type(QStringLiteral("words "));
    QVERIFY(flush());
    QCOMPARE(journals().size(), 1);
    const QString typed = m_editor->txtEdit().text();

    if (how == "reload") {
        QVERIFY(writeFile(file, QByteArray(3 << 20, 'b')));
        m_fakes->prompter.answers << MsgBox::Yes; // reload it and drop the changes
        documents.checkFileOnDisk();
    } else if (how == "history") {
        QVERIFY(QFile::remove(file));
        m_fakes->prompter.answers << MsgBox::No;
        m_editor->mnuFileArrayClick(1);
    } else {
        m_fakes->prompter.answers << MsgBox::No;
        QVERIFY(
            !openFile(how == "missing" ? m_files->filePath(QStringLiteral("none.txt")) : large));
    }
    QCOMPARE(m_fakes->prompter.calls.size(), 2);
    QCOMPARE(m_fakes->prompter.calls.last().text, OpenError);
    QCOMPARE(m_editor->txtEdit().text(), typed);
    QVERIFY(m_editor->txtEdit().isModified());
    // No key since: the text is journalled all the same.
    QVERIFY(flush());
    QCOMPARE(journals().size(), 1);
    QCOMPARE(journalText(journals().first()), typed);
}

void TestDocumentJournal::fileChangedAfterTheLastKeyLosesNothing_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("ending");
    QTest::addColumn<bool>("held"); // the file's bytes held in memory, else read on demand

    for (const char *change : {"replaced by rename", "truncated", "64 bytes changed in place",
                               "appended to", "deleted"}) {
        for (const char *ending : {"kill -9", "SIGTERM", "SIGHUP"}) {
            for (const bool held : {true, false})
                QTest::addRow("%s, %s, %s", change, ending, held ? "held" : "read on demand")
                    << change << ending << held;
        }
    }
}

// The file a journal of edits stands on changes after the last key: the journal makes itself
// independent of it at once, with no key, so that whatever the ending the next start offers the
// text exactly as it was shown. A kill waits the copy's time (the journal says when it no longer
// needs the file); a signal comes at once, before the change's event is even seen.
void TestDocumentJournal::fileChangedAfterTheLastKeyLosesNothing()
{
    QFETCH(QString, change);
    QFETCH(QString, ending);
    QFETCH(bool, held);
    const QString path = m_files->filePath(QStringLiteral("notes.txt"));
    QByteArray bytes;
    for (int i = 0; bytes.size() < (300 << 10); ++i)
        bytes += "line " + QByteArray::number(i) + " of the file as it was opened\n";
    QVERIFY(writeFile(path, bytes));
    if (!held)
        m_editor->documents().setMemoryHoldLimit(0);
    QVERIFY(openFile(path));
    type(QStringLiteral("typed "));
    QVERIFY(flush());
    QVERIFY(m_editor->journal().journal().dependsOnFile());

    const QByteArray native = QFile::encodeName(path);
    if (change == "replaced by rename") {
        QVERIFY(writeFile(path + ".new", "what another program wrote\n"));
        QCOMPARE(::rename(QFile::encodeName(path + ".new").constData(), native.constData()), 0);
    } else if (change == "truncated") {
        QCOMPARE(::truncate(native.constData(), 1000), 0);
    } else if (change == "64 bytes changed in place") {
        const int fd = ::open(native.constData(), O_WRONLY | O_CLOEXEC);
        QVERIFY(fd >= 0);
        QCOMPARE(::pwrite(fd, QByteArray(64, '#').constData(), 64, 200 << 10), ssize_t(64));
        QCOMPARE(::close(fd), 0);
    } else if (change == "appended to") {
        QFile file(path);
        QVERIFY(file.open(QIODevice::Append));
        QCOMPARE(file.write("appended\n"), qint64(9));
    } else {
        QVERIFY(QFile::remove(path));
    }

    const bool killed = ending == "kill -9";
    if (killed)
        QTRY_VERIFY_WITH_TIMEOUT(!m_editor->journal().journal().dependsOnFile(), 10000);
    const QString shown = m_editor->txtEdit().text();
    QVERIFY(shown.startsWith(QStringLiteral("typed line 0 ")));
    endAndStartAgain(killed);

    // A file read on demand and changed in place has been said to be so: not the question here.
    m_fakes->prompter.calls.clear();
    m_fakes->prompter.answers << MsgBox::Yes;
    m_editor->journal().offerRecovery();
    QCOMPARE(m_fakes->prompter.calls.size(), 1);
    QVERIFY2(m_fakes->prompter.calls.first().text.startsWith(Question),
             qPrintable(m_fakes->prompter.calls.first().text));
    QVERIFY(m_editor->txtEdit().text() == shown);
    QCOMPARE(m_editor->caption(), Prefix + path);
    QVERIFY(m_editor->txtEdit().isModified());
}

namespace {

// A journal whose copy of the text comes in chunks of four characters, "abcdefghijklmnopqrst",
// with one flush of edits after it; `records` gets where each record starts.
QByteArray smallChunkJournal(QList<qsizetype> *records)
{
    using namespace JournalRecords;
    QByteArray bytes = preamble();
    const auto record = [&](Type type, const QByteArray &payload) {
        *records << bytes.size();
        appendRecord(bytes, type, payload);
    };
    record(Type::Header, headerPayload(endedRunHeader()));
    PayloadWriter size;
    size.number(20);
    record(Type::SnapshotStart, size.result());
    const QString text = QStringLiteral("abcdefghijklmnopqrst");
    for (int at = 0; at < 20; at += 4) {
        PayloadWriter chunk;
        chunk.text(text.mid(at, 4));
        record(Type::SnapshotChunk, chunk.result());
    }
    record(Type::SnapshotEnd, size.result());
    record(Type::Edits, editsPayload(22, {{20, 0, QStringLiteral("!!")}}));
    return bytes;
}

} // namespace

void TestDocumentJournal::cutOrSpoiltJournalGivesWhatIsIntact_data()
{
    QTest::addColumn<QString>("damage");
    QTest::addColumn<QString>("recovered"); // empty: nothing is offered
    QTest::addColumn<QString>("said");

    const QString fffd(4, QChar(0xFFFD));
    QTest::newRow("a byte changed in a middle chunk") << "middle chunk"
                                                      << "abcdefgh" + fffd + "mnopqrst!!"
                                                      << "damaged";
    QTest::newRow("cut inside the last record") << "cut in last"
                                                << "abcdefghijklmnopqrst"
                                                << "cut short";
    QTest::newRow("cut inside a chunk of the copy") << "cut in chunk"
                                                    << "abcdefgh"
                                                    << "cut short";
    QTest::newRow("a copy claiming 2^40 characters")
        << "huge claim" << QString() << "A recovery file could not be read and was set aside.";
    QTest::newRow("nothing whole after the header")
        << "cut in first chunk" << QString()
        << "A recovery file could not be read and was set aside.";
}

// A journal cut inside its last record (a kill or a power cut during a write) gives every
// record before the cut; one with a spoilt stretch of its copy gives everything else, the
// stretch as U+FFFD. Either is set aside once this run's journal holds the text, and what was
// set aside is always said, also when nothing is offered.
void TestDocumentJournal::cutOrSpoiltJournalGivesWhatIsIntact()
{
    QFETCH(QString, damage);
    QFETCH(QString, recovered);
    QFETCH(QString, said);
    QList<qsizetype> records;
    QByteArray bytes = smallChunkJournal(&records);
    // [0] header, [1] snapshot start, [2..6] chunks, [7] snapshot end, [8] edits
    if (damage == "middle chunk") {
        bytes[records[4] + 7] = char(bytes[records[4] + 7] ^ 0x01);
    } else if (damage == "cut in last") {
        bytes.truncate(records[8] + 7);
    } else if (damage == "cut in chunk") {
        bytes.truncate(records[4] + 6);
    } else if (damage == "cut in first chunk") {
        bytes.truncate(records[2] + 6);
    } else {
        QByteArray claim = JournalRecords::preamble();
        JournalRecords::appendRecord(claim, JournalRecords::Type::Header,
                                     JournalRecords::headerPayload(endedRunHeader()));
        JournalRecords::PayloadWriter size;
        size.number(std::uint64_t(1) << 40);
        JournalRecords::appendRecord(claim, JournalRecords::Type::SnapshotStart, size.result());
        bytes = claim + bytes.mid(records[2], records[7] - records[2]);
    }
    QVERIFY(QDir().mkpath(folder()));
    const QString name = endedRunFileName();
    QVERIFY(writeFile(folder() + "/" + name, bytes));

    m_fakes->prompter.answers << MsgBox::Yes;
    m_editor->journal().offerRecovery();
    QCOMPARE(m_fakes->prompter.calls.size(), 1);
    const QString told = m_fakes->prompter.calls.first().text;
    QVERIFY2(told.contains(said), qPrintable(told));
    QVERIFY2(told.contains(QDir::toNativeSeparators(folder() + "/" + name + ".damaged")),
             qPrintable(told));
    QVERIFY(!told.contains(QStringLiteral("open file")));
    if (recovered.isEmpty()) {
        QVERIFY(!told.startsWith(Question));
        QCOMPARE(m_editor->txtEdit().text(), QString());
        QCOMPARE(journals(), QStringList{name + ".damaged"});
        return;
    }
    QVERIFY(told.startsWith(Question));
    QCOMPARE(m_editor->txtEdit().text(), recovered);
    QVERIFY(m_editor->txtEdit().isModified());
    // Set aside only once this run's journal holds the text.
    QVERIFY(flush());
    const QString own = QFileInfo(m_editor->journal().journal().filePath()).fileName();
    QStringList expected{name + ".damaged", own};
    expected.sort();
    QCOMPARE(journals(), expected);
    QCOMPARE(journalText(own), recovered);
    QCOMPARE(readFile(folder() + "/" + name + ".damaged"), bytes);
    // And this run's journal carries the text on.
    QVERIFY(QFile::remove(folder() + "/" + name + ".damaged"));
    type(QStringLiteral("more "));
    endAndStartAgain();
    m_fakes->prompter.calls.clear();
    m_fakes->prompter.answers << MsgBox::Yes;
    m_editor->journal().offerRecovery();
    QCOMPARE(m_editor->txtEdit().text(), "more " + recovered);
}

QTEST_MAIN(TestDocumentJournal)
#include "tst_documentjournal.moc"
