// SPDX-License-Identifier: GPL-3.0-or-later
#include "documents/documentcommands.h"
#include "documents/documenthost.h"
#include "documents/filechangewatch.h"
#include "documents/textcodec.h"
#include "documentstestsupport.h"
#include "shell/frmeditor.h"
#include "support/fakeservices.h"
#include "support/filecallhook.h"
#include "support/testenvironment.h"
#include "textarea/textarea.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QLocale>
#include <QMenu>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

#include <sys/stat.h>

namespace {

// A caption is this prefix and then the file's full path, or "Untitled", or "Readme File". A
// failed command leaves the old caption, so many tests compare it to see whose text the window
// claims to show.
const QString Prefix = QStringLiteral("Tarvik Text Editor: ");
// Shown with code 48. Open... and the history give the box the title "Text Editor", while a
// missing Readme gives it "Tarvik Text Editor"; the tests check the two apart.
const QString OpenError =
    QStringLiteral("Error encountered while trying to open file, please retry.");
// Only the head of the message: after a blank line follow the cause and what became of the file on
// disk, which the tests append to this.
const QString SaveError =
    QStringLiteral("Error occurred while trying to close file, please retry.");
// Asked with code 35 before modified text is dropped: Yes saves and goes on, No drops the text and
// goes on, Cancel stops the command and leaves all as it was.
const QString Discard = QStringLiteral("Save changes to the current document?");
// The usual question when the target exists. Where another program has changed the document's own
// file since it was read or written, OtherChange is asked in its place, not in addition.
const QString Overwrite = QStringLiteral("Overwrite existing file?");
const QString OtherChange = QStringLiteral(
    "The file has been changed by another program. Overwrite the other program's changes?");
// Asked where the text has no edits to lose; with edits, ReloadDropping is asked instead, so that
// Yes is an informed answer.
const QString Reload = QStringLiteral("The file has been changed by another program. Reload it?");
const QString ReloadDropping = QStringLiteral(
    "The file has been changed by another program. Reload it and drop your unsaved changes?");
// A notice with code 48, not a question: there is nothing to reload, and the text becomes modified
// because no file holds it any more.
const QString Deleted = QStringLiteral(
    "The file has been deleted by another program. Its text is still here, unsaved.");

// Sets a file's modification time, as a program that puts the old time back does.
bool setModified(const QString &path, const struct timespec &when)
{
    // The first entry is the access time, the second the modification time. Both are set to the
    // nanosecond, so a time read with modifiedTime() can be put back exactly.
    const struct timespec times[2] = {when, when};
    return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0;
}

struct timespec modifiedTime(const QString &path)
{
    // Zeroed, so that a failed stat gives the time 0 and not whatever was in memory.
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    return st.st_mtim;
}

} // namespace

class TestDocumentCommands : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs once, before init() builds the first editor, so that each editor starts in the prepared
    // environment.
    void initTestCase() { prepareTestEnvironment(); }
    void init();
    void cleanup();

    void startsUntitled();
    void needOnlyTheirHost();
    void saveLooksAtItsTargetOnce_data();
    void saveLooksAtItsTargetOnce();
    void fileReplacedWhileAskedIsNotWrittenOver_data();
    void fileReplacedWhileAskedIsNotWrittenOver();
    void openReadsTheChosenFile();
    void openAndSaveKeepTheBytes_data();
    void openAndSaveKeepTheBytes();
    void repeatedSavesNeverGrowTheFile();
    void newDocumentIsSavedWithLf();
    void cancelledDialogDoesNothing_data();
    void cancelledDialogDoesNothing();
    void openingTheCaptionsFileDoesNothingWhileItIsUnchanged();
    void changeByAnotherProgram_data();
    void changeByAnotherProgram();
    void changeKeepingSizeAndTimeIsFoundBeforeASave();
    void fileIsComparedBeforeASaveWithTheWindowAlive_data();
    void fileIsComparedBeforeASaveWithTheWindowAlive();
    void ownSavesAreNoChange();
    void windowComingBackAsksOnce();
    void textOfADeletedFileIsNotDroppedUnasked_data();
    void textOfADeletedFileIsNotDroppedUnasked();
    void reopeningTheCaptionsFileReadsItWhenItsTextIsGone_data();
    void reopeningTheCaptionsFileReadsItWhenItsTextIsGone();
    void overwritePrompt_data();
    void overwritePrompt();
    void openErrorKeepsTheText_data();
    void openErrorKeepsTheText();
    void saveErrorKeepsTheOldFile_data();
    void saveErrorKeepsTheOldFile();
    void nearlyFullDisk_data();
    void nearlyFullDisk();
    void windows1252FileShowsItsCharacters();
    void fileChangedUnderTheDocument_data();
    void fileChangedUnderTheDocument();
    void damagedDocumentIsSavedElsewhere_data();
    void damagedDocumentIsSavedElsewhere();
    void savingOverTheFileTheTextIsReadFrom();
    void largeFileReadWhileTheWindowPaints_data();
    void largeFileReadWhileTheWindowPaints();
    void newDropsTheText();
    void viewWebpageShowsMarkup();
    void print_data();
    void print();

    void unsavedChangesQuestion_data();
    void unsavedChangesQuestion();

    void historyListsEachFileOnce_data();
    void historyListsEachFileOnce();
    void historySeparatorAppearsWithFirstEntry();
    void historyEntryReopensItsFile();
    void historyEntryOfDeletedFileShowsErrorAndStays();
    void historyKeepsMenuCharactersAsWritten();
    void historyIsNotLimitedTo16Bits();

    void readMeFromAnotherCurrentDirectory();
    void readMeFromTheDataFolder();
    void readMeMissing();

private:
    // Only builds the name inside this test's folder; nothing is created, so it also serves for
    // files that must be missing.
    QString path(const QString &name) const { return m_dir->filePath(name); }
    // Replaces a file that is already there and returns the full path. It ends the program on
    // failure, because QVERIFY leaves its function with a plain return and so does not fit one
    // that returns a value.
    QString makeFile(const QString &name, const QByteArray &bytes)
    {
        const QString full = path(name);
        if (!writeFile(full, bytes))
            qFatal("cannot write %s", qPrintable(full));
        return full;
    }
    // The answer is queued before the command runs, since the fake dialog answers at once from its
    // list. If the text is modified, open() asks about it first, so the caller must have queued an
    // answer for that question. A failure shows in the prompter's calls and the caption, not in a
    // return value.
    void openViaDialog(const QString &file)
    {
        m_fakes->fileDialog.answers << file;
        commands().open();
    }
    void saveViaDialog(const QString &file, int overwriteAnswer = MsgBox::Yes)
    {
        m_fakes->fileDialog.answers << file;
        // An answer is queued only where a question is to be expected, that is when the target
        // exists; otherwise it would be left over for some later question. A caller that expects
        // another question first must queue its answer before this call.
        if (QFileInfo::exists(file))
            m_fakes->prompter.answers << overwriteAnswer;
        commands().saveAs();
    }
    // Valid only between init() and cleanup(): both shortcuts reach into the editor of the current
    // test, so a reference must not be kept longer.
    DocumentCommands &commands() { return m_editor->documents(); }
    TextArea &text() { return m_editor->txtEdit(); }

    // Declared in the order in which they depend on each other. Members are destroyed in reverse,
    // so even without cleanup() the editor goes before the fakes it uses, and the folder goes
    // last.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<FakeServices> m_fakes;
    std::unique_ptr<frmEditor> m_editor;
};

// Runs before each test and each data row, so that no history, caption or queued answer passes
// from one row to the next. The editor comes last, as it is built on the services of the fakes.
void TestDocumentCommands::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_fakes = std::make_unique<FakeServices>();
    m_editor = std::make_unique<frmEditor>(m_fakes->services());
    // This folder is never created, so readMe() fails unless a test sets other folders. Without
    // this line a Readme that happens to be installed on the machine could be found.
    commands().setReadMeFolders({path("no-readme-here")});
}

// The editor goes first, as it works with the fakes. The folder goes last: the document may be
// reading its text on demand from a file in it until the editor is gone.
void TestDocumentCommands::cleanup()
{
    m_editor.reset();
    m_fakes.reset();
    m_dir.reset();
}

// At the start the caption says "Untitled" while the file name is still empty. After New the name
// is "Untitled" as well, which newDropsTheText() checks; the two states are not the same.
void TestDocumentCommands::startsUntitled()
{
    QCOMPARE(m_editor->caption(), Prefix + "Untitled");
    QCOMPARE(commands().CurrentFileName(), QString());
    QCOMPARE(commands().FileHistoryCount(), 0);
}

namespace {
// The document commands without a main window: only what they are handed.
class BareHost : public DocumentHost {
public:
    // The clipboard pointer must be set, as it is dereferenced here. The other services are used
    // only when a command asks services() for them.
    explicit BareHost(const Services &services)
        : m_services(services), m_text(&m_widget, *services.clipboard)
    {}
    TextArea &txtEdit() override { return m_text; }
    // Gives the host's own copy, so a service must be replaced in the struct before the host is
    // built; a later change to the caller's struct is not seen.
    const Services &services() const override { return m_services; }
    QString caption() const override { return m_caption; }
    void setCaption(const QString &caption) override { m_caption = caption; }
    void showHistorySeparator() override { separatorShown = true; }
    void addHistoryEntry(const QString &fileName) override { entries << fileName; }
    void endProgram() override { ended = true; }
    // Counted and not just flagged, so that a test can tell one call from two.
    void discardRecovery() override { ++discards; }
    void resumeRecovery() override { ++resumes; }

    bool separatorShown = false;
    QStringList entries;
    bool ended = false;
    int discards = 0;
    int resumes = 0;

private:
    Services m_services;
    // Must stay above m_text, which is given this widget's address when built: members are built
    // in this order and destroyed in reverse, so the widget outlives the text area.
    QWidget m_widget;
    TextArea m_text;
    QString m_caption;
};

// Answers as FakePrompter does, once another program has done `meanwhile` while the first
// question was up.
class MeanwhilePrompter : public FakePrompter {
public:
    // The other program acts before the base class records the question and picks its answer, so
    // by the time the command gets the answer the disk has already changed.
    int msgBox(const QString &text, int code, const QString &title) override
    {
        if (meanwhile)
            std::exchange(meanwhile, {})();
        return FakePrompter::msgBox(text, code, title);
    }
    std::function<void()> meanwhile;
};
} // namespace

void TestDocumentCommands::needOnlyTheirHost()
{
    BareHost host(m_fakes->services());
    // Declared after the host, which it keeps using, so that it is destroyed before the host.
    DocumentCommands commands(host);
    const QString file = makeFile("bare.txt", "one\ntwo\n");
    m_fakes->fileDialog.answers << file;
    commands.open();
    QCOMPARE(host.txtEdit().text(), QStringLiteral("one\ntwo\n"));
    QCOMPARE(host.caption(), Prefix + file);
    QVERIFY(host.separatorShown);
    QCOMPARE(host.entries, QStringList{file});

    // The insertion makes the text modified, so exitProgram() asks before it ends. No drops the
    // text, and then the recovery copy has to go exactly once, or the dropped text could be
    // offered again.
    host.txtEdit().setSelText(QStringLiteral("zero\n"));
    m_fakes->prompter.answers << MsgBox::No;
    commands.exitProgram();
    QVERIFY(host.ended);
    QCOMPARE(host.discards, 1);
}

// A save learns once what its target is (the file its name leads to, whether it is there, whether
// it is the document's own file and still as it was) and hands that on, to the questions, the
// journal's notice and the writer: each name it passes is looked up once.
void TestDocumentCommands::saveLooksAtItsTargetOnce_data()
{
    // The rows differ in how the target is reached and in what must be learned about it: whether
    // it exists, whether it is the document's own file, and whether a changed time means changed
    // bytes.
    QTest::addColumn<QString>("how");
    QTest::newRow("Save As, a new file") << "new";
    QTest::newRow("Save As over another file") << "other";
    QTest::newRow("Save in place") << "in place";
    QTest::newRow("Save in place of a file whose time another program changed") << "touched";
    QTest::newRow("Save As through a symbolic link") << "link";
}

void TestDocumentCommands::saveLooksAtItsTargetOnce()
{
    QFETCH(QString, how);
    BareHost host(m_fakes->services());
    DocumentCommands commands(host);
    // As the recovery journal's does: the save marks it from its own thread.
    std::atomic<int> notices{0};
    // The function set here is a factory: it hands out the notice for a save, and the save calls
    // that notice with the target's name and identity. The counter is in the inner function, so it
    // counts notices given and not notices made.
    commands.setSaveNotice([&notices] {
        return DocumentCommands::SaveNotice(
            [&notices](const QString &, const FileIdentity &) { ++notices; });
    });
    const QString doc = makeFile("doc.txt", "old\n");
    m_fakes->fileDialog.answers << doc;
    commands.open();
    host.txtEdit().setSelText(QStringLiteral("typed "));

    // target is the file that gets the bytes, named is what the dialog returns. They differ only
    // in the row with the symbolic link, where both names have to be looked up, each once.
    QString target = path("new.txt");
    QString named = target;
    if (how == "other") {
        target = named = makeFile("other.txt", "other\n");
        m_fakes->prompter.answers << MsgBox::Yes;
    } else if (how == "in place" || how == "touched") {
        target = named = doc;
    } else if (how == "link") {
        target = makeFile("linked.txt", "linked\n");
        named = path("link.txt");
        QVERIFY(QFile::link(target, named));
        m_fakes->prompter.answers << MsgBox::Yes;
    }
    if (how == "touched") {
        // Only the bytes can tell that the file is as it was read.
        struct timespec when = modifiedTime(doc);
        // Ten seconds later with the same bytes: the time alone suggests a change, so the save has
        // to compare the contents, and must do so without looking up the name again and without
        // asking anything.
        when.tv_sec += 10;
        QVERIFY(setModified(doc, when));
    }

    std::mutex mutex;
    // Filled from whichever thread makes the call, hence the mutex. Both are declared before the
    // hook, so they are still there when the hook is destroyed.
    QMap<QString, int> looks; // lookups by name (stat, lstat, fstatat), per place
    FileCallHook hook;
    // Only calls inside the test's folder are watched; lookups elsewhere, such as those of Qt
    // itself, would spoil the count.
    hook.watch({m_dir->path()});
    hook.setRecorder([&](const SystemCalls::Call &call, long) {
        // A call without a name asks about a descriptor that is already open. That is no second
        // lookup, since it cannot end at another file than the one opened.
        if (call.kind != SystemCalls::Kind::Stat || !call.name)
            return;
        const std::lock_guard lock(mutex);
        // The descriptor and the name together give the key, so that a lookup relative to an open
        // folder and one by full path count for the same place.
        ++looks[FileCallHook::placeOf(call.fd, call.name)];
    });
    // As many questions are expected as answers were queued above: one for "other" and "link",
    // where Overwrite? is asked, and none for a new file or a save in place.
    const qsizetype asked = m_fakes->prompter.answers.size();
    bool saved = false;
    if (named == doc) {
        saved = commands.save();
    } else {
        m_fakes->fileDialog.answers << named;
        saved = commands.saveAs();
    }
    // Recording stops before the checks: readFile() below touches the same names, and the map is
    // read from here on without the mutex.
    hook.setRecorder({});

    QVERIFY(saved);
    QCOMPARE(readFile(target), QByteArray("typed old\n"));
    QCOMPARE(notices.load(), 1);
    QCOMPARE(m_fakes->prompter.calls.size(), asked);
    // Exactly 1, not at most 1: a count of 0 would mean that the hook had missed the lookup, and
    // the loop below would then prove nothing for this name.
    QCOMPARE(looks.value(target), 1);
    QCOMPARE(looks.value(named), 1);
    // Covers whatever else the save looked up in the folder, such as names it made for itself.
    for (auto it = looks.cbegin(); it != looks.cend(); ++it)
        QVERIFY2(it.value() == 1,
                 qPrintable(QStringLiteral("%1 looked up %2 times").arg(it.key()).arg(it.value())));
}

// What a save asks about is what it writes over: a file another program puts in its place while
// the question is up is left as it is, and the save says so.
void TestDocumentCommands::fileReplacedWhileAskedIsNotWrittenOver_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("Save As over another file, while Overwrite? is up") << "other";
    QTest::newRow("Save in place, while the question of another program's change is up")
        << "in place";
}

void TestDocumentCommands::fileReplacedWhileAskedIsNotWrittenOver()
{
    QFETCH(QString, how);
    MeanwhilePrompter prompter;
    Services services = m_fakes->services();
    // Only this copy of the services gets the other prompter. The questions are therefore found in
    // the local prompter's calls, not in those of m_fakes.
    services.prompter = &prompter;
    BareHost host(services);
    DocumentCommands commands(host);
    const QString doc = makeFile("doc.txt", "old\n");
    m_fakes->fileDialog.answers << doc;
    commands.open();
    host.txtEdit().setSelText(QStringLiteral("typed "));
    // For the save in place the file is changed beforehand: save() asks nothing about an untouched
    // file of its own, and there would be no question during which to replace it.
    QString target = doc;
    if (how == "other")
        target = makeFile("other.txt", "other\n");
    else
        QVERIFY(writeFile(doc, "changed by another program\n"));
    // Runs inside the first question. The rename puts a different file under the name, so the save
    // cannot rely on the name alone and has to compare what it finds with what it asked about.
    // Captures by reference are fine, as the commands run within this function.
    prompter.meanwhile = [&] {
        // As an editor saves: a new file renamed over the name.
        if (!writeFile(path("theirs.tmp"), "theirs\n") ||
            ::rename(QFile::encodeName(path("theirs.tmp")).constData(),
                     QFile::encodeName(target).constData()) != 0)
            qFatal("cannot replace %s", qPrintable(target));
    };
    // The user agrees, but to losing the content that was there when the question was asked. That
    // agreement does not cover "theirs", so the save must fail in spite of the Yes.
    prompter.answers << MsgBox::Yes;
    bool saved = false;
    if (how == "other") {
        m_fakes->fileDialog.answers << target;
        saved = commands.saveAs();
    } else {
        saved = commands.save();
    }
    QVERIFY(!saved);
    QCOMPARE(readFile(target), QByteArray("theirs\n"));
    // The question, then the failure message, and no second question about the new file.
    QCOMPARE(prompter.calls.size(), 2);
    QCOMPARE(prompter.calls[0].text, how == "other" ? Overwrite : OtherChange);
    QCOMPARE(prompter.calls[1].text,
             SaveError + QStringLiteral("\n\nAnother program replaced the file while it was "
                                        "being saved. The file on disk is unchanged."));
    // After the failure the edit still counts as unsaved and the document still belongs to
    // doc.txt, also where Save As had named another file.
    QVERIFY(host.txtEdit().isModified());
    QCOMPARE(host.caption(), Prefix + doc);
}

void TestDocumentCommands::openReadsTheChosenFile()
{
    // The CRLF breaks are shown as plain LF; the kind of break is kept apart from the text, which
    // lets openAndSaveKeepTheBytes() get the file back.
    const QString file = makeFile("notes.txt", "first\r\nsecond\r\n");
    openViaDialog(file);

    QCOMPARE(text().text(), QStringLiteral("first\nsecond\n"));
    QCOMPARE(m_editor->caption(), Prefix + file);
    QCOMPARE(commands().CurrentFileName(), file);
    QCOMPARE(
        m_fakes->fileDialog.lastFilter,
        QStringLiteral("All Files (*.*)|*.*|Text Files (*.txt)|*.txt|Batch Files (*.bat)|*.bat"));
    QCOMPARE(m_fakes->fileDialog.lastFilterIndex, 2);
    QVERIFY(m_fakes->prompter.calls.isEmpty());
    // Putting the file's text into the text area must not itself count as an edit, or the next
    // command would ask about unsaved changes.
    QVERIFY(!text().isModified());
}

static QByteArray randomBytes(int size)
{
    // A fixed seed gives the same bytes on each run, so that a failure can be repeated.
    QRandomGenerator generator(20240601);
    // Left unset because the loop below writes each byte.
    QByteArray bytes(size, Qt::Uninitialized);
    for (char &c : bytes)
        c = char(generator.bounded(256));
    return bytes;
}

void TestDocumentCommands::openAndSaveKeepTheBytes_data()
{
    // Each row holds something that is easily lost between bytes and text: the kind of line break,
    // a missing or extra final break, a byte order mark, or bytes that are not valid UTF-8.
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("empty file") << QByteArray();
    QTest::newRow("LF") << QByteArray("one\ntwo\n");
    QTest::newRow("CRLF") << QByteArray("one\r\ntwo\r\n");
    QTest::newRow("lone CR") << QByteArray("one\rtwo\r");
    QTest::newRow("mixed") << QByteArray("a\r\nb\nc\rd\r\n\n");
    QTest::newRow("no final line break") << QByteArray("one\r\ntwo");
    QTest::newRow("final line break") << QByteArray("one\r\ntwo\r\n");
    QTest::newRow("blank lines only") << QByteArray("\n\n\n");
    QTest::newRow("UTF-8 without BOM") << QByteArray("gr\xC3\xBC\xC3\x9F \xE2\x82\xAC\n");
    QTest::newRow("UTF-8 with BOM") << QByteArray("\xEF\xBB\xBFgr\xC3\xBC\xC3\x9F\r\n");
    // The literal is split because a hex escape takes in as many hex digits as follow: "\xA0b"
    // would be read as a single escape. The characters matter because QTextDocument::toPlainText()
    // turns a no-break space into a blank and the separators into line breaks, which would change
    // the file.
    QTest::newRow("UTF-8 no-break space and separators") << QByteArray("a\xC2\xA0"
                                                                       "b\xE2\x80\xA8"
                                                                       "c\xE2\x80\xA9"
                                                                       "d\xEF\xB7\x90"
                                                                       "e\n");
    // The byte E9 followed by a blank cannot be UTF-8, where it must begin a sequence of three
    // bytes. The file has to be read in a one-byte encoding and written back in it.
    QTest::newRow("Latin-1 text") << QByteArray("caf\xE9 \xA0 na\xEFve\r\n");
    // The length is given because the constructor would otherwise stop at the first NUL and leave
    // just "a". The six bytes are a, NUL, b, NUL, NUL and the line feed.
    QTest::newRow("NUL bytes") << QByteArray("a\0b\0\0\n", 6);
    QTest::newRow("random binary") << randomBytes(20000);
}

void TestDocumentCommands::openAndSaveKeepTheBytes()
{
    // Through the real text area: what it shows and gives back must be the file again.
    QFETCH(QByteArray, bytes);
    const QString file = makeFile("doc.bin", bytes);
    openViaDialog(file);
    QVERIFY(m_fakes->prompter.calls.isEmpty());

    // Saved twice without an edit: first under a new name, which asks nothing, then over the
    // original, which is by now another file than the document's and brings the overwrite
    // question.
    saveViaDialog(path("copy.bin"));
    QCOMPARE(readFile(path("copy.bin")), bytes);
    saveViaDialog(file);
    QCOMPARE(readFile(file), bytes);
    QCOMPARE(m_fakes->prompter.calls.size(), 1); // the overwrite question only
}

void TestDocumentCommands::repeatedSavesNeverGrowTheFile()
{
    const QString file = makeFile("doc.txt", "line\n");
    // A line break added on each save would show as "line\n\n" after the first round and grow from
    // there; three rounds also catch one that comes only after reading back a saved file.
    for (int i = 0; i < 3; ++i) {
        openViaDialog(file);
        saveViaDialog(file);
        // Without this the next open would do nothing, since the caption would still name the
        // unchanged file, and the saved bytes would never be read back.
        commands().newDocument();
    }
    QCOMPARE(readFile(file), QByteArray("line\n"));
}

void TestDocumentCommands::newDocumentIsSavedWithLf()
{
    // A CRLF file is opened first, so that its line breaks would show in the result if New failed
    // to reset the format.
    openViaDialog(makeFile("dos.txt", "a\r\nb\r\n"));
    commands().newDocument();
    text().setText(QStringLiteral("x\ny"));
    saveViaDialog(path("new.txt"));
    // "x\ny" has no final break; a new document gets one when saved, so the file has four bytes.
    QCOMPARE(readFile(path("new.txt")), QByteArray("x\ny\n"));
}

void TestDocumentCommands::cancelledDialogDoesNothing_data()
{
    QTest::addColumn<QString>("command");
    QTest::newRow("Open...") << "open";
    QTest::newRow("Save As...") << "saveAs";
    QTest::newRow("View a Webpage...") << "viewWebpage";
}

void TestDocumentCommands::cancelledDialogDoesNothing()
{
    QFETCH(QString, command);
    const QString file = makeFile("a.txt", "content\n");
    openViaDialog(file);
    // Taken before the command, so that the comparison at the end catches a file that a cancelled
    // save left behind.
    const QStringList entries = QDir(m_dir->path()).entryList(QDir::Files);

    // The fake dialog answers "" as a cancelled one does.
    if (command == "open")
        commands().open();
    else if (command == "saveAs")
        QVERIFY(!commands().saveAs());
    else
        commands().viewWebpage();

    // The text is unmodified here, so nothing needs asking before the dialog, and a cancelled
    // dialog is no error to report.
    QVERIFY(m_fakes->prompter.calls.isEmpty());
    QCOMPARE(m_editor->caption(), Prefix + file);
    QCOMPARE(commands().CurrentFileName(), file);
    QCOMPARE(text().text(), QStringLiteral("content\n"));
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files), entries);
}

void TestDocumentCommands::openingTheCaptionsFileDoesNothingWhileItIsUnchanged()
{
    const QString file = makeFile("a.txt", "old\n");
    openViaDialog(file);
    // Reading it again would fail now: the open-error message shows any read.
    commands().setSizeLimit(1);
    openViaDialog(file);
    QCOMPARE(text().text(), QStringLiteral("old\n"));

    // A new time on the same bytes is no change.
    struct timespec later = modifiedTime(file);
    later.tv_sec += 60;
    // The time now differs from the one noted at open, so the file has to be compared by its
    // bytes. That comparison must end quietly although the limit of 1 byte is still in force.
    QVERIFY(setModified(file, later));
    openViaDialog(file);
    QCOMPARE(text().text(), QStringLiteral("old\n"));

    // After Save As to a name, opening that name does nothing either.
    commands().setSizeLimit(1 << 20);
    text().setText(QStringLiteral("saved text"));
    saveViaDialog(path("b.txt"));
    QCOMPARE(m_editor->caption(), Prefix + path("b.txt"));
    // From here a read of b.txt would fail with a message. That none appears shows that Save As
    // made b.txt the document's own file and noted its state.
    commands().setSizeLimit(1);
    openViaDialog(path("b.txt"));
    QCOMPARE(text().text(), QStringLiteral("saved text"));
    QCOMPARE(commands().FileHistoryCount(), 1); // Save As adds nothing
    QVERIFY(m_fakes->prompter.calls.isEmpty());
}

void TestDocumentCommands::changeByAnotherProgram_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("moment");
    QTest::addColumn<bool>("edited");
    QTest::addColumn<int>("answer");

    // Four changes, with and without edits, at two moments and with two answers make 32 rows.
    // Deletion has no row for No, which takes away 4, and reopening adds one for each change and
    // edit state, which is 8: 36 in all.
    for (const char *change : {"append", "truncate", "delete", "rename over"}) {
        for (const bool edited : {false, true}) {
            const char *text = edited ? "unsaved changes" : "unchanged text";
            for (const char *moment : {"save", "focus"}) {
                for (const int answer : {int(MsgBox::Yes), int(MsgBox::No)}) {
                    // Nothing is asked about a deleted file: there is no change to overwrite
                    // or to read.
                    if (QByteArray(change) == "delete" && answer == MsgBox::No)
                        continue;
                    QTest::addRow("%s, %s, %s, %s", change, text, moment,
                                  answer == MsgBox::Yes ? "Yes" : "No")
                        << change << moment << edited << answer;
                }
            }
            // The answer 0 is not used: when reopening, the test itself queues the No that drops
            // the text.
            QTest::addRow("%s, %s, reopen", change, text) << change << "reopen" << edited << 0;
        }
    }
}

void TestDocumentCommands::changeByAnotherProgram()
{
    QFETCH(QString, change);
    QFETCH(QString, moment);
    QFETCH(bool, edited);
    QFETCH(int, answer);

    const QString file = makeFile("doc.txt", "one\ntwo\n");
    openViaDialog(file);
    if (edited)
        text().setSelText(QStringLiteral("typed "));
    // Taken after the edit, so it is what the window must still show wherever the other program's
    // text is not taken over.
    const QString ours = text().text();

    // Stays empty for the truncated file, whose content is then really empty, and for the deleted
    // one, whose content is not compared with it.
    QByteArray theirs; // the file as the other program leaves it
    if (change == "append") {
        theirs = "one\ntwo\nthree\n";
        QFile out(file);
        QVERIFY(out.open(QIODevice::Append));
        QCOMPARE(out.write("three\n"), qint64(6));
    } else if (change == "truncate") {
        QFile out(file);
        // resize() works on the name here, without opening the file. The file itself stays and
        // only its content goes.
        QVERIFY(out.resize(0));
    } else if (change == "delete") {
        QVERIFY(QFile::remove(file));
    } else {
        theirs = "a new version\n";
        makeFile("doc.new", theirs);
        // The rename replaces the file in one step, so unlike appending or truncating it leaves a
        // different file under the old name.
        QCOMPARE(::rename(QFile::encodeName(path("doc.new")).constData(),
                          QFile::encodeName(file).constData()),
                 0);
    }
    const bool deleted = change == "delete";
    const QString theirText = QString::fromUtf8(theirs);
    QList<QPair<QString, int>> asked;

    if (moment == "save") {
        m_fakes->fileDialog.answers << file;
        // Not needed for a deleted file, which is simply written anew without a question.
        m_fakes->prompter.answers << answer;
        commands().saveAs();
        if (!deleted)
            asked << qMakePair(OtherChange, 292); // in place of "Overwrite existing file?"
        // A deleted file is written whatever the answer is, as nothing of another program's would
        // be lost by it.
        const bool written = deleted || answer == MsgBox::Yes;
        QCOMPARE(readFile(file), written ? ours.toUtf8() : theirs);
        QCOMPARE(text().text(), ours);
        // Unmodified once written. After No the text is as modified as before: the refusal neither
        // adds nor clears an edit.
        QCOMPARE(text().isModified(), !written && edited);
    } else if (moment == "reopen") {
        // Deleting the file makes unedited text count as unsaved, so the reopen asks Discard
        // first, as it would for typed changes.
        if (edited || deleted) { // the text of a deleted file is held nowhere else
            m_fakes->prompter.answers << MsgBox::No;
            asked << qMakePair(Discard, 35);
        }
        openViaDialog(file);
        // Even after the No that permits dropping the text, it is still there, because the open
        // fails before anything is replaced.
        if (deleted) {
            asked << qMakePair(OpenError, 48);
            QCOMPARE(text().text(), ours);
        } else {
            QCOMPARE(text().text(), theirText); // read again, asking nothing more
            QVERIFY(!text().isModified());
        }
    } else {
        // checkFileOnDisk() is what the window's return leads to; windowComingBackAsksOnce() goes
        // the way through the event.
        m_fakes->prompter.answers << answer;
        commands().checkFileOnDisk();
        if (deleted) {
            asked << qMakePair(Deleted, 48);
            QCOMPARE(text().text(), ours);
            QVERIFY(text().isModified()); // no file holds it any more
        } else {
            // Unasked: the user may be typing as the window comes back.
            asked << qMakePair(edited ? ReloadDropping : Reload, 292 | MsgBox::Unasked);
            // Only Yes replaces the text. The file itself is never written here, which the last
            // check of this branch confirms.
            const bool reloaded = answer == MsgBox::Yes;
            QCOMPARE(text().text(), reloaded ? theirText : ours);
            QCOMPARE(text().isModified(), !reloaded && edited);
            QCOMPARE(readFile(file), theirs);
        }
        // Never twice for the same change.
        commands().checkFileOnDisk();
    }

    // All boxes are compared as one list with their codes, so that an extra box, a missing one or
    // a wrong order fails as well as a wrong text.
    QList<QPair<QString, int>> shown;
    for (const FakePrompter::Call &call : std::as_const(m_fakes->prompter.calls)) {
        shown << qMakePair(call.text, call.code);
        QCOMPARE(call.title, call.text == OpenError ? QStringLiteral("Text Editor") : QString());
    }
    QCOMPARE(shown, asked);
    // Holds for each row: none of the changes, answers or failed opens moves the document to
    // another name.
    QCOMPARE(m_editor->caption(), Prefix + file);
}

void TestDocumentCommands::changeKeepingSizeAndTimeIsFoundBeforeASave()
{
    const QString file = makeFile("doc.txt", "abc\n");
    openViaDialog(file);
    const struct timespec opened = modifiedTime(file);
    QVERIFY(writeFile(file, "xyz\n"));
    // Both texts have 4 bytes and the old time is put back to the nanosecond, so neither size nor
    // modification time shows that "abc" has become "xyz". Only a look at the contents before the
    // save can.
    QVERIFY(setModified(file, opened));

    m_fakes->fileDialog.answers << file;
    m_fakes->prompter.answers << MsgBox::No;
    commands().saveAs();
    QCOMPARE(m_fakes->prompter.calls.size(), 1);
    QCOMPARE(m_fakes->prompter.calls[0].text, OtherChange);
    QCOMPARE(readFile(file), QByteArray("xyz\n"));
}

void TestDocumentCommands::fileIsComparedBeforeASaveWithTheWindowAlive_data()
{
    QTest::addColumn<bool>("theirBytes");
    // The same bytes under a new time are no change, so the question is only about overwriting;
    // other bytes under the old size and time are one, so the question names the other program.
    QTest::newRow("touched, with the same bytes: the usual question") << false;
    QTest::newRow("the same size and time, other bytes: the other program's change") << true;
}

// Where only the file's bytes can tell whether another program changed it, a save over it reads
// them on a thread of its own while the window goes on: the window's thread never reads the
// file through, however large it is.
void TestDocumentCommands::fileIsComparedBeforeASaveWithTheWindowAlive()
{
    QFETCH(bool, theirBytes);
    const QString file = makeFile("doc.txt", "abc\n");
    openViaDialog(file);
    struct timespec when = modifiedTime(file);
    // With other bytes the old time is put back; with the same bytes the time is moved by 10
    // seconds. In both cases size and time alone would lead to the wrong question.
    if (theirBytes)
        QVERIFY(writeFile(file, "xyz\n"));
    else
        when.tv_sec += 10;
    QVERIFY(setModified(file, when));

    const QThread *const windowThread = QThread::currentThread();
    std::atomic<int> compared{0};
    std::atomic<bool> onWindowThread{false};
    std::atomic<bool> windowTurned{false};
    // The function is set for the whole class and not for one document. It runs just before the
    // bytes are compared, on the thread that compares them.
    FileChangeWatch::setBeforeComparing([&] {
        ++compared;
        onWindowThread = QThread::currentThread() == windowThread;
        // Held until the window's event loop has turned meanwhile (or, on the window's own
        // thread, for a while in vain).
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        // The comparing thread waits here until the timer below has fired, which needs the
        // window's event loop to run while saveAs() is still busy. If the comparison were made on
        // the window's own thread, the timer could not fire; the 5 seconds then end the wait, and
        // the checks fail instead of the test hanging.
        while (!windowTurned.load() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
    });
    QTimer turning;
    connect(&turning, &QTimer::timeout, this, [&] { windowTurned = true; });
    // Every 5 milliseconds, started before saveAs(), so that it is due as soon as the event loop
    // turns.
    turning.start(5);
    m_fakes->fileDialog.answers << file;
    m_fakes->prompter.answers << MsgBox::No;
    commands().saveAs();
    // Must be cleared before this function returns: the lambda refers to local variables, and a
    // later comparison would call it after they are gone.
    FileChangeWatch::setBeforeComparing({});

    // Once only: a result already found must not be worked out again for the same question.
    QCOMPARE(compared.load(), 1);
    QVERIFY(!onWindowThread.load());
    QVERIFY(windowTurned.load());
    QCOMPARE(m_fakes->prompter.calls.size(), 1);
    QCOMPARE(m_fakes->prompter.calls[0].text, theirBytes ? OtherChange : Overwrite);
    QCOMPARE(readFile(file), theirBytes ? QByteArray("xyz\n") : QByteArray("abc\n"));
}

void TestDocumentCommands::ownSavesAreNoChange()
{
    const QString file = makeFile("doc.txt", "abc\n");
    openViaDialog(file);
    for (const char *typed : {"1", "2"}) {
        // The caret stays behind the inserted text, so "2" is typed after "1" and the file ends up
        // as "12abc".
        text().setSelText(QString::fromLatin1(typed));
        saveViaDialog(file);
        // After each save the state noted must be that of the file just written. With the old one,
        // the program would take its own save for another program's change and ask for a reload.
        commands().checkFileOnDisk();
    }
    QCOMPARE(readFile(file), QByteArray("12abc\n"));
    QCOMPARE(m_fakes->prompter.calls.size(), 2);
    for (const FakePrompter::Call &call : std::as_const(m_fakes->prompter.calls))
        QCOMPARE(call.text, Overwrite);

    // Told once at the window's return; a save then asks only the usual question.
    QVERIFY(writeFile(file, "theirs\n"));
    // Refusing the reload also makes the changed file the known state. The save below therefore
    // finds no new change and asks just Overwrite?, and its Yes replaces "theirs" by the text.
    m_fakes->prompter.answers << MsgBox::No;
    commands().checkFileOnDisk();
    saveViaDialog(file);
    QCOMPARE(m_fakes->prompter.calls.size(), 4);
    QCOMPARE(m_fakes->prompter.calls[2].text, Reload);
    QCOMPARE(m_fakes->prompter.calls[3].text, Overwrite);
    QCOMPARE(readFile(file), QByteArray("12abc\n"));
}

void TestDocumentCommands::windowComingBackAsksOnce()
{
    const QString file = makeFile("doc.txt", "abc\n");
    openViaDialog(file);
    QVERIFY(writeFile(file, "abc\ndef\n"));
    m_fakes->prompter.answers << MsgBox::No;
    // The first activation finds the change and asks; the No settles it, so the next two must stay
    // silent.
    for (int i = 0; i < 3; ++i) {
        QEvent activate(QEvent::WindowActivate);
        QApplication::sendEvent(m_editor.get(), &activate);
        // The check need not have run when sendEvent() returns, so the count is awaited while
        // events are processed.
        QTRY_COMPARE(m_fakes->prompter.calls.size(), 1);
    }
    QCOMPARE(m_fakes->prompter.calls[0].text, Reload);

    // A further change is a new one.
    QVERIFY(writeFile(file, "abc\ndef\nghi\n"));
    m_fakes->prompter.answers << MsgBox::Yes;
    QEvent activate(QEvent::WindowActivate);
    QApplication::sendEvent(m_editor.get(), &activate);
    QTRY_COMPARE(m_fakes->prompter.calls.size(), 2);
    QCOMPARE(text().text(), QStringLiteral("abc\ndef\nghi\n"));
}

void TestDocumentCommands::reopeningTheCaptionsFileReadsItWhenItsTextIsGone_data()
{
    QTest::addColumn<QString>("lost");
    QTest::addColumn<bool>("byHistory");

    // Two ways in which the caption still names the file while its text is no longer in the
    // window. The rule that reopening the caption's file does nothing must not apply to either.
    for (const char *lost : {"edits dropped", "failed ReadMe"}) {
        QTest::addRow("%s, Open...", lost) << lost << false;
        QTest::addRow("%s, history", lost) << lost << true;
    }
}

void TestDocumentCommands::reopeningTheCaptionsFileReadsItWhenItsTextIsGone()
{
    QFETCH(QString, lost);
    QFETCH(bool, byHistory);

    const QString file = makeFile("a.txt", "alpha\n");
    openViaDialog(file);
    int questions = 0;
    if (lost == QLatin1String("edits dropped")) {
        text().setSelText(QStringLiteral("typed "));
        // No to the question drops the typed text. The open must then read the file, or the edit
        // would remain although the user gave it up.
        m_fakes->prompter.answers << MsgBox::No;
        questions = 1;
    } else {
        commands().readMe(); // no Readme to be found: the text goes, the caption stays
        QCOMPARE(text().text(), QString());
        QCOMPARE(m_editor->caption(), Prefix + file);
    }
    // The failed Readme has already shown an error box, so only boxes that come after this point
    // are counted.
    const qsizetype boxesBefore = m_fakes->prompter.calls.size();

    if (byHistory)
        m_editor->mnuFileArrayClick(1);
    else
        openViaDialog(file);

    QCOMPARE(text().text(), QStringLiteral("alpha\n"));
    QVERIFY(!text().isModified());
    QCOMPARE(m_editor->caption(), Prefix + file);
    QCOMPARE(commands().FileHistoryCount(), 1);
    QCOMPARE(m_fakes->prompter.calls.size() - boxesBefore, questions);
    if (questions)
        QCOMPARE(m_fakes->prompter.calls.constLast().text, Discard);
}

void TestDocumentCommands::overwritePrompt_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("written");
    QTest::newRow("No writes nothing") << int(MsgBox::No) << false;
    QTest::newRow("Yes writes") << int(MsgBox::Yes) << true;
}

void TestDocumentCommands::overwritePrompt()
{
    QFETCH(int, answer);
    QFETCH(bool, written);
    const QString file = makeFile("exists.txt", "old\n");
    // Setting the text of an untitled document makes it modified; the last check relies on this to
    // see that No leaves it unsaved.
    text().setText(QStringLiteral("new"));

    saveViaDialog(file, answer);
    QCOMPARE(m_fakes->prompter.calls.size(), 1);
    QCOMPARE(m_fakes->prompter.calls[0].text, QStringLiteral("Overwrite existing file?"));
    QCOMPARE(m_fakes->prompter.calls[0].code, 292);
    QCOMPARE(m_fakes->prompter.calls[0].title, QString());
    // The new document has no final line break, so "new" becomes "new\n" on disk.
    QCOMPARE(readFile(file), written ? QByteArray("new\n") : QByteArray("old\n"));
    QCOMPARE(m_editor->caption(), Prefix + (written ? file : QStringLiteral("Untitled")));
    QCOMPARE(text().isModified(), !written);
}

void TestDocumentCommands::openErrorKeepsTheText_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("missing file") << "missing";
    QTest::newRow("directory") << "directory";
    QTest::newRow("FIFO") << "fifo";
    QTest::newRow("device") << "device";
    QTest::newRow("too large") << "large";
    QTest::newRow("no permission") << "unreadable";
}

void TestDocumentCommands::openErrorKeepsTheText()
{
    QFETCH(QString, kind);
    // Opened before the failing file, so that there is a text, a caption and one history entry
    // that the failure could damage.
    const QString before = makeFile("before.txt", "kept\n");
    openViaDialog(before);

    QString name = path("subject");
    if (kind == "directory") {
        QVERIFY(QDir().mkdir(name));
    } else if (kind == "fifo") {
        // Opening a FIFO for reading normally waits until something writes to it, and nothing does
        // here. A program that did not look at the kind of file first would hang.
        QCOMPARE(::mkfifo(QFile::encodeName(name).constData(), 0644), 0);
    } else if (kind == "device") {
        // Has no end, so reading it until nothing is left would never finish.
        name = QStringLiteral("/dev/zero");
    } else if (kind == "large") {
        makeFile("subject", QByteArray(4096, 'x'));
        // One byte less than the file's 4096, which tests the edge of the limit. It is set after
        // before.txt was read, so that file is not affected.
        commands().setSizeLimit(4095);
    } else if (kind == "unreadable") {
        makeFile("subject", "secret\n");
        QCOMPARE(::chmod(QFile::encodeName(name).constData(), 0), 0);
        // The temporary folder lets in only its owner. Opened up, it can be entered by the other
        // user id as well, so that the open fails because of the file's own mode and not because
        // of the folder's.
        QCOMPARE(::chmod(QFile::encodeName(m_dir->path()).constData(), 0755), 0);
    }
    {
        const UnprivilegedUser user; // root would read the unreadable file
        // Done in a block of its own, so that the user id is back to normal before the checks and
        // the clean-up of the folder.
        openViaDialog(name);
    }

    QCOMPARE(m_fakes->prompter.calls.size(), 1);
    QCOMPARE(m_fakes->prompter.calls[0].text, OpenError);
    QCOMPARE(m_fakes->prompter.calls[0].code, 48);
    QCOMPARE(m_fakes->prompter.calls[0].title, QStringLiteral("Text Editor"));
    QCOMPARE(text().text(), QStringLiteral("kept\n"));
    QCOMPARE(m_editor->caption(), Prefix + before);
    QCOMPARE(commands().CurrentFileName(), name); // as the dialog gave it
    // Still the one entry from before.txt: a file that could not be opened is not listed.
    QCOMPARE(commands().FileHistoryCount(), 1);
}

void TestDocumentCommands::saveErrorKeepsTheOldFile_data()
{
    QTest::addColumn<QString>("cause");
    QTest::addColumn<QString>("detail"); // beneath the message: what went wrong, and the file
    QTest::newRow("file size limit")
        << "fsize"
        << "The file would be larger than this system allows. The file on disk is unchanged.";
    QTest::newRow("read-only file") << "readonly"
                                    << "The file is read-only. The file on disk is unchanged.";
    QTest::newRow("read-only folder")
        << "folder"
        << "No copy of the old file could be kept while it is written over. The file on disk is "
           "unchanged.";
    QTest::newRow("a directory of that name")
        << "directory"
        << "The name is not a plain file's. The file on disk is unchanged.";
    QTest::newRow("missing folder") << "nofolder"
                                    << "The folder does not exist. No file was written.";
}

void TestDocumentCommands::saveErrorKeepsTheOldFile()
{
    QFETCH(QString, cause);
    QFETCH(QString, detail);
    const QByteArray old("the old text\n");
    QString file = makeFile("doc.txt", old);
    // 200,000 characters are far more than the 4096 bytes allowed in the first case, so that write
    // is sure to fail, and fails part of the way through.
    text().setText(QString(200000, u'n'));

    if (cause == "fsize") {
        // Holds until the end of this branch, so the limit is lifted again before the checks.
        const FileSizeLimit limit(4096);
        saveViaDialog(file);
    } else if (cause == "readonly") {
        // The user id is not changed here: run as root, the system would let the write pass, so
        // the refusal has to come from the program looking at the mode.
        QCOMPARE(::chmod(QFile::encodeName(file).constData(), 0444), 0);
        saveViaDialog(file);
    } else if (cause == "folder") {
        QCOMPARE(::chmod(QFile::encodeName(file).constData(), 0666), 0);
        // No file can be made in the folder any more, so neither a new copy to rename into place
        // nor a backup fits beside the old file. The file itself stays writable for all, through
        // the mode set above.
        QCOMPARE(::chmod(QFile::encodeName(m_dir->path()).constData(), 0555), 0);
        {
            // In place it could be written, but there is nowhere for a backup.
            const QTemporaryDir elsewhere;
            const NoStateFolder noState(elsewhere.filePath("state"));
            // Declared last, so it is undone first: the setup above runs with the test's own user
            // id, and that id is back before the environment is restored and the extra folder is
            // removed.
            const UnprivilegedUser user;
            saveViaDialog(file);
        }
        // Without write permission on the folder, the files in it could not be deleted by an
        // ordinary user when the test is cleaned up.
        QCOMPARE(::chmod(QFile::encodeName(m_dir->path()).constData(), 0700), 0);
    } else if (cause == "directory") {
        file = path("folder");
        QVERIFY(QDir().mkdir(file));
        saveViaDialog(file);
    } else {
        // Its folder is missing too, so there is no file on disk to speak of, and the message ends
        // differently from the other rows.
        file = path("no/such/doc.txt");
        saveViaDialog(file);
    }

    // The last box is the one that matters: where the target exists, an overwrite question may
    // have come before it.
    const FakePrompter::Call &last = m_fakes->prompter.calls.last();
    QCOMPARE(last.text, SaveError + "\n\n" + detail);
    QCOMPARE(last.code, 48);
    QCOMPARE(last.title, QString());
    // Always doc.txt, also in the rows that saved to another name: it must have its old text in
    // each case.
    QCOMPARE(readFile(path("doc.txt")), old);
    QCOMPARE(m_editor->caption(), Prefix + "Untitled");
    QVERIFY(text().isModified());
}

void TestDocumentCommands::nearlyFullDisk_data()
{
    QTest::addColumn<QString>("route");
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("fits"); // where the old file of 400,000 bytes is
    // Two routes and three sizes give six rows. 7 and 10,000 characters fit in the room of the old
    // 400,000 bytes; 3 MiB, which is 3,145,728, does not, nor would it fit on the empty disk of 1
    // MiB.
    for (const char *route : {"Save As", "Save changes? Yes, before New"}) {
        for (const int size : {7, 10000, 3 * 1024 * 1024})
            QTest::addRow("%s, %d characters", route, size)
                << QString::fromLatin1(route) << size << (size < 400 * 1000);
    }
}

void TestDocumentCommands::nearlyFullDisk()
{
    QFETCH(QString, route);
    QFETCH(int, size);
    QFETCH(bool, fits);
    TARVIK_NEEDS_NAMESPACE();
    QVERIFY(QDir(m_dir->path()).mkdir("disk"));
    // Mounted before the file is made, since a mount hides what the folder held. As a local object
    // it is unmounted on every way out of this function, before cleanup() removes the folder.
    FullDisk disk(path("disk"), 1024 * 1024);
    QVERIFY(disk.isReal());
    const QByteArray old(400 * 1000, 'o');
    const QString file = makeFile("disk/doc.txt", old);
    // Must follow makeFile(), which needs 400,000 bytes of the 1 MiB. After it the only room to be
    // had is what the old file itself takes up.
    QVERIFY(disk.fill());
    const QString typed(size, u't');
    text().setText(typed);
    const bool saved = fits;

    if (route == "Save As") {
        saveViaDialog(file);
    } else {
        // The answers are given in the order of the questions: first whether to save, then the
        // dialog's file name, then whether to overwrite.
        m_fakes->prompter.answers << MsgBox::Yes;
        m_fakes->fileDialog.answers << file;
        m_fakes->prompter.answers << MsgBox::Yes; // overwrite
        commands().newDocument();
    }

    const FakePrompter::Call &last = m_fakes->prompter.calls.last();
    if (saved) {
        // The last box is still the question, so no error came after it.
        QCOMPARE(last.text, QStringLiteral("Overwrite existing file?"));
        QCOMPARE(readFile(file), typed.toUtf8() + "\n"); // a new document ends with a break
        // On the second route New goes on after the save and leaves an empty untitled document;
        // after Save As the caption names the file.
        QCOMPARE(m_editor->caption(), Prefix + (route == "Save As" ? file : "Untitled"));
        return;
    }
    QVERIFY2(last.text.startsWith(SaveError + "\n\nThe disk is full"), qPrintable(last.text));
    QVERIFY(last.text.endsWith("The file on disk is unchanged."));
    QCOMPARE(last.code, 48);
    QCOMPARE(readFile(file), old);
    // The failed save must also stop the New that asked for it, or the typed text would be lost
    // with the disk full.
    QVERIFY(text().content().contentEquals(typed));
    QVERIFY(text().isModified());
    QCOMPARE(m_editor->caption(), Prefix + "Untitled");
}

void TestDocumentCommands::fileChangedUnderTheDocument_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("held");
    // Five changes, each with the bytes held and with the file read on demand, give ten rows.
    for (const char *change :
         {"renamed over", "deleted", "appended to", "truncated", "overwritten in place"}) {
        QTest::addRow("%s, bytes held in memory", change) << QString::fromLatin1(change) << true;
        QTest::addRow("%s, read from the file", change) << QString::fromLatin1(change) << false;
    }
}

// Another program changes the open file: what the document shows, what a save writes and what
// the user is told. A file read on demand loses what was changed in place, but never shows or
// saves a byte it did not read at open.
void TestDocumentCommands::fileChangedUnderTheDocument()
{
    QFETCH(QString, change);
    QFETCH(bool, held);
    QByteArray bytes;
    // Numbered lines up to just over 1 MiB, so that most of the file has not been needed by the
    // time it is changed and each line can be told from the others.
    for (int i = 0; bytes.size() < (1 << 20); ++i)
        bytes += "line " + QByteArray::number(i) + " of the original file\r\n";
    const QString file = makeFile("open.txt", bytes);
    // Must be set before the open it is to act on: with -1 the bytes are held in memory, with 0
    // they are read from the file when needed.
    commands().setMemoryHoldLimit(held ? -1 : 0);
    openViaDialog(file);
    QCOMPARE(m_editor->caption(), Prefix + file);
    QCOMPARE(text().content().mid(0, 6), QStringLiteral("line 0"));

    QByteArray other = bytes;
    // Both words have eight letters, so the new content has the same size and the same line
    // starts. Size alone cannot show that the file was overwritten.
    other.replace("original", "replaced");
    if (change == "renamed over") {
        makeFile("new.txt", other);
        // QFile::rename() does not replace an existing file, so the old one is removed first. A
        // file that is still open can be read on after it has lost its name, which is why this
        // change and the deletion lose nothing.
        QVERIFY(QFile::remove(file));
        QVERIFY(QFile::rename(path("new.txt"), file));
    } else if (change == "deleted") {
        QVERIFY(QFile::remove(file));
    } else {
        QFile f(file);
        // Opened for reading and writing, since WriteOnly alone would cut the file to nothing and
        // turn each of these changes into a truncation.
        QVERIFY(f.open(QIODevice::ReadWrite));
        if (change == "appended to") {
            QVERIFY(f.seek(f.size()));
            QVERIFY(f.write("appended\r\n") > 0);
        } else if (change == "truncated") {
            QVERIFY(f.resize(0));
        } else {
            QVERIFY(f.write(other) == other.size());
        }
    }

    // Only a document that reads on demand can lose text, and only when the old bytes themselves
    // went. Appending leaves them where they were.
    const bool lost = !held && (change == "truncated" || change == "overwritten in place");
    const QString shown = text().content().toString();
    // Bytes of the other program must not show even where the old ones are gone; what cannot be
    // read back is shown as U+FFFD.
    QVERIFY(!shown.contains(QStringLiteral("replaced")));
    QVERIFY(!shown.contains(QStringLiteral("appended")));
    // The length was settled at open, and what is lost is replaced character for character, so
    // positions in the text keep their meaning.
    QCOMPARE(shown.size(), text().length());
    if (!lost)
        QCOMPARE(shown,
                 QString::fromLatin1(bytes).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));

    const QString copy = path("copy.txt");
    if (!lost) {
        saveViaDialog(copy);
        // Lets a notice that is waiting in the event queue appear, so that the count of 0 below
        // means that none was sent.
        QCoreApplication::processEvents();
        QCOMPARE(readFile(copy), bytes);
        QCOMPARE(m_fakes->prompter.calls.size(), 0);
        return;
    }
    // What could not be read back is said, and Save As to another file writes it as U+FFFD,
    // once the user agrees.
    m_fakes->prompter.answers << MsgBox::No;
    // The target does not exist, so the one question can only be the one about lost characters. No
    // must not even create the file.
    saveViaDialog(copy);
    QVERIFY(!QFileInfo::exists(copy));
    QCOMPARE(m_fakes->prompter.calls.size(), 1);
    // A copy and not a reference, because later boxes are added to the list, which may move its
    // entries.
    const FakePrompter::Call asked = m_fakes->prompter.calls[0];
    QVERIFY2(asked.text.contains(QStringLiteral("could not be read back")), qPrintable(asked.text));
    QVERIFY(asked.text.contains(QStringLiteral("written as \uFFFD")));
    QVERIFY(text().isModified() || m_editor->caption() == Prefix + file);
    m_fakes->prompter.answers << MsgBox::Yes;
    saveViaDialog(copy);
    QCOMPARE(m_fakes->prompter.calls[1].text, asked.text);
    // The file was written with its CRLF breaks, while the text has plain LF, so the breaks are
    // made alike before the two are compared.
    QCOMPARE(
        QString::fromUtf8(readFile(copy)).replace(QStringLiteral("\r\n"), QStringLiteral("\n")),
        shown);
    QVERIFY(shown.contains(QChar(0xFFFD)));
    QCOMPARE(m_editor->caption(), Prefix + copy);
    QVERIFY(!text().isModified());
    QCoreApplication::processEvents(); // the notice comes through the event loop
    QCOMPARE(m_fakes->prompter.calls.size(), 3);
    QCOMPARE(m_fakes->prompter.calls[2].text, DocumentCommands::FileChangedNotice.arg(file));
    QCOMPARE(m_fakes->prompter.calls[2].code, 48);
    // Told once only.
    text().content().toString();
    QCoreApplication::processEvents();
    QCOMPARE(m_fakes->prompter.calls.size(), 3);
}

void TestDocumentCommands::damagedDocumentIsSavedElsewhere_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("edited");
    // Three kinds of damage, each with and without a typed edit, give six rows.
    for (const char *change :
         {"truncated to nothing", "truncated to half", "overwritten in the middle"}) {
        QTest::addRow("%s, unedited", change) << QString::fromLatin1(change) << false;
        QTest::addRow("%s, with a typed edit", change) << QString::fromLatin1(change) << true;
    }
}

// A file read on demand loses part of itself to another program: the document is never written
// over that file, but Save As to another writes it, after a question, with what went as U+FFFD;
// nothing typed is ever impossible to save.
void TestDocumentCommands::damagedDocumentIsSavedElsewhere()
{
    QFETCH(QString, change);
    QFETCH(bool, edited);
    QByteArray bytes;
    for (int i = 0; bytes.size() < (1 << 20); ++i)
        bytes += "line " + QByteArray::number(i) + " of the original file\n";
    const QString file = makeFile("open.txt", bytes);
    commands().setMemoryHoldLimit(0);
    openViaDialog(file);
    QCOMPARE(m_editor->caption(), Prefix + file);
    if (edited) {
        // The edit is made before the damage and is held by the program, not by the file, so it
        // must survive whatever happens on disk.
        text().setSelStart(0);
        text().setSelText(QStringLiteral("typed "));
    }
    const QByteArray native = QFile::encodeName(file);
    if (change == "truncated to nothing") {
        QCOMPARE(::truncate(native.constData(), 0), 0);
    } else if (change == "truncated to half") {
        // The first half can still be read, so only part of what is shown may be replaced. The
        // overwrite below instead damages 4096 bytes in the middle and leaves the size as it was.
        QCOMPARE(::truncate(native.constData(), bytes.size() / 2), 0);
    } else {
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(f.seek(bytes.size() / 2));
        QCOMPARE(f.write(QByteArray(4096, '#')), qint64(4096));
    }
    // What the other program left, kept for comparison after the refused save.
    const QByteArray left = readFile(file);
    // Asking for the whole text makes the document read the file again, and this is how the damage
    // is found.
    const QString shown = text().content().toString();
    QVERIFY(shown.contains(QChar(0xFFFD)));
    QCOMPARE(shown.startsWith(QStringLiteral("typed line 0")), edited);
    // The notice of the damage comes from the thread that found it; the questions below follow it.
    const auto noticed = [this] {
        for (const FakePrompter::Call &call : m_fakes->prompter.calls) {
            if (call.text.contains(
                    QStringLiteral("was changed by another program while it was open")))
                return true;
        }
        return false;
    };
    // Waits for the notice while events are processed. Without this it could appear among the
    // boxes of the saves below, where the last one is examined.
    QTRY_VERIFY(noticed());

    // Over the file itself: refused, and the file stays as the other program left it.
    saveViaDialog(file);
    // Agreeing to overwrite does not help here: writing U+FFFD over the file would destroy what it
    // still holds of the original.
    QCOMPARE(m_fakes->prompter.calls.last().text,
             SaveError + "\n\nPart of the text could no longer be read from the file it came "
                         "from, which another program has changed. The file on disk is "
                         "unchanged.");
    QCOMPARE(readFile(file), left);
    QCOMPARE(m_editor->caption(), Prefix + file);

    // Elsewhere: said how much, and written.
    const QString copy = path("copy.txt");
    m_fakes->prompter.answers << MsgBox::Yes;
    saveViaDialog(copy);
    const FakePrompter::Call &asked = m_fakes->prompter.calls.last();
    // As many characters as were replaced, line breaks and all, at least those shown as U+FFFD.
    const QString count = asked.text.section(QLatin1Char(' '), 0, 0);
    // The number may be larger than the count of U+FFFD in the text, since line breaks that could
    // not be read back are included in it.
    QVERIFY2(QLocale().toLongLong(count) >= shown.count(QChar(0xFFFD)), qPrintable(asked.text));
    QVERIFY2(
        asked.text.contains(QStringLiteral("characters of the document could not be read back")),
        qPrintable(asked.text));
    QCOMPARE(QString::fromUtf8(readFile(copy)), shown);
    QCOMPARE(m_editor->caption(), Prefix + copy);
    QVERIFY(!text().isModified());
}

// A document read on demand from its file, saved over that file in place (it has a second hard
// link): the text is read from the save's backup meanwhile, and the file gets every byte.
void TestDocumentCommands::savingOverTheFileTheTextIsReadFrom()
{
    QByteArray bytes;
    for (int i = 0; bytes.size() < (2 << 20); ++i)
        bytes += "line " + QByteArray::number(i) + (i % 5 ? "\n" : "\r\n");
    const QString file = makeFile("linked.txt", bytes);
    // With a second name on the same file, renaming a new file into place would leave the other
    // name with the old content. The save has to write into the existing file, from which the text
    // is being read at the same time.
    QVERIFY(::link(QFile::encodeName(file).constData(),
                   QFile::encodeName(path("other-name.txt")).constData()) == 0);
    commands().setMemoryHoldLimit(0);
    openViaDialog(file);
    QCOMPARE(m_editor->caption(), Prefix + file);
    // A position in characters of the text, where CRLF counts as one, and not in bytes of the
    // file. decode() below gives a text with the same positions.
    const qsizetype middle = text().length() / 2;
    text().setSelStart(middle);
    text().setSelText(QStringLiteral("<typed>"));

    saveViaDialog(file);
    QCOMPARE(m_fakes->prompter.calls.size(), 1); // "Overwrite existing file?"
    QCOMPARE(m_editor->caption(), Prefix + file);
    const TextCodec::Decoded decoded = TextCodec::decode(bytes);
    const QByteArray saved = readFile(file);
    // "<typed>" adds 7 bytes. With the next two checks this shows that the insertion is the only
    // difference, and that the mixed line breaks came through.
    QCOMPARE(saved.size(), bytes.size() + 7);
    QVERIFY(saved.contains("<typed>"));
    QCOMPARE(QByteArray(saved).replace("<typed>", ""), bytes);
    // Both names are the one file, saved in place.
    QCOMPARE(readFile(path("other-name.txt")), saved);
    // The text still reads as it was edited.
    QCOMPARE(text().content().toString(),
             decoded.text.left(middle) + QStringLiteral("<typed>") + decoded.text.mid(middle));
}

void TestDocumentCommands::largeFileReadWhileTheWindowPaints_data()
{
    QTest::addColumn<bool>("held");
    QTest::newRow("bytes held in memory") << true;
    QTest::newRow("read from the file") << false;
}

// A large file is read on other threads while the window paints; a key that reaches the text
// meanwhile is typed into the whole document afterwards, not lost with what was shown first.
void TestDocumentCommands::largeFileReadWhileTheWindowPaints()
{
    QFETCH(bool, held);
    QByteArray bytes;
    // A little over 24 MiB, far above the 1 MiB passed to setBackgroundReading() below.
    for (int i = 0; bytes.size() < (24 << 20); ++i)
        bytes += "line " + QByteArray::number(i) + " of a file read in the background\n";
    const QString file = makeFile("large.txt", bytes);
    commands().setMemoryHoldLimit(held ? -1 : 0);
    commands().setBackgroundReading(1 << 20, 1 << 20);
    m_editor->show();
    QWidget *view = text().widget();
    // Posted and not sent: the key waits in the queue until open() lets events through, and so
    // arrives while the file is being read. It must be posted before the open, which returns only
    // when the document is there. The queue takes over the event and deletes it.
    QCoreApplication::postEvent(
        view, new QKeyEvent(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x")));
    QCoreApplication::postEvent(
        view, new QKeyEvent(QEvent::KeyRelease, Qt::Key_X, Qt::NoModifier, QStringLiteral("x")));
    openViaDialog(file);
    QCOMPARE(m_editor->caption(), Prefix + file);
    QCOMPARE(m_fakes->prompter.calls.size(), 0);
    // The progress display belongs to the reading and must be gone when the open has finished.
    QVERIFY(!view->findChild<QWidget *>(QStringLiteral("openProgress")));
    QCoreApplication::processEvents();
    const QString expected = QString::fromLatin1(bytes);
    // One character more than the file: the key is typed once, and the text is complete. The count
    // is awaited because the key may be delivered after open() has returned.
    QTRY_COMPARE(text().length(), expected.size() + 1);
    // The x stands before the first line, and the check below finds the file's text unbroken
    // behind it.
    QCOMPARE(text().content().mid(0, 7), QStringLiteral("xline 0"));
    QVERIFY(text().content().mid(1, expected.size()) == expected);
}

void TestDocumentCommands::windows1252FileShowsItsCharacters()
{
    // Split after the first byte because "\x93C" would be read as one escape, C being a hex digit.
    // The byte 93 cannot begin a UTF-8 character, so the file has to be read in another encoding.
    const QByteArray bytes("\x93"
                           "Caf\xE9\x94 \x96 5 \x80\x85\r\n");
    const QString file = makeFile("western.txt", bytes);
    openViaDialog(file);
    // In Windows-1252 the bytes 93 and 94 are the curly double quotes, 96 the en dash, 80 the euro
    // sign and 85 the ellipsis. Latin-1 has control characters in these places, so reading the
    // file as Latin-1 would fail here.
    QCOMPARE(text().text(), QStringLiteral("\u201CCaf\u00E9\u201D \u2013 5 \u20AC\u2026\n"));
    QCOMPARE(commands().format().encoding, TextFormat::Encoding::Windows1252);

    text().setSelStart(0);
    text().setSelText(QStringLiteral("\u2018"));
    saveViaDialog(path("edited.txt"));
    // The typed U+2018 is the single byte 91 in Windows-1252. The rest is unchanged, so the edited
    // file is exactly one byte longer than the original.
    QCOMPARE(readFile(path("edited.txt")), "\x91" + bytes);
}

void TestDocumentCommands::newDropsTheText()
{
    openViaDialog(makeFile("a.txt", "text\n"));
    // Asks nothing, as the text just read has no edits; unsavedChangesQuestion() covers modified
    // text.
    commands().newDocument();
    QCOMPARE(text().text(), QString());
    QCOMPARE(m_editor->caption(), Prefix + "Untitled");
    QCOMPARE(commands().CurrentFileName(), QStringLiteral("Untitled"));
    QVERIFY(!text().isModified());
}

void TestDocumentCommands::viewWebpageShowsMarkup()
{
    const QByteArray page("<html><body><p>Hi &amp; bye</p></body></html>\n");
    const QString file = makeFile("page.html", page);
    m_fakes->fileDialog.answers << file;
    commands().viewWebpage();
    QCOMPARE(
        m_fakes->fileDialog.lastFilter,
        QStringLiteral("All Files (*.*)|*.*|HTML Files (*.html)|*.html|HTM Files (*.htm)|*.htm|"));
    QCOMPARE(m_fakes->fileDialog.lastFilterIndex, 2);
    // The page is shown as it is written, with its tags and "&amp;" untouched. A text widget that
    // guessed rich text from the tags would show "Hi & bye".
    QCOMPARE(text().text(), QString::fromUtf8(page));
    QCOMPARE(m_editor->caption(), Prefix + file);
    // Pages opened this way are listed in the history like files opened with Open....
    QCOMPARE(commands().FileHistoryCount(), 1);
}

void TestDocumentCommands::print_data()
{
    QTest::addColumn<bool>("succeed");
    QTest::newRow("printed") << true;
    QTest::newRow("printer failed") << false;
}

void TestDocumentCommands::print()
{
    QFETCH(bool, succeed);
    m_fakes->printer.succeed = succeed;
    text().setText(QStringLiteral("to paper\nsecond line"));
    // Item 4 of the File menu prints; the test goes through the menu's handler and not straight to
    // the document commands.
    m_editor->mnuFileItemClick(4);

    // A list with one entry: the text is handed to the printer once and whole, with its line
    // break.
    QCOMPARE(m_fakes->printer.printed, QStringList{"to paper\nsecond line"});
    QCOMPARE(m_fakes->printer.fonts, QStringList{"Arial"});
    if (succeed) {
        QVERIFY(m_fakes->prompter.calls.isEmpty());
    } else {
        QCOMPARE(m_fakes->prompter.calls.size(), 1);
        QVERIFY(m_fakes->prompter.calls[0].text.startsWith("The document could not be printed."));
        // The printer's own reason must be part of the message. The start is checked apart from
        // it, so that the wording between the two may vary.
        QVERIFY(m_fakes->prompter.calls[0].text.contains(m_fakes->printer.failure));
        QCOMPARE(m_fakes->prompter.calls[0].code, 48);
    }
}

void TestDocumentCommands::unsavedChangesQuestion_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("untitled"); // else the document is a file's, which Yes saves in place
    QTest::addColumn<bool>("modified");
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("saveCancelled"); // the Save As dialog that Yes opens for Untitled

    const QStringList commandNames{"New",     "Open...", "View a Webpage...", "ReadMe",
                                   "history", "Exit",    "close box"};
    // For each of the seven commands there are five rows with an untitled document and four with a
    // file's, which need no dialog that could be cancelled: 63 rows.
    for (const QString &name : commandNames) {
        for (const bool untitled : {false, true}) {
            const QByteArray row = name.toUtf8() + (untitled ? ", Untitled" : ", a file's");
            // The answer 0 is never queued, as no question is expected for unchanged text.
            QTest::newRow(row + ", unchanged") << name << untitled << false << 0 << false;
            QTest::newRow(row + ", Yes") << name << untitled << true << int(MsgBox::Yes) << false;
            if (untitled)
                QTest::newRow(row + ", Yes, Save As cancelled")
                    << name << untitled << true << int(MsgBox::Yes) << true;
            QTest::newRow(row + ", No") << name << untitled << true << int(MsgBox::No) << false;
            QTest::newRow(row + ", Cancel")
                << name << untitled << true << int(MsgBox::Cancel) << false;
        }
    }
}

void TestDocumentCommands::unsavedChangesQuestion()
{
    QFETCH(QString, command);
    QFETCH(bool, untitled);
    QFETCH(bool, modified);
    QFETCH(int, answer);
    QFETCH(bool, saveCancelled);

    QVERIFY(QDir(m_dir->path()).mkdir("readme"));
    makeFile("readme/Readme.txt", "the guide\n");
    // Replaces the missing folder that init() sets, so that ReadMe can succeed here and its only
    // obstacle is the question.
    commands().setReadMeFolders({path("readme")});
    const QString first = makeFile("first.txt", "first\n");
    const QString current = makeFile("current.txt", "current\n");
    const QString chosen = makeFile("chosen.txt", "chosen\n");
    // Opened first so that entry 1 of the history is a file other than the current one; reopening
    // the current file would tell little.
    openViaDialog(first);
    openViaDialog(current);
    if (untitled)
        commands().newDocument();
    const QString caption = untitled ? Prefix + "Untitled" : Prefix + current;
    m_editor->show();
    if (modified)
        text().setSelText(QStringLiteral("typed "));
    // Taken after the edit, to compare with the text when the command was stopped and with the
    // saved file when it was not.
    const QString typed = text().text();

    if (modified) {
        m_fakes->prompter.answers << answer;
        // An empty name stands for a cancelled dialog. saved.txt does not exist yet, so no
        // overwrite question follows the choice.
        if (answer == MsgBox::Yes && untitled)
            m_fakes->fileDialog.answers << (saveCancelled ? QString() : path("saved.txt"));
    }
    // Open and Save As take their answers from the same list, so this one has to come after the
    // name for the save. Commands that open no dialog leave it unused.
    m_fakes->fileDialog.answers << chosen;
    const int opensBefore = m_fakes->fileDialog.openCount;
    const int savesBefore = m_fakes->fileDialog.saveCount;

    // Tells whether the command went through, in the terms of each command. It is called only
    // after the command has returned, and the same condition must be false when the user stopped
    // it.
    std::function<bool()> done;
    if (command == "New") {
        commands().newDocument();
        done = [&] {
            // Both are needed: for an untitled document the caption is right from the start, and
            // only the empty text shows that New was carried out.
            return m_editor->caption() == Prefix + "Untitled" && text().text().isEmpty();
        };
    } else if (command == "Open..." || command == "View a Webpage...") {
        if (command == "Open...")
            commands().open();
        else
            commands().viewWebpage();
        done = [&] { return text().text() == "chosen\n"; };
    } else if (command == "ReadMe") {
        commands().readMe();
        done = [&] { return text().text() == "the guide\n"; };
    } else if (command == "history") {
        m_editor->mnuFileArray().at(1)->trigger();
        done = [&] { return m_editor->caption() == Prefix + first; };
    } else if (command == "Exit") {
        // Item 6 of the File menu ends the program; the close box below takes the other way,
        // through the window's close event.
        m_editor->mnuFileItemClick(6);
        done = [&] { return !m_editor->isVisible(); };
    } else {
        m_editor->close();
        done = [&] { return !m_editor->isVisible(); };
    }

    // A cancelled Save As counts like Cancel: the user agreed to save, but nothing was saved, so
    // the text must not be dropped.
    const bool goesOn =
        !modified || answer == MsgBox::No || (answer == MsgBox::Yes && !saveCancelled);
    QCOMPARE(m_fakes->prompter.calls.size(), modified ? 1 : 0);
    if (modified) {
        QCOMPARE(m_fakes->prompter.calls[0].text, Discard);
        QCOMPARE(m_fakes->prompter.calls[0].code, 35);
        QCOMPARE(m_fakes->prompter.calls[0].title, QString());
    }
    // Compared both ways, so a command that goes on after Cancel fails just as one that does
    // nothing after No.
    QCOMPARE(done(), goesOn);
    if (!goesOn) {
        QCOMPARE(text().text(), typed);
        QVERIFY(text().isModified());
        QCOMPARE(m_editor->caption(), caption);
        QCOMPARE(m_fakes->fileDialog.openCount, opensBefore); // no Open dialog after Cancel
    }
    // Unchanged text is not written even though the command goes on, nor is text that the user
    // dropped with No.
    const bool saved = modified && answer == MsgBox::Yes && !saveCancelled;
    // Yes asks where only for a document that names no file.
    QCOMPARE(m_fakes->fileDialog.saveCount - savesBefore,
             modified && answer == MsgBox::Yes && untitled ? 1 : 0);
    // The new file may appear only for an untitled document. A file's text goes back to
    // current.txt, without a dialog and without an overwrite question.
    QCOMPARE(QFileInfo::exists(path("saved.txt")), saved && untitled);
    // A new document gains a final line break; a file's keeps its own.
    if (saved && untitled)
        QCOMPARE(readFile(path("saved.txt")), typed.toUtf8() + '\n');
    else if (saved)
        QCOMPARE(readFile(current), typed.toUtf8());
    else
        QCOMPARE(readFile(current), QByteArray("current\n"));
}

void TestDocumentCommands::textOfADeletedFileIsNotDroppedUnasked_data()
{
    QTest::addColumn<QString>("command");
    QTest::newRow("New") << "New";
    QTest::newRow("Exit") << "Exit";
    QTest::newRow("close box") << "close box";
}

void TestDocumentCommands::textOfADeletedFileIsNotDroppedUnasked()
{
    // Deleted while the window had the user: nothing was said yet.
    QFETCH(QString, command);
    const QString file = makeFile("doc.txt", "only copy\n");
    openViaDialog(file);
    m_editor->show();
    // The text itself has no edits, so each command has to look at the disk to learn that the
    // window holds the last copy.
    QVERIFY(QFile::remove(file));
    // Cancel keeps the text, so the checks below can show that the command really waited for the
    // answer.
    m_fakes->prompter.answers << MsgBox::Cancel;
    if (command == "New")
        commands().newDocument();
    else if (command == "Exit")
        m_editor->mnuFileItemClick(6);
    else
        m_editor->close();

    QCOMPARE(m_fakes->prompter.calls.size(), 1);
    QCOMPARE(m_fakes->prompter.calls[0].text, Discard);
    QCOMPARE(text().text(), QStringLiteral("only copy\n"));
    QVERIFY(m_editor->isVisible());
}

void TestDocumentCommands::historyListsEachFileOnce_data()
{
    QTest::addColumn<QStringList>("opened");
    QTest::addColumn<QStringList>("listed");
    QTest::newRow("same file twice")
        << QStringList{"a.txt", "b.txt", "a.txt"} << QStringList{"a.txt", "b.txt"};
    // Names that differ only in letter case are different files here, so both are listed.
    QTest::newRow("other letter case")
        << QStringList{"a.txt", "A.txt"} << QStringList{"a.txt", "A.txt"};
    QTest::newRow("failed open not added")
        << QStringList{"a.txt", "missing.txt"} << QStringList{"a.txt"};
}

void TestDocumentCommands::historyListsEachFileOnce()
{
    QFETCH(QStringList, opened);
    QFETCH(QStringList, listed);
    // Only missing.txt is not made; each of the others holds its own name, so that no two have the
    // same content.
    for (const QString &name : QStringList{"a.txt", "A.txt", "b.txt"})
        makeFile(name, name.toUtf8());
    for (const QString &name : opened) {
        openViaDialog(path(name));
        commands().newDocument(); // so that the next open of the same name reads it
    }

    QStringList expected;
    for (const QString &name : listed)
        expected << path(name);
    QCOMPARE(commands().history().names(), expected);
    QCOMPARE(commands().FileHistoryCount(), expected.size());
    QStringList captions;
    // Starts at 1, as entry 0 is the separator. Menu and history must list the same full names in
    // the same order.
    for (qsizetype i = 1; i < m_editor->mnuFileArray().size(); ++i)
        captions << m_editor->mnuFileArray().at(i)->text();
    QCOMPARE(captions, expected);
}

void TestDocumentCommands::historySeparatorAppearsWithFirstEntry()
{
    // The separator exists from the start but is hidden, so the menu does not end in a line with
    // nothing below it.
    QAction *separator = m_editor->mnuFileArray().first();
    QVERIFY(!separator->isVisible());
    openViaDialog(path("missing.txt"));
    QVERIFY(!separator->isVisible());
    commands().readMe(); // fails here, and would add nothing anyway
    text().setText(QStringLiteral("x"));
    // Saving a document does not list it. After a failed open and a failed Readme this is the
    // third command that must leave the separator hidden.
    saveViaDialog(path("saved.txt"));
    QVERIFY(!separator->isVisible());
    QCOMPARE(m_editor->mnuFileArray().size(), 1);

    const QString file = makeFile("a.txt", "a\n");
    openViaDialog(file);
    QVERIFY(separator->isVisible());
    QCOMPARE(m_editor->mnuFileArray().size(), 2);
    const QList<QAction *> fileMenu = m_editor->mnuFile()->actions();
    // New entries go to the end of the File menu, with the separator right above the first of
    // them.
    QCOMPARE(fileMenu.at(fileMenu.size() - 2), separator);
    QCOMPARE(fileMenu.last(), m_editor->mnuFileArray().at(1));
    QCOMPARE(fileMenu.last()->objectName(), QStringLiteral("mnuFileArray"));
    QVERIFY(fileMenu.last()->isVisible());
}

void TestDocumentCommands::historyEntryReopensItsFile()
{
    const QString a = makeFile("a.txt", "alpha\n");
    const QString b = makeFile("b.txt", "beta\n");
    openViaDialog(a);
    openViaDialog(b);
    m_editor->mnuFileArray().at(1)->trigger();
    QCOMPARE(text().text(), QStringLiteral("alpha\n"));
    QCOMPARE(m_editor->caption(), Prefix + a);
    QCOMPARE(commands().CurrentFileName(), a);
    // Still 2: reopening from the history neither lists the file again nor takes the other one
    // away.
    QCOMPARE(commands().FileHistoryCount(), 2);
}

void TestDocumentCommands::historyEntryOfDeletedFileShowsErrorAndStays()
{
    const QString a = makeFile("a.txt", "alpha\n");
    const QString b = makeFile("b.txt", "beta\n");
    openViaDialog(a);
    openViaDialog(b);
    // a.txt is not the current document, so its deletion means nothing until the entry is used.
    QVERIFY(QFile::remove(a));
    m_editor->mnuFileArrayClick(1);
    QCOMPARE(m_fakes->prompter.calls.size(), 1);
    QCOMPARE(m_fakes->prompter.calls[0].text, OpenError);
    QCOMPARE(m_fakes->prompter.calls[0].title, QStringLiteral("Text Editor"));
    QCOMPARE(text().text(), QStringLiteral("beta\n"));
    // The entry is kept after the failure, so it works again if the file comes back.
    QCOMPARE(commands().FileHistoryCount(), 2);
    QCOMPARE(m_editor->mnuFileArray().at(1)->text(), a);
}

void TestDocumentCommands::historyKeepsMenuCharactersAsWritten()
{
    const QString file = makeFile("R&D notes.txt", "rd\n");
    openViaDialog(file);
    commands().newDocument();
    QAction *entry = m_editor->mnuFileArray().at(1);
    // In an action's text a single '&' marks a shortcut letter and a literal one has to be
    // doubled. iconText() takes the marks out again, so it gives "R&D" only if the text was
    // written with "R&&D".
    QCOMPARE(entry->iconText(), file); // shown with its '&', not as a mnemonic
    // The file must be opened by its real name and not by the menu text with the doubled '&',
    // which would name a file that does not exist.
    entry->trigger();
    QCOMPARE(text().text(), QStringLiteral("rd\n"));
    QVERIFY(m_fakes->prompter.calls.isEmpty());
}

void TestDocumentCommands::historyIsNotLimitedTo16Bits()
{
    // More distinct files than a 16-bit count holds, each read and listed.
    constexpr int kFiles = 33000;
    QVERIFY(QDir(m_dir->path()).mkdir("many"));
    for (int i = 0; i < kFiles; ++i) {
        const QString name = path(QStringLiteral("many/%1").arg(i));
        QVERIFY(writeFile(name, "x"));
        openViaDialog(name);
    }
    QCOMPARE(commands().FileHistoryCount(), kFiles);
    // One more than the files, for the separator at index 0.
    QCOMPARE(m_editor->mnuFileArray().size(), kFiles + 1);
    // The last file is still the current one, and choosing it would do nothing; after New it has
    // to be read.
    commands().newDocument();
    m_editor->mnuFileArray().at(kFiles)->trigger();
    // The entry at index 33000 is the last file, whose name counts from 0 and so ends in 32999.
    QCOMPARE(m_editor->caption(), Prefix + path(QStringLiteral("many/%1").arg(kFiles - 1)));
    QVERIFY(m_fakes->prompter.calls.isEmpty());
}

void TestDocumentCommands::readMeFromAnotherCurrentDirectory()
{
    QVERIFY(QDir(m_dir->path()).mkpath("program"));
    QVERIFY(QDir(m_dir->path()).mkpath("data"));
    QVERIFY(QDir(m_dir->path()).mkpath("elsewhere"));
    makeFile("program/Readme.txt", "from the program folder\r\n");
    makeFile("data/Readme.txt", "from the data folder\n");
    makeFile("elsewhere/Readme.txt", "wrong one\n");
    // The folders are searched in this order. Both hold a Readme, so the text also shows that the
    // first one wins.
    commands().setReadMeFolders({path("program"), path("data")});
    // The current directory holds a Readme too, so a search by bare name would show "wrong one".
    QVERIFY(QDir::setCurrent(path("elsewhere")));

    m_editor->mnuHelpItemClick(0);
    QCOMPARE(text().text(), QStringLiteral("from the program folder\n"));
    // The guide is shown under a fixed name instead of its path, and it is neither listed in the
    // history nor taken for an edited text.
    QCOMPARE(m_editor->caption(), Prefix + "Readme File");
    QCOMPARE(commands().CurrentFileName(), QStringLiteral("Readme File"));
    QCOMPARE(commands().FileHistoryCount(), 0);
    QVERIFY(!m_editor->mnuFileArray().first()->isVisible());
    QVERIFY(m_fakes->prompter.calls.isEmpty());
    QVERIFY(!text().isModified());
}

void TestDocumentCommands::readMeFromTheDataFolder()
{
    QVERIFY(QDir(m_dir->path()).mkpath("program"));
    QVERIFY(QDir(m_dir->path()).mkpath("data"));
    makeFile("data/Readme.txt", "from the data folder\n");
    // The first folder exists but has no Readme, so the search must go on to the next one and not
    // report an error.
    commands().setReadMeFolders({path("program"), path("data")});
    commands().readMe();
    QCOMPARE(text().text(), QStringLiteral("from the data folder\n"));
}

void TestDocumentCommands::readMeMissing()
{
    const QString file = makeFile("a.txt", "was open\n");
    openViaDialog(file);
    commands().readMe();
    // Unlike a failed Open..., a missing Readme empties the window while the caption still names
    // the old file. Reopening that file must therefore read it, which
    // reopeningTheCaptionsFileReadsItWhenItsTextIsGone() checks.
    QCOMPARE(text().text(), QString());
    QCOMPARE(m_fakes->prompter.calls.size(), 1);
    QCOMPARE(m_fakes->prompter.calls[0].text, OpenError);
    QCOMPARE(m_fakes->prompter.calls[0].code, 48);
    QCOMPARE(m_fakes->prompter.calls[0].title, QStringLiteral("Tarvik Text Editor"));
    QCOMPARE(m_editor->caption(), Prefix + file);
}

// Makes a full QApplication, which the tests need because they build real windows and widgets.
QTEST_MAIN(TestDocumentCommands)
#include "tst_documentcommands.moc"
