// SPDX-License-Identifier: GPL-3.0-or-later
#include "documents/documentcommands.h"
#include "documentstestsupport.h"
#include "editing/frmreplace.h"
#include "editing/longsearch.h"
#include "editing/replacetext.h"
#include "editing/searchform.h"
#include "journaltestsupport.h"
#include "recovery/journalreader.h"
#include "recovery/recoveryjournal.h"
#include "shell/documentjournal.h"
#include "shell/frmeditor.h"
#include "support/failing/failingallocation.h"
#include "support/fakeservices.h"
#include "support/testenvironment.h"
#include "textarea/textarea.h"

#include <QDir>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <functional>
#include <limits>
#include <memory>

namespace {

const QString OpenError =
    QStringLiteral("Error encountered while trying to open file, please retry.");
const QString SaveError =
    QStringLiteral("Error occurred while trying to close file, please retry.");
const QString SearchNoMemory =
    QStringLiteral("There is not enough memory for this search; it was not finished.");
const QString ReplaceNoMemory =
    QStringLiteral("There is not enough memory for this replacement; nothing was replaced.");
constexpr std::chrono::milliseconds Wait{10000};

enum class Command {
    OpenHeld,
    OpenHeldInBackground,
    OpenFromFile,
    Find,
    FindNext,
    Replace,
    SaveAs,
    Recover,
    JournalFlush,
    JournalCopy,
};
enum class Which { First, Middle, Last };

const char *name(Command command)
{
    switch (command) {
    case Command::OpenHeld:
        return "Open, held in memory";
    case Command::OpenHeldInBackground:
        return "Open, held in memory, read in the background";
    case Command::OpenFromFile:
        return "Open, read from the file";
    case Command::Find:
        return "Find in a long text";
    case Command::FindNext:
        return "Find Next in a long text";
    case Command::Replace:
        return "Replace";
    case Command::SaveAs:
        return "Save As";
    case Command::Recover:
        return "recovery";
    case Command::JournalFlush:
        return "the journal's flush";
    case Command::JournalCopy:
        return "the journal's copy of the text";
    }
    return "";
}

QByteArray manyLines(qsizetype bytes)
{
    QByteArray lines;
    for (int i = 0; lines.size() < bytes; ++i)
        lines += "line " + QByteArray::number(i) + " of a text that memory runs out for\n";
    return lines;
}

// A text of `units` characters with no line in it that a search looks for.
QString paste(qsizetype units, char letter)
{
    QString text(units, QLatin1Char(letter));
    for (qsizetype i = 63; i < units; i += 64)
        text[i] = u'\n';
    return text;
}

} // namespace

// Memory that runs out anywhere in a command, on the window's thread or on a worker, at its
// first, middle or last large allocation: the program goes on, says what that command says
// when memory runs out, and loses nothing: the document, its undo history, the file on disk and
// the journal are as they were before the command.
class TestOutOfMemory : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void commandSurvives_data();
    void commandSurvives();

private:
    // One window with its files and journal folder, made afresh for each run of a command.
    struct Window {
        QTemporaryDir files;
        QTemporaryDir state;
        FakeServices fakes;
        std::unique_ptr<frmEditor> editor;
        QString path(const QString &name) const { return files.filePath(name); }
        DocumentCommands &commands() { return editor->documents(); }
        TextArea &text() { return editor->txtEdit(); }
        RecoveryJournal &journal() { return editor->journal().journal(); }
        QString folder() const { return state.filePath(QStringLiteral("tarvik-text-editor")); }
        QStringList journals() const
        {
            return QDir(folder()).entryList({QStringLiteral("*.journal*")},
                                            QDir::Files | QDir::System);
        }
    };
    std::unique_ptr<Window> open(Command command, FailingAllocation::Side side);
    void prepare(Window &w, Command command);
    void act(Window &w, Command command);
    // What was there before the command, to compare with after it.
    struct Before {
        QString text;
        QString caption;
        bool modified = false;
        QString undone;
        QByteArray file;
        QStringList journals;
        QByteArray journal;
    };
    Before look(Window &w, Command command);
    void checkNothingLost(Window &w, Command command, const Before &before);

    std::unique_ptr<Window> m_window;
};

void TestOutOfMemory::initTestCase()
{
    prepareTestEnvironment();
}

void TestOutOfMemory::cleanup()
{
    FailingAllocation::disarm();
    m_window.reset();
}

std::unique_ptr<TestOutOfMemory::Window> TestOutOfMemory::open(Command command,
                                                               FailingAllocation::Side side)
{
    // A long search runs on a thread of its own, as one of gigabytes would; on the window's
    // thread, as any shorter one does.
    LongSearch::setQuietUnits(
        side == FailingAllocation::Side::Worker ? 0 : LongSearch::DefaultQuietUnits);
    // A Replace of the window's thread alone, in one stretch; or in stretches on the pool.
    ReplaceRules::setStretch(side == FailingAllocation::Side::Window ? qsizetype(1) << 40
                                                                     : qsizetype(1) << 21);
    auto w = std::make_unique<Window>();
    qputenv("XDG_STATE_HOME", QFile::encodeName(w->state.path()));
    // Not shown: the window's own painting (its backing store is as large an allocation as any
    // of a command's) is the toolkit's, which handles an image it cannot have.
    w->editor = std::make_unique<frmEditor>(w->fakes.services());
    prepare(*w, command);
    return w;
}

void TestOutOfMemory::prepare(Window &w, Command command)
{
    TextArea &text = w.text();
    switch (command) {
    case Command::OpenHeld:
    case Command::OpenHeldInBackground:
    case Command::OpenFromFile: {
        writeFile(w.path("large.txt"), manyLines(8 << 20));
        if (command == Command::OpenHeldInBackground) {
            w.commands().setBackgroundReading(1 << 20, 1 << 20);
            w.commands().setReadingPace(1, std::chrono::hours(1));
        }
        if (command == Command::OpenFromFile) {
            // Read on demand, in the background, as a file larger than memory would be.
            w.commands().setMemoryHoldLimit(0);
            w.commands().setBackgroundReading(1 << 20, 1 << 20);
            // On the reading thread alone, the beginning shown once: the same allocations in
            // every run.
            w.commands().setReadingPace(1, std::chrono::hours(1));
        }
        text.setFocus();
        QTest::keyClicks(text.widget(), "typed before");
        break;
    }
    case Command::Find:
    case Command::FindNext:
    case Command::Replace: {
        writeFile(w.path("long.txt"), manyLines(8 << 20));
        // Read on demand: the pages are decoded as the search goes.
        w.commands().setMemoryHoldLimit(command == Command::Replace ? -1 : 0);
        w.fakes.fileDialog.answers << w.path("long.txt");
        w.commands().open();
        text.setFocus();
        QTest::keyClicks(text.widget(), "x");
        text.setSelStart(3);
        text.setSelLength(2);
        break;
    }
    case Command::SaveAs:
        writeFile(w.path("target.txt"), "the file as it was\n");
        text.setText(QString::fromLatin1(manyLines(8 << 20)));
        break;
    case Command::Recover: {
        JournalHeader header = endedRunHeader();
        const BuiltJournal j = buildJournal(header, QString::fromLatin1(manyLines(4 << 20)),
                                            {{{4, 0, QStringLiteral(" recovered")}}});
        QDir().mkpath(w.folder());
        const QString journal = w.folder() + "/" + endedRunFileName();
        writeFile(journal, j.bytes);
        QFile::setPermissions(journal, QFile::ReadOwner | QFile::WriteOwner);
        break;
    }
    case Command::JournalFlush:
        text.setFocus();
        text.setSelText(paste(600000, 'a'));
        QVERIFY(w.journal().flushNow(Wait));
        text.setSelStart(text.length());
        text.setSelText(paste(300000, 'b'));
        break;
    case Command::JournalCopy: {
        // Flushes of changes that add up to more than the text itself: the next one takes a copy
        // of the text, so that the journal stops growing.
        text.setFocus();
        const char letters[] = {'a', 'b', 'c'};
        for (const char letter : letters) {
            text.setSelStart(0);
            text.setSelLength(text.length());
            text.setSelText(paste(600000, letter));
            QVERIFY(w.journal().flushNow(Wait));
        }
        text.setSelStart(0);
        text.setSelLength(text.length());
        text.setSelText(paste(600000, 'd'));
        break;
    }
    }
}

void TestOutOfMemory::act(Window &w, Command command)
{
    switch (command) {
    case Command::OpenHeld:
    case Command::OpenHeldInBackground:
    case Command::OpenFromFile:
        w.fakes.fileDialog.answers << w.path("large.txt");
        w.fakes.prompter.answers << MsgBox::No; // the changes typed are not saved
        w.commands().open();
        break;
    case Command::Find:
    case Command::FindNext: {
        w.editor->mnuToolsItemClick(0);
        auto *find = w.editor->findChild<SearchForm *>(QStringLiteral("SearchForm"));
        QVERIFY(find);
        find->txtSearch()->setText(QStringLiteral("found nowhere"));
        if (command == Command::Find)
            find->cmdFindClick();
        else
            find->cmdFindNextClick();
        break;
    }
    case Command::Replace: {
        w.editor->mnuToolsItemClick(1);
        auto *replace = w.editor->findChild<frmReplace *>();
        QVERIFY(replace);
        replace->FromText()->setText(QStringLiteral("line"));
        replace->ToText()->setText(QStringLiteral("LINE"));
        replace->CmdSubstituteClick();
        break;
    }
    case Command::SaveAs:
        w.fakes.fileDialog.answers << w.path("target.txt");
        w.fakes.prompter.answers << MsgBox::Yes; // overwrite
        w.commands().saveAs();
        break;
    case Command::Recover:
        w.fakes.prompter.answers << MsgBox::Yes;
        w.editor->journal().offerRecovery();
        break;
    case Command::JournalFlush:
        w.journal().flushNow(Wait);
        break;
    case Command::JournalCopy:
        w.journal().flushNow(Wait);
        // The copy is written between batches: until it is in place or given up.
        QTRY_VERIFY_WITH_TIMEOUT(!w.journals().join(u' ').contains(QStringLiteral(".new")),
                                 Wait.count());
        break;
    }
}

TestOutOfMemory::Before TestOutOfMemory::look(Window &w, Command command)
{
    Before before;
    before.text = w.text().text();
    before.caption = w.editor->caption();
    before.modified = w.text().isModified();
    if (command == Command::SaveAs)
        before.file = readFile(w.path("target.txt"));
    before.journals = w.journals();
    if (before.journals.size() == 1)
        before.journal = readFile(w.folder() + "/" + before.journals.first());
    return before;
}

void TestOutOfMemory::checkNothingLost(Window &w, Command command, const Before &before)
{
    const QList<FakePrompter::Call> &calls = w.fakes.prompter.calls;
    const QString said = calls.isEmpty() ? QString() : calls.last().text;
    TextArea &text = w.text();
    switch (command) {
    case Command::OpenHeld:
    case Command::OpenHeldInBackground:
    case Command::OpenFromFile:
        QCOMPARE(said, OpenError);
        QCOMPARE(text.text(), before.text);
        QCOMPARE(w.editor->caption(), before.caption);
        QVERIFY(text.isModified());
        text.undo();
        QCOMPARE(text.text(), QString());
        break;
    case Command::Find:
    case Command::FindNext:
        QCOMPARE(said, SearchNoMemory);
        QCOMPARE(text.selStart(), 3);
        QCOMPARE(text.selLength(), 2);
        QCOMPARE(text.text(), before.text);
        break;
    case Command::Replace:
        // Replaced with the memory the undo history gave up for it, or not at all: either way
        // Undo goes back one step from what there is.
        if (text.text() == before.text) {
            QCOMPARE(said, ReplaceNoMemory);
            text.undo();
            QCOMPARE(text.text(), before.text.mid(1));
        } else {
            QCOMPARE(text.text(),
                     QString(before.text).replace(QStringLiteral("line"), QStringLiteral("LINE")));
            text.undo();
            QCOMPARE(text.text(), before.text);
        }
        break;
    case Command::SaveAs:
        QCOMPARE(said,
                 SaveError + QStringLiteral("\n\nThere is not enough memory. The file on disk "
                                            "is unchanged."));
        QCOMPARE(readFile(w.path("target.txt")), before.file);
        QCOMPARE(QDir(w.files.path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("target.txt")});
        QCOMPARE(text.text(), before.text);
        QVERIFY(text.isModified());
        break;
    case Command::Recover:
        QCOMPARE(said, OpenError);
        QCOMPARE(text.text(), QString());
        QCOMPARE(w.journals(), before.journals);
        QCOMPARE(readFile(w.folder() + "/" + before.journals.first()), before.journal);
        break;
    case Command::JournalFlush:
    case Command::JournalCopy: {
        QCOMPARE(text.text(), before.text);
        // The journal on disk holds a whole text still: the one before the flush, or the one
        // after it.
        QStringList journals = w.journals();
        QCOMPARE(journals.size(), 1);
        JournalContents contents = readJournal(readFile(w.folder() + "/" + journals.first()));
        QCOMPARE(contents.status, JournalContents::Status::Ok);
        // Once the writer's news has reached the window, the next flush, with memory there,
        // brings the journal up to the text.
        QTest::qWait(50);
        QVERIFY(w.journal().flushNow(Wait));
        journals = w.journals();
        QCOMPARE(journals.size(), 1);
        contents = readJournal(readFile(w.folder() + "/" + journals.first()));
        QCOMPARE(contents.status, JournalContents::Status::Ok);
        QCOMPARE(contents.text.toString(), before.text);
        break;
    }
    }
}

void TestOutOfMemory::commandSurvives_data()
{
    QTest::addColumn<int>("command");
    QTest::addColumn<int>("side");
    QTest::addColumn<int>("which");
    using Side = FailingAllocation::Side;
    // Where each command makes large allocations of its own: a save, a long search and the
    // journal's writes do all their large work on threads of their own.
    const QList<QPair<Command, Side>> places = {
        {Command::OpenHeld, Side::Window},     {Command::OpenHeldInBackground, Side::Worker},
        {Command::OpenFromFile, Side::Window}, {Command::OpenFromFile, Side::Worker},
        {Command::Find, Side::Window},         {Command::Find, Side::Worker},
        {Command::FindNext, Side::Worker},     {Command::Replace, Side::Window},
        {Command::Replace, Side::Worker},      {Command::SaveAs, Side::Worker},
        {Command::Recover, Side::Window},      {Command::Recover, Side::Worker},
        {Command::JournalFlush, Side::Worker}, {Command::JournalCopy, Side::Worker},
    };
    for (const auto &[command, side] : places) {
        for (const Which which : {Which::First, Which::Middle, Which::Last}) {
            QTest::addRow("%s, %s allocation on %s", name(command),
                          which == Which::First    ? "the first"
                          : which == Which::Middle ? "the middle"
                                                   : "the last",
                          side == Side::Window ? "the window's thread" : "a worker")
                << int(command) << int(side) << int(which);
        }
    }
}

void TestOutOfMemory::commandSurvives()
{
    QFETCH(int, command);
    QFETCH(int, side);
    QFETCH(int, which);
    const auto what = Command(command);
    FailingAllocation::Plan plan;
    plan.side = FailingAllocation::Side(side);
    // The large buffers: a file's bytes, a page decoded (to show it, search it or save it), a
    // part of a text being built or encoded, a journal's record.
    plan.minBytes = std::size_t(64) << 10;
    if (const QByteArray bytes = qgetenv("TARVIK_OOM_BYTES"); !bytes.isEmpty())
        plan.minBytes = std::size_t(bytes.toLongLong());

    // How many large allocations the command makes there when memory does not run out: the
    // fewest of a few runs, as the workers' share of a job may vary a little from run to run.
    int count = std::numeric_limits<int>::max();
    for (int run = 0; run < 3; ++run) {
        m_window = open(what, plan.side);
        look(*m_window, what); // as the run below does: it reads the whole text
        FailingAllocation::arm(plan);
        act(*m_window, what);
        count = std::min(count, FailingAllocation::disarm());
        m_window.reset();
    }
    if (qEnvironmentVariableIsSet("TARVIK_OOM_COUNTS"))
        qWarning("%s on %s: %d", name(what), side == 0 ? "window" : "worker", count);
    if (count == 0)
        QSKIP("no large allocation there");
    if (qEnvironmentVariableIsSet("TARVIK_OOM_COUNTS"))
        return;

    // On a busy machine the window's thread may take a smaller share of a job than it did while
    // counting: a run that made too few allocations to reach the planned one is run again,
    // planned by what that run made.
    const auto planned = [which](int made) {
        return which == int(Which::First) ? 1 : which == int(Which::Middle) ? (made + 1) / 2 : made;
    };
    plan.failAt = planned(count);
    for (int attempt = 0; attempt < 5; ++attempt) {
        m_window = open(what, plan.side);
        const Before before = look(*m_window, what);
        FailingAllocation::arm(plan);
        act(*m_window, what);
        const int made = FailingAllocation::disarm();
        if (FailingAllocation::failed()) {
            checkNothingLost(*m_window, what, before);
            return;
        }
        if (made > 0)
            plan.failAt = planned(made);
        m_window.reset();
    }
    QFAIL("the planned allocation was never made in five runs");
}

QTEST_MAIN(TestOutOfMemory)
#include "tst_outofmemory.moc"
