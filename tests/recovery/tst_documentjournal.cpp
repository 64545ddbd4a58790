#include "documents/documentcommands.h"
#include "documents/textfilereader.h"
#include "journaltestsupport.h"
#include "recovery/journalreader.h"
#include "recovery/recoveryjournal.h"
#include "recovery/recoveryscan.h"
#include "shell/documentjournal.h"
#include "shell/frmeditor.h"
#include "support/fakeservices.h"
#include "support/testenvironment.h"
#include "textarea/textarea.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::chrono::seconds Wait{10};
const QString Prefix = QStringLiteral("Tarvik Text Editor: ");
const QString Question =
    QStringLiteral("Recover the text that was not saved when Tarvik Text Editor last ended?");
constexpr int QuestionCode = MsgBox::YesNo | MsgBox::Question;

bool writeFile(const QString &path, const QByteArray &bytes, int mode = 0600)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        return false;
    file.close();
    return ::chmod(QFile::encodeName(path).constData(), mode_t(mode)) == 0;
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// Ends the program as a logout does while a question is up, and then gives `answer`, as the box
// does when its event loop is ended under it.
class EndingPrompter : public Prompter {
public:
    int msgBox(const QString &, int, const QString &) override
    {
        ++calls;
        CloseApplication(*editor, CloseMode::TaskManager);
        return MsgBox::No;
    }
    frmEditor *editor = nullptr;
    int calls = 0;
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
    void journalRecordsTheOpenedFile();
    void recoveredTextComesBackExactly_data();
    void recoveredTextComesBackExactly();
    void declinedJournalIsNotOfferedAgain();
    void noJournalAsksNothing();
    void badJournalsAreReportedAndTheGoodOneRecovered();
    void endingUnderTheQuestionLosesNothing();
    void oversizedJournalIsRefusedLikeAnOversizedFile();

private:
    QStringList journals() const
    {
        return QDir(folder()).entryList({QStringLiteral("*.journal*")}, QDir::Files | QDir::System);
    }
    QString folder() const { return m_editor->journal().folder(); }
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

// What a later start needs to tell whether the file changed, and to save the text as the file
// was: its name, size, time and fingerprint, and its format.
void TestDocumentJournal::journalRecordsTheOpenedFile()
{
    const QString path = m_files->filePath(QStringLiteral("opened.txt"));
    const QByteArray bytes = "one\r\ntwo\r\n";
    QVERIFY(writeFile(path, bytes));
    m_fakes->fileDialog.answers << path;
    m_editor->documents().open();
    QCOMPARE(m_editor->caption(), Prefix + path);
    type(QStringLiteral("zero "));
    QVERIFY(flush());
    QCOMPARE(journals().size(), 1);

    const JournalContents read = readJournal(readFile(folder() + "/" + journals().first()));
    QCOMPARE(read.text.toString(), QStringLiteral("zero one\ntwo\n"));
    const DocumentOrigin &origin = read.header.origin;
    QCOMPARE(origin.name, path);
    QCOMPARE(origin.path, path);
    QVERIFY(origin.fileKnown);
    QCOMPARE(origin.fileSize, bytes.size());
    QCOMPARE(origin.fingerprint, QCryptographicHash::hash(bytes, QCryptographicHash::Sha256));
    QCOMPARE(origin.format, m_editor->documents().format());
    QCOMPARE(origin.format.lineBreak, TextFormat::Break::CrLf);
    QVERIFY(!RecoveryScan::fileChanged(origin, 1 << 20));
}

void TestDocumentJournal::recoveredTextComesBackExactly_data()
{
    QTest::addColumn<QString>("document"); // "" for Untitled
    QTest::addColumn<bool>("changeOnDisk");

    QTest::newRow("Untitled") << QString() << false;
    QTest::newRow("a file") << "notes.txt" << false;
    QTest::newRow("a file changed on disk since") << "notes.txt" << true;
}

// A journal left by an ended run, answered Yes: the text, its name and its file format come
// back, it counts as changed, and it is journalled afresh while the old journal goes.
void TestDocumentJournal::recoveredTextComesBackExactly()
{
    QFETCH(QString, document);
    QFETCH(bool, changeOnDisk);
    const QByteArray onDisk = "caf\xe9\r\nline two\r\n"; // Latin-1 with CRLF
    JournalHeader header = endedRunHeader();
    if (!document.isEmpty()) {
        const QString path = m_files->filePath(document);
        QVERIFY(writeFile(path, onDisk));
        struct stat st {};
        QVERIFY(::stat(QFile::encodeName(path).constData(), &st) == 0);
        header.origin.name = header.origin.path = path;
        header.origin.fileKnown = true;
        header.origin.fileSize = st.st_size;
        header.origin.fileModifiedNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
        header.origin.fingerprint = QCryptographicHash::hash(onDisk, QCryptographicHash::Sha256);
        header.origin.format.encoding = TextFormat::Encoding::Windows1252;
        header.origin.format.lineBreak = TextFormat::Break::CrLf;
        if (changeOnDisk)
            QVERIFY(writeFile(path, "someone else wrote this\n"));
    }
    const QString recovered = QStringLiteral("caf\u00e9 au lait\nline two\nline three");
    const BuiltJournal j = buildJournal(
        header, QStringLiteral("caf\u00e9\nline two\n"),
        {{{4, 0, QStringLiteral(" au lait")}}, {{22, 0, QStringLiteral("line three")}}});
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

    // The old journal goes once the new one holds the text.
    QTRY_COMPARE(journals().size(), 1);
    QVERIFY(flush());
    QVERIFY(journals().first() != endedRunFileName());
    QCOMPARE(journalText(journals().first()), recovered);
    const JournalContents again = readJournal(readFile(folder() + "/" + journals().first()));
    QCOMPARE(again.header.origin, header.origin);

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

void TestDocumentJournal::declinedJournalIsNotOfferedAgain()
{
    QVERIFY(QDir().mkpath(folder()));
    QVERIFY(writeFile(folder() + "/" + endedRunFileName(1),
                      buildJournal(endedRunHeader(), "first", {}).bytes));
    QVERIFY(writeFile(folder() + "/" + endedRunFileName(2),
                      buildJournal(endedRunHeader(), "second", {}).bytes));
    m_fakes->prompter.answers << MsgBox::No << MsgBox::No;
    m_editor->journal().offerRecovery();
    QCOMPARE(m_fakes->prompter.calls.size(), 2);
    QCOMPARE(m_editor->txtEdit().text(), QString());
    QVERIFY(!m_editor->txtEdit().isModified());
    QCOMPARE(journals(), QStringList());

    m_editor.reset();
    startEditor();
    m_editor->journal().offerRecovery();
    QCOMPARE(m_fakes->prompter.calls.size(), 2);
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

void TestDocumentJournal::oversizedJournalIsRefusedLikeAnOversizedFile()
{
    QVERIFY(QDir().mkpath(folder()));
    // Sparse: as large as the limit says, at no cost on disk.
    const QString huge = folder() + "/" + endedRunFileName(1);
    QVERIFY(writeFile(huge, buildJournal(endedRunHeader(), "huge", {}).bytes));
    QVERIFY(::truncate(QFile::encodeName(huge).constData(),
                       off_t(TextFileReader::defaultSizeLimit() + 1)) == 0);

    m_editor->journal().offerRecovery();
    QCOMPARE(m_fakes->prompter.calls.size(), 1);
    QCOMPARE(m_fakes->prompter.calls.first().text,
             QStringLiteral("Error encountered while trying to open file, please retry."));
    QCOMPARE(m_fakes->prompter.calls.first().code, int(MsgBox::Exclamation));
    QCOMPARE(journals(), QStringList{endedRunFileName(1) + ".damaged"});
    QCOMPARE(m_editor->txtEdit().text(), QString());
}

QTEST_MAIN(TestDocumentJournal)
#include "tst_documentjournal.moc"
