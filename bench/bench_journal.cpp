// SPDX-License-Identifier: GPL-3.0-or-later
// What the recovery journal costs and saves, each figure beside a baseline from the same run:
// a key typed into the real main window (key event to repaint) with journalling on, against the
// same window with its journal cut off; the journal's bytes per typed character in the 100 MB
// document, against rewriting the whole text at every flush; the first flush after one key into
// the 100 MB file (its bytes against the file's, its time against writing a copy of the whole
// text); and recovering the 100 MB document after 10,000 journalled edits (scan, replay, loading
// into the text area, painted), from a journal of the file's edits and from one holding a copy
// of the text, and from the answer to the question on, against opening the same file through
// File > Open. Every window keeps its journal in a state folder of its own.
//
// bench_journal --make-journal FOLDER FILE EDITS [copy] is the run that types and then ends
// without saving: it leaves the journal that the recovery benchmarks start from (with "copy",
// one that holds a copy of the text, as a journal does once its file changed).

#include "benchinputs.h"
#include "benchrunner.h"
#include "benchservices.h"
#include "childprocess.h"
#include "documentdriver.h"
#include "documents/textfilereader.h"
#include "engine/text.h"
#include "paintwaiter.h"
#include "recovery/journalfolder.h"
#include "recovery/recoveryjournal.h"
#include "recovery/recoveryscan.h"
#include "shell/documentjournal.h"
#include "shell/frmeditor.h"
#include "textarea/textarea.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

constexpr auto LongWait = 120s;

double secondsOf(const QElapsedTimer &clock)
{
    return double(clock.nsecsElapsed()) / 1e9;
}

bool showResult(PaintWaiter &painted)
{
    QCoreApplication::processEvents();
    return painted.repaintNow();
}

// Yes to the recovery question; every other question as the other benchmarks answer it.
class RecoveringPrompter : public Prompter {
public:
    explicit RecoveringPrompter(AutoPrompter &others) : m_others(others) {}
    int msgBox(const QString &text, int code, const QString &title) override
    {
        if (!text.startsWith(QLatin1String("Recover the text")))
            return m_others.msgBox(text, code, title);
        ++recovered;
        // Some time to read the question first, as a user takes.
        std::this_thread::sleep_for(thinking);
        answered.start();
        return MsgBox::Yes;
    }
    int recovered = 0;
    std::chrono::milliseconds thinking{0};
    QElapsedTimer answered;

private:
    AutoPrompter &m_others;
};

// The main window with a state folder of its own, so that it keeps its journal there.
class Session {
public:
    explicit Session(bool journalling)
        : prompter(services.prompter), editor(servicesFor(state, services, prompter)),
          driver(editor, services)
    {
        if (!journalling)
            QObject::disconnect(&editor.txtEdit(), nullptr, &journal(), nullptr);
        editor.show();
        painted = new PaintWaiter(driver.view());
        showResult(*painted);
    }

    bool load(const BenchInput &input, benchmark::State &benchState)
    {
        if (m_key == input.key)
            return true;
        reset();
        if (!driver.open(input.path)) {
            benchState.SkipWithError(("open failed: " + driver.lastError()).toStdString().c_str());
            return false;
        }
        showResult(*painted);
        m_key = input.key;
        return true;
    }

    // An empty document and nothing left for the journal's thread to do.
    void reset()
    {
        m_key.clear();
        editor.mnuFileItemClick(0);
        journal().flushNow(LongWait);
        showResult(*painted);
    }

    RecoveryJournal &journal() { return editor.journal().journal(); }
    TextArea &area() { return driver.textArea(); }

    QTemporaryDir state;
    BenchServices services;
    RecoveringPrompter prompter;
    frmEditor editor;
    DocumentDriver driver;
    PaintWaiter *painted = nullptr;

private:
    static Services servicesFor(const QTemporaryDir &state, const BenchServices &bench,
                                RecoveringPrompter &prompter)
    {
        // The window reads where its journals go once, when it is made.
        qputenv("XDG_STATE_HOME", QFile::encodeName(state.path()));
        Services services = bench.services();
        services.prompter = &prompter;
        return services;
    }

    QString m_key;
};

enum class Kind { JournalOn, JournalOff, Recovery };
std::map<Kind, std::unique_ptr<Session>> g_sessions;

Session &session(Kind kind)
{
    if (kind == Kind::Recovery) {
        // The typing windows are done by then; their documents need not stay in memory.
        g_sessions.erase(Kind::JournalOn);
        g_sessions.erase(Kind::JournalOff);
    }
    std::unique_ptr<Session> &slot = g_sessions[kind];
    if (!slot)
        slot = std::make_unique<Session>(kind != Kind::JournalOff);
    return *slot;
}

// --- Typing -----------------------------------------------------------------------------------

enum class Where { Start, Middle, End };
enum class Flushes { AsUsual, AfterEveryKey };

qsizetype positionIn(TextArea &area, Where where)
{
    const qsizetype length = area.length();
    return where == Where::End ? length : where == Where::Middle ? length / 2 : 0;
}

void typeKey(benchmark::State &state, const BenchInput &input, bool journalling, Where where,
             Flushes flushes)
{
    Session &s = session(journalling ? Kind::JournalOn : Kind::JournalOff);
    if (!s.load(input, state))
        return;
    TextArea &area = s.area();
    QWidget *view = s.driver.view();
    area.setFocus();
    // The journal holds its base before the clock starts: this is a key's cost, not the first
    // copy of the text's.
    area.setSelStart(positionIn(area, where));
    QTest::keyClick(view, 'x');
    showResult(*s.painted);
    if (!s.journal().flushNow(LongWait)) {
        state.SkipWithError("the journal's base was not written in time");
        return;
    }
    if (flushes == Flushes::AfterEveryKey)
        s.journal().setDelays(0ms, 0ms);
    const quint64 before = s.journal().bytesWritten();
    for (auto _ : state) {
        area.setSelStart(positionIn(area, where));
        showResult(*s.painted);
        QElapsedTimer clock;
        clock.start();
        QTest::keyClick(view, 'x');
        if (!showResult(*s.painted)) {
            state.SkipWithError("no paint after typing");
            break;
        }
        state.SetIterationTime(secondsOf(clock));
    }
    s.journal().setDelays(RecoveryJournal::QuietDelay, RecoveryJournal::LongestDelay);
    s.journal().flushNow(LongWait);
    // Shows that the journal was at work. Not for the window without one: a counter that is
    // always zero has no spread, and its relative spread comes out as NaN, which no JSON reads.
    if (journalling)
        state.counters["journal_bytes"] = double(s.journal().bytesWritten() - before);
}

// --- Bytes per typed character ---------------------------------------------------------------

struct Growth {
    QString error;
    qint64 base = 0;              // the journal after its first flush, of one key
    double firstFlushSeconds = 0; // from the key to that flush on disk
    double copySeconds = 0;       // a journal of a copy of the same text, to disk
    qint64 growth = 0;            // what the typing added to it after that
    qint64 typed = 0;             // characters typed after the base
    qint64 flushes = 0;           // each burst is one
    double seconds = 0;
};

QString journalFile(Session &s)
{
    return s.journal().filePath();
}

Growth measureGrowth(Session &s, const BenchInput &input, int burst, int bursts,
                     benchmark::State &state)
{
    Growth g;
    QElapsedTimer clock;
    clock.start();
    // A fresh journal: the document loaded again, its first key makes the base.
    s.reset();
    if (!s.load(input, state)) {
        g.error = QStringLiteral("open failed");
        return g;
    }
    TextArea &area = s.area();
    QWidget *view = s.driver.view();
    area.setFocus();
    area.setSelStart(0);
    QElapsedTimer flushing;
    flushing.start();
    QTest::keyClick(view, 'x');
    if (!s.journal().flushNow(LongWait) || journalFile(s).isEmpty()) {
        g.error = QStringLiteral("no journal after the first key");
        return g;
    }
    g.firstFlushSeconds = secondsOf(flushing);
    g.base = QFileInfo(journalFile(s)).size();
    {
        // What that flush used to write, and what the journal of a text that came from no file
        // still writes first: a copy of the whole text.
        QTemporaryDir folder;
        const Text text = area.content();
        RecoveryJournal copy(
            folder.path(), [&text] { return text; }, [] { return DocumentOrigin(); });
        QElapsedTimer copying;
        copying.start();
        copy.noteModified(true);
        if (!copy.flushNow(LongWait)) {
            g.error = QStringLiteral("no copy of the text");
            return g;
        }
        g.copySeconds = secondsOf(copying);
    }
    // Bursts anywhere in the document, each flushed as the quiet after typing would.
    QRandomGenerator random(271828);
    const QString keys(burst, QLatin1Char('y'));
    for (int i = 0; i < bursts; ++i) {
        area.setSelStart(qsizetype(random.bounded(quint32(area.length() + 1))));
        QTest::keyClicks(view, keys);
        if (!s.journal().flushNow(LongWait)) {
            g.error = QStringLiteral("a flush was not written in time");
            return g;
        }
    }
    const QFileInfo file(journalFile(s));
    if (!file.exists()) {
        g.error = QStringLiteral("the journal is gone");
        return g;
    }
    g.growth = file.size() - g.base;
    g.typed = qint64(burst) * bursts;
    g.flushes = bursts;
    g.seconds = secondsOf(clock);
    // The document was changed: the next benchmark that needs it loads it afresh.
    s.reset();
    return g;
}

enum class Figure {
    PerChar,
    PerCharWithBase,
    WholeCopyPerChar,
    Base,
    File,
    FirstFlushTime,
    CopyTime
};

// One measurement per burst size; each figure of it is a benchmark of its own, for the table.
void journalBytes(benchmark::State &state, const BenchInput &input, int burst, Figure figure)
{
    static std::map<int, Growth> measured;
    if (!measured.count(burst)) {
        const int bursts = BenchRunner::smoke() ? 5 : burst == 1 ? 200 : 100;
        measured[burst] = measureGrowth(session(Kind::JournalOn), input, burst, bursts, state);
    }
    const Growth &g = measured[burst];
    if (!g.error.isEmpty()) {
        state.SkipWithError(g.error.toStdString().c_str());
        return;
    }
    const double typed = double(std::max<qint64>(g.typed, 1));
    double bytes = 0;
    switch (figure) {
    case Figure::PerChar:
        bytes = double(g.growth) / typed;
        break;
    case Figure::PerCharWithBase:
        bytes = double(g.base + g.growth) / typed;
        break;
    case Figure::WholeCopyPerChar:
        bytes = double(input.size) * double(g.flushes) / typed;
        break;
    case Figure::Base:
        bytes = double(g.base);
        break;
    case Figure::File:
        bytes = double(input.size);
        break;
    case Figure::FirstFlushTime:
    case Figure::CopyTime:
        break;
    }
    const double seconds = figure == Figure::FirstFlushTime ? g.firstFlushSeconds
                           : figure == Figure::CopyTime     ? g.copySeconds
                                                            : g.seconds;
    for (auto _ : state)
        state.SetIterationTime(seconds);
    state.counters["bytes"] = bytes;
    state.counters["typed"] = double(g.typed);
    state.counters["flushes"] = double(g.flushes);
}

// --- Recovery ---------------------------------------------------------------------------------

// The journal an ended run left behind, kept in memory to be put back before every recovery.
struct Fixture {
    QString error;
    QString name;
    QByteArray bytes;
    qsizetype textSize = 0;
};

Fixture makeFixture(const BenchInput &input, bool copy)
{
    Fixture f;
    QTemporaryDir folder;
    const int edits = BenchRunner::smoke() ? 100 : 10000;
    const QString self = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    QStringList arguments = {QStringLiteral("--make-journal"), folder.path(), input.path,
                             QString::number(edits)};
    if (copy)
        arguments << QStringLiteral("copy");
    const ChildProcess::Result run =
        ChildProcess::run(self, arguments, std::max(BenchRunner::timeoutSeconds(), 300.0));
    const QList<QByteArray> words = run.output.trimmed().split(' ');
    if (run.exitCode != 0 || words.size() != 3 || words[0] != "journal") {
        f.error = QStringLiteral("the journal was not made (exit %1)").arg(run.exitCode);
        return f;
    }
    f.name = QString::fromUtf8(words[1]);
    f.textSize = words[2].toLongLong();
    QFile file(QDir(folder.path()).filePath(f.name));
    if (!file.open(QIODevice::ReadOnly)) {
        f.error = QStringLiteral("the journal cannot be read");
        return f;
    }
    f.bytes = file.readAll();
    return f;
}

const Fixture &fixture(const BenchInput &input, bool copy)
{
    static std::map<QString, Fixture> made;
    const QString key = input.key + (copy ? QStringLiteral("/copy") : QString());
    if (!made.count(key))
        made[key] = makeFixture(input, copy);
    return made[key];
}

// Puts the ended run's journal in the window's state folder, as a start finds it.
bool putBack(Session &s, const Fixture &f)
{
    const std::shared_ptr<JournalFolder> folder =
        JournalFolder::open(s.editor.journal().folder(), true);
    if (!folder)
        return false;
    folder->remove(f.name);
    const int fd = folder->createFile(f.name).release();
    if (fd < 0)
        return false;
    qsizetype done = 0;
    while (done < f.bytes.size()) {
        const ssize_t n = ::write(fd, f.bytes.constData() + done, size_t(f.bytes.size() - done));
        if (n <= 0)
            break;
        done += n;
    }
    return ::close(fd) == 0 && done == f.bytes.size();
}

// Answered: the wait from the answer to the recovered text on screen, the question read for
// 300 ms (time in which the file is read ahead).
enum class Recovery { Editor, EditorFromCopy, Answered, Scan, Open, Read };

void recover(benchmark::State &state, const BenchInput &input, Recovery how)
{
    const bool fromCopy = how == Recovery::EditorFromCopy;
    const bool fromAnswer = how == Recovery::Answered;
    if (fromCopy || fromAnswer)
        how = Recovery::Editor;
    const Fixture &f = fixture(input, fromCopy);
    if (!f.error.isEmpty()) {
        state.SkipWithError(f.error.toStdString().c_str());
        return;
    }
    Session &s = session(Kind::Recovery);
    s.prompter.thinking = std::chrono::milliseconds(fromAnswer ? 300 : 0);
    qsizetype size = 0;
    qsizetype edits = 0;
    for (auto _ : state) {
        s.reset();
        if ((how == Recovery::Editor || how == Recovery::Scan) && !putBack(s, f)) {
            state.SkipWithError("the journal could not be put back");
            break;
        }
        const int answered = s.prompter.recovered;
        QElapsedTimer clock;
        clock.start();
        switch (how) {
        case Recovery::Editor:
        case Recovery::EditorFromCopy:
        case Recovery::Answered:
            // What a start does: the scan, the question, the text into the text area.
            s.editor.journal().offerRecovery();
            showResult(*s.painted);
            size = s.prompter.recovered == answered + 1 ? s.area().length() : -1;
            break;
        case Recovery::Scan: {
            const RecoveryScan scan(JournalFolder::open(s.editor.journal().folder(), false),
                                    TextFileReader::defaultSizeLimit());
            const QStringList names = scan.endedJournals();
            RecoveryScan::Candidate candidate;
            const bool offered = names.size() == 1 && scan.load(names.first(), &candidate) ==
                                                          RecoveryScan::Outcome::Offer;
            size = offered ? candidate.contents.text.size() : -1;
            edits = candidate.contents.editCount;
            break;
        }
        case Recovery::Open:
            size = s.driver.open(input.path) ? s.area().length() : -1;
            showResult(*s.painted);
            break;
        case Recovery::Read: {
            const TextFileReader::TextResult read = TextFileReader::readText(input.path);
            size = read.ok ? read.decoded.text.size() : -1;
            break;
        }
        }
        state.SetIterationTime(secondsOf(fromAnswer ? s.prompter.answered : clock));
        if (size < 0 ||
            ((how == Recovery::Editor || how == Recovery::Scan) && size != f.textSize)) {
            state.SkipWithError("the text did not come back");
            break;
        }
    }
    if (how == Recovery::Scan)
        state.counters["edits"] = double(edits);
    state.counters["journal_bytes"] = double(f.bytes.size());
    state.SetBytesProcessed(state.iterations() * input.size);
    s.prompter.thinking = std::chrono::milliseconds(0);
    s.reset();
}

// The run that ends without saving: edits all over the file's text, flushed every ten edits,
// and a journal left behind. Prints "journal NAME SIZE".
int makeJournal(const QString &folder, const QString &path, int edits, bool copy)
{
    const TextFileReader::TextResult read = TextFileReader::readText(path);
    if (!read.ok)
        return 1;
    Text text = read.decoded.text;
    DocumentOrigin origin;
    origin.name = path;
    origin.path = path;
    // Without the file's identity, the journal cannot lean on the file: it holds a copy.
    if (!copy)
        origin.file = read.identity;
    origin.format = read.decoded.format;
    RecoveryJournal journal(
        folder, [&text] { return text; }, [&origin] { return origin; });
    // As the text area reports a file just read.
    journal.noteLoaded();
    journal.noteModified(true);
    if (!journal.flushNow(LongWait))
        return 1;
    QRandomGenerator random(314159);
    for (int i = 0; i < edits; ++i) {
        const qsizetype size = text.size();
        const qsizetype position = qsizetype(random.bounded(quint32(size + 1)));
        const qsizetype removed =
            random.bounded(4) == 0
                ? qsizetype(random.bounded(quint32(std::min<qsizetype>(size - position, 20) + 1)))
                : 0;
        const QString inserted =
            random.bounded(8) == 0 ? QStringLiteral("pasted words\n") : QStringLiteral("k");
        text.replace(position, removed, inserted);
        journal.noteChange(position, removed, inserted.size());
        if (i % 10 == 9 && !journal.flushNow(LongWait))
            return 1;
    }
    if (!journal.flushNow(LongWait))
        return 1;
    std::printf("journal %s %lld\n", qPrintable(QFileInfo(journal.filePath()).fileName()),
                static_cast<long long>(text.size()));
    return 0;
}

// --- Registration -----------------------------------------------------------------------------

template <typename Function, typename... Args>
benchmark::internal::Benchmark *add(const QString &name, int iterations, Function function,
                                    Args... args)
{
    return benchmark::RegisterBenchmark(name.toStdString().c_str(), function, args...)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(BenchRunner::iterations(iterations));
}

void registerAll()
{
    // A key takes about a millisecond: the median of a few runs keeps one slow paint from
    // deciding the figure.
    const auto typing = [](const QString &name, auto... args) {
        add(name, 20, typeKey, args...)->Repetitions(BenchRunner::smoke() ? 1 : 3);
    };
    const BenchInput small = BenchInputs::find(QStringLiteral("lines-1M"));
    const BenchInput large = BenchInputs::find(QStringLiteral("lines-100M"));
    for (const BenchInput &input : {small, large}) {
        if (input.path.isEmpty())
            continue;
        for (auto [where, name] :
             {std::pair{Where::End, "end"}, std::pair{Where::Middle, "middle"}}) {
            const QString suffix = QLatin1String(name) + QLatin1Char('/') + input.key;
            // Turn about, so that both see the same machine.
            typing(QStringLiteral("Typing/journal/") + suffix, input, true, where,
                   Flushes::AsUsual);
            typing(QStringLiteral("Typing/nojournal/") + suffix, input, false, where,
                   Flushes::AsUsual);
            typing(QStringLiteral("Typing/journal-flush/") + suffix, input, true, where,
                   Flushes::AfterEveryKey);
        }
    }
    if (large.path.isEmpty())
        return;
    for (int burst : {10, 1}) {
        const QString suffix = QStringLiteral("/burst-%1/").arg(burst) + large.key;
        add(QStringLiteral("Journal/per-char") + suffix, 1, journalBytes, large, burst,
            Figure::PerChar);
        add(QStringLiteral("Journal/per-char-with-base") + suffix, 1, journalBytes, large, burst,
            Figure::PerCharWithBase);
        add(QStringLiteral("Journal/whole-copy-per-char") + suffix, 1, journalBytes, large, burst,
            Figure::WholeCopyPerChar);
    }
    add(QStringLiteral("Journal/base/") + large.key, 1, journalBytes, large, 10, Figure::Base);
    add(QStringLiteral("Journal/file/") + large.key, 1, journalBytes, large, 10, Figure::File);
    add(QStringLiteral("Journal/first-flush-time/") + large.key, 1, journalBytes, large, 10,
        Figure::FirstFlushTime);
    add(QStringLiteral("Journal/copy-time/") + large.key, 1, journalBytes, large, 10,
        Figure::CopyTime);
    // The whole recovery first: the one that runs first also pays for memory the typing gave back.
    add(QStringLiteral("Recovery/editor/") + large.key, 3, recover, large, Recovery::Editor);
    add(QStringLiteral("Recovery/editor-copy/") + large.key, 3, recover, large,
        Recovery::EditorFromCopy);
    add(QStringLiteral("Recovery/answered/") + large.key, 3, recover, large, Recovery::Answered);
    add(QStringLiteral("Recovery/open/") + large.key, 3, recover, large, Recovery::Open);
    add(QStringLiteral("Recovery/scan/") + large.key, 5, recover, large, Recovery::Scan);
    add(QStringLiteral("Recovery/read/") + large.key, 5, recover, large, Recovery::Read);
}

} // namespace

int main(int argc, char *argv[])
{
    if ((argc == 5 || argc == 6) && qstrcmp(argv[1], "--make-journal") == 0) {
        QCoreApplication app(argc, argv);
        return makeJournal(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]),
                           QByteArray(argv[4]).toInt(), argc == 6 && qstrcmp(argv[5], "copy") == 0);
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    registerAll();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_sessions.clear();
    return 0;
}
