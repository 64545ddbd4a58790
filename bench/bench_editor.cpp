// What a user waits for in the running editor, on the offscreen platform, each figure beside a
// baseline from the same run: Save As (SaveTextFile) against write(); typing into the 100 MB
// document against a bare QPlainTextEdit holding the same text; Find and Find Next against
// std::u16string_view::find and memmem; ReplaceText and the Replace button against one
// left-to-right replace-all pass. Every editor figure runs until the text area has painted.

#include "benchinputs.h"
#include "benchrunner.h"
#include "benchservices.h"
#include "documentdriver.h"
#include "paintwaiter.h"
#include "shell/frmeditor.h"
#include "shell/textarea.h"

#if __has_include("editing/replacetext.h")
#include "editing/replacetext.h"
#define TARVIK_HAVE_REPLACETEXT 1
#endif
#if __has_include("editing/textsearch.h")
#include "editing/textsearch.h"
#define TARVIK_HAVE_TEXTSEARCH 1
#endif

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>

#include <benchmark/benchmark.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string_view>

#include <fcntl.h>
#include <unistd.h>

namespace {

const QString NearEnd = QString::fromUtf16(BenchInputs::NearEndWord);
const QString Absent = QString::fromUtf16(BenchInputs::AbsentWord);
const QString Frequent = QString::fromUtf16(BenchInputs::FrequentWord);

double secondsOf(const QElapsedTimer &clock)
{
    return double(clock.nsecsElapsed()) / 1e9;
}

// Lets queued work run, then paints the text area: the moment the user sees the result.
bool showResult(PaintWaiter &painted)
{
    QCoreApplication::processEvents();
    return painted.repaintNow();
}

// The main window with one document loaded; reloaded only when a benchmark wants another one.
class EditorSession {
public:
    EditorSession() : editor(services.services()), driver(editor, services)
    {
        editor.show();
        painted = new PaintWaiter(driver.viewport());
        showResult(*painted);
    }

    bool load(const BenchInput &input, benchmark::State &state)
    {
        if (m_key == input.key)
            return true;
        m_key.clear();
        if (!driver.open(input.path)) {
            state.SkipWithError(("open failed: " + driver.lastError()).toStdString().c_str());
            return false;
        }
        text = editor.txtEdit().text();
        showResult(*painted);
        m_key = input.key;
        return true;
    }
    void forget() { m_key.clear(); }

    BenchServices services;
    frmEditor editor;
    DocumentDriver driver;
    PaintWaiter *painted = nullptr;
    QString text; // the text as loaded, for the baselines

private:
    QString m_key;
};

// The Qt widget alone with the same text, for the typing baseline.
class PlainSession {
public:
    PlainSession()
    {
        edit.resize(640, 400);
        edit.show();
        painted = new PaintWaiter(edit.viewport());
        showResult(*painted);
    }

    void load(const BenchInput &input, const QString &text)
    {
        if (m_key == input.key)
            return;
        edit.setPlainText(text);
        showResult(*painted);
        m_key = input.key;
    }

    QPlainTextEdit edit;
    PaintWaiter *painted = nullptr;

private:
    QString m_key;
};

std::unique_ptr<EditorSession> g_editor;
std::unique_ptr<PlainSession> g_plain;
std::unique_ptr<QTemporaryDir> g_outDir;

EditorSession &editorWith(const BenchInput &input, benchmark::State &state, bool *ok)
{
    if (!g_editor)
        g_editor = std::make_unique<EditorSession>();
    *ok = g_editor->load(input, state);
    return *g_editor;
}

QByteArray fileBytes(const BenchInput &input)
{
    QFile file(input.path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString outPath(const QString &name)
{
    return g_outDir->filePath(name);
}

// --- Save -------------------------------------------------------------------------------------

void saveEditor(benchmark::State &state, const BenchInput &input)
{
    bool ok = false;
    EditorSession &session = editorWith(input, state, &ok);
    if (!ok)
        return;
    const QString target = outPath(QStringLiteral("saved-") + input.key + QStringLiteral(".txt"));
    // The file exists already, so that every save asks the same overwrite question.
    QFile(target).open(QIODevice::WriteOnly);
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        if (!session.driver.saveAs(target)) {
            state.SkipWithError(session.driver.lastError().toStdString().c_str());
            break;
        }
        state.SetIterationTime(secondsOf(clock));
    }
    state.SetBytesProcessed(state.iterations() * input.size);
}

void saveWrite(benchmark::State &state, const BenchInput &input, bool sync)
{
    const QByteArray bytes = fileBytes(input);
    const QByteArray target =
        QFile::encodeName(outPath(QStringLiteral("written-") + input.key + QStringLiteral(".txt")));
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        const int fd = ::open(target.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        qsizetype done = 0;
        while (fd >= 0 && done < bytes.size()) {
            const ssize_t put = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
            if (put <= 0)
                break;
            done += put;
        }
        if (sync && fd >= 0)
            ::fdatasync(fd);
        if (fd < 0 || ::close(fd) != 0 || done != bytes.size()) {
            state.SkipWithError("write failed");
            break;
        }
        state.SetIterationTime(secondsOf(clock));
    }
    state.SetBytesProcessed(state.iterations() * input.size);
}

// --- Typing -----------------------------------------------------------------------------------

enum class Where { End, Middle };

// Puts the caret there and lets the scrolling paint settle, outside the clock.
void placeCaret(QPlainTextEdit *edit, PaintWaiter &painted, Where where)
{
    QTextCursor cursor = edit->textCursor();
    const int length = edit->document()->characterCount() - 1;
    cursor.setPosition(where == Where::End ? length : length / 2);
    edit->setTextCursor(cursor);
    showResult(painted);
}

void typeInto(benchmark::State &state, QPlainTextEdit *edit, PaintWaiter &painted, Where where,
              int count)
{
    const QString keys(count, QLatin1Char('x'));
    for (auto _ : state) {
        placeCaret(edit, painted, where);
        QElapsedTimer clock;
        clock.start();
        if (count == 1)
            QTest::keyClick(edit, 'x');
        else
            QTest::keyClicks(edit, keys);
        if (!showResult(painted)) {
            state.SkipWithError("no paint after typing");
            break;
        }
        state.SetIterationTime(secondsOf(clock));
    }
    edit->document()->clearUndoRedoStacks();
}

void typeEditor(benchmark::State &state, const BenchInput &input, Where where, int count)
{
    bool ok = false;
    EditorSession &session = editorWith(input, state, &ok);
    if (!ok)
        return;
    session.editor.txtEdit().setFocus();
    typeInto(state, session.driver.textEdit(), *session.painted, where, count);
}

void typePlain(benchmark::State &state, const BenchInput &input, Where where, int count)
{
    bool ok = false;
    EditorSession &session = editorWith(input, state, &ok);
    if (!ok)
        return;
    if (!g_plain)
        g_plain = std::make_unique<PlainSession>();
    g_plain->load(input, session.text);
    g_plain->edit.setFocus();
    typeInto(state, &g_plain->edit, *g_plain->painted, where, count);
}

// --- Find -------------------------------------------------------------------------------------

enum class Button { Find, FindNext };

void findEditor(benchmark::State &state, const BenchInput &input, Button button,
                const QString &word)
{
    bool ok = false;
    EditorSession &session = editorWith(input, state, &ok);
    if (!ok)
        return;
    TextArea &txtEdit = session.editor.txtEdit();
    QWidget *window = DocumentDriver::window(QStringLiteral("SearchForm"));
    if (!window) {
        // Find is enabled only when the window opens with text selected.
        txtEdit.setSelStart(int(session.text.lastIndexOf(NearEnd)));
        txtEdit.setSelLength(int(NearEnd.size()));
        session.editor.mnuToolsItemClick(0);
        window = DocumentDriver::window(QStringLiteral("SearchForm"));
    }
    auto *search = window ? window->findChild<QLineEdit *>(QStringLiteral("txtSearch")) : nullptr;
    auto *click = window ? window->findChild<QPushButton *>(button == Button::Find
                                                                ? QStringLiteral("cmdFind")
                                                                : QStringLiteral("cmdFindNext"))
                         : nullptr;
    if (!search || !click || !click->isEnabled()) {
        state.SkipWithError("no Find window in this build");
        return;
    }
    search->setText(word);
    const int messages = session.services.prompter.count;
    for (auto _ : state) {
        txtEdit.setSelStart(0);
        showResult(*session.painted);
        QElapsedTimer clock;
        clock.start();
        click->click();
        showResult(*session.painted);
        state.SetIterationTime(secondsOf(clock));
    }
    const bool found = txtEdit.selLength() == word.size();
    state.counters["found"] = found ? 1 : 0;
    state.counters["messages"] = session.services.prompter.count - messages;
    state.SetBytesProcessed(state.iterations() * input.size);
}

void findU16(benchmark::State &state, const BenchInput &input, const QString &word)
{
    bool ok = false;
    EditorSession &session = editorWith(input, state, &ok);
    if (!ok)
        return;
    const std::u16string_view text(reinterpret_cast<const char16_t *>(session.text.utf16()),
                                   size_t(session.text.size()));
    const std::u16string_view pattern(reinterpret_cast<const char16_t *>(word.utf16()),
                                      size_t(word.size()));
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        benchmark::DoNotOptimize(text.find(pattern));
        state.SetIterationTime(secondsOf(clock));
    }
    state.SetBytesProcessed(state.iterations() * input.size);
}

void findMemmem(benchmark::State &state, const BenchInput &input, const QString &word)
{
    const QByteArray bytes = fileBytes(input);
    const QByteArray pattern = word.toUtf8();
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        benchmark::DoNotOptimize(memmem(bytes.constData(), size_t(bytes.size()),
                                        pattern.constData(), size_t(pattern.size())));
        state.SetIterationTime(secondsOf(clock));
    }
    state.SetBytesProcessed(state.iterations() * input.size);
}

// The copy of the whole text that every Find, Find Next and Replace click starts with.
void textCopy(benchmark::State &state, const BenchInput &input)
{
    bool ok = false;
    EditorSession &session = editorWith(input, state, &ok);
    if (!ok)
        return;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        benchmark::DoNotOptimize(session.editor.txtEdit().text());
        state.SetIterationTime(secondsOf(clock));
    }
    state.SetBytesProcessed(state.iterations() * input.size);
}

#ifdef TARVIK_HAVE_TEXTSEARCH
void findTextSearch(benchmark::State &state, const BenchInput &input, const QString &word)
{
    bool ok = false;
    EditorSession &session = editorWith(input, state, &ok);
    if (!ok)
        return;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        benchmark::DoNotOptimize(TextSearch(session.text, word, 1));
        state.SetIterationTime(secondsOf(clock));
    }
    state.SetBytesProcessed(state.iterations() * input.size);
}
#endif

// --- Replace ----------------------------------------------------------------------------------

QString replaceOnePass(const QString &text, const QString &from, const QString &to)
{
    QString out;
    out.reserve(text.size());
    qsizetype done = 0;
    for (qsizetype at = text.indexOf(from); at >= 0; at = text.indexOf(from, done)) {
        out.append(QStringView(text).mid(done, at - done));
        out.append(to);
        done = at + from.size();
    }
    out.append(QStringView(text).mid(done));
    return out;
}

void replaceFunction(
    benchmark::State &state, const BenchInput &input,
    const std::function<QString(const QString &, const QString &, const QString &)> &replace)
{
    bool ok = false;
    EditorSession &session = editorWith(input, state, &ok);
    if (!ok)
        return;
    const QString upper = Frequent.toUpper();
    qsizetype length = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        const QString result = replace(session.text, Frequent, upper);
        state.SetIterationTime(secondsOf(clock));
        length = result.size();
    }
    state.counters["result_chars"] = double(length);
    state.SetBytesProcessed(state.iterations() * input.size);
}

void replaceButton(benchmark::State &state, const BenchInput &input)
{
    bool ok = false;
    EditorSession &session = editorWith(input, state, &ok);
    if (!ok)
        return;
    QWidget *window = DocumentDriver::window(QStringLiteral("frmReplace"));
    if (!window) {
        session.editor.mnuToolsItemClick(1);
        window = DocumentDriver::window(QStringLiteral("frmReplace"));
    }
    auto *from = window ? window->findChild<QLineEdit *>(QStringLiteral("FromText")) : nullptr;
    auto *to = window ? window->findChild<QLineEdit *>(QStringLiteral("ToText")) : nullptr;
    auto *click =
        window ? window->findChild<QPushButton *>(QStringLiteral("CmdSubstitute")) : nullptr;
    if (!from || !to || !click) {
        state.SkipWithError("no Replace window in this build");
        return;
    }
    const QString upper = Frequent.toUpper();
    bool forth = true;
    for (auto _ : state) {
        // Back and forth, so that every click has the same work; the undo history of the
        // previous click is dropped outside the clock.
        session.driver.textEdit()->document()->clearUndoRedoStacks();
        from->setText(forth ? Frequent : upper);
        to->setText(forth ? upper : Frequent);
        QElapsedTimer clock;
        clock.start();
        click->click();
        showResult(*session.painted);
        state.SetIterationTime(secondsOf(clock));
        forth = !forth;
    }
    session.driver.textEdit()->document()->clearUndoRedoStacks();
    // The text was changed: the next benchmark that needs this document loads it again.
    session.forget();
    state.SetBytesProcessed(state.iterations() * input.size);
}

// --- Registration -----------------------------------------------------------------------------

template <typename Function, typename... Args>
void add(const QString &name, int iterations, Function function, Args... args)
{
    benchmark::RegisterBenchmark(name.toStdString().c_str(), function, args...)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(BenchRunner::iterations(iterations));
}

// In an order that loads each document into the editor as few times as possible.
void registerAll()
{
    auto sized = [](const BenchInput &input, int small, int medium, int large) {
        return input.size > (50 << 20) ? large : input.size > (5 << 20) ? medium : small;
    };
    auto addSaves = [&sized](const BenchInput &input) {
        const int n = sized(input, 10, 5, 2);
        add(QStringLiteral("Save/editor/") + input.key, n, saveEditor, input);
        add(QStringLiteral("Save/write/") + input.key, n, saveWrite, input, false);
        add(QStringLiteral("Save/write+fsync/") + input.key, n, saveWrite, input, true);
    };
    auto addReplaces = [&sized](const BenchInput &input, bool button) {
        const int n = sized(input, 3, 3, 1);
        add(QStringLiteral("Replace/onepass/") + input.key, n, replaceFunction, input,
            std::function(replaceOnePass));
#ifdef TARVIK_HAVE_REPLACETEXT
        add(QStringLiteral("Replace/ReplaceText/") + input.key, n, replaceFunction, input,
            std::function<QString(const QString &, const QString &, const QString &)>(
                static_cast<QString (*)(const QString &, const QString &, const QString &)>(
                    ReplaceText)));
#endif
        if (button)
            add(QStringLiteral("Replace/button/") + input.key, n, replaceButton, input);
    };
    const QString largeKey = QStringLiteral("lines-100M");
    for (const BenchInput &input : BenchInputs::load()) {
        if (input.key == largeKey)
            continue;
        addSaves(input);
        if (input.key == QLatin1String("lines-10M"))
            addReplaces(input, true);
    }
    const BenchInput large = BenchInputs::find(largeKey);
    if (large.path.isEmpty())
        return;
    addSaves(large);
    for (auto [where, name] : {std::pair{Where::End, "end"}, std::pair{Where::Middle, "middle"}}) {
        add(QStringLiteral("Typing/editor/") + QLatin1String(name), 20, typeEditor, large, where,
            1);
        add(QStringLiteral("Typing/plain/") + QLatin1String(name), 20, typePlain, large, where, 1);
    }
    add(QStringLiteral("Typing/editor/1000"), 2, typeEditor, large, Where::End, 1000);
    add(QStringLiteral("Typing/plain/1000"), 2, typePlain, large, Where::End, 1000);
    add(QStringLiteral("Text/copy/") + large.key, 3, textCopy, large);
    for (auto [word, name] : {std::pair{NearEnd, "near-end"}, std::pair{Absent, "absent"}}) {
        const QString suffix = QLatin1String(name);
        add(QStringLiteral("Find/editor/") + suffix, 3, findEditor, large, Button::Find, word);
        add(QStringLiteral("FindNext/editor/") + suffix, 3, findEditor, large, Button::FindNext,
            word);
        add(QStringLiteral("Find/u16find/") + suffix, 5, findU16, large, word);
        add(QStringLiteral("Find/memmem/") + suffix, 5, findMemmem, large, word);
#ifdef TARVIK_HAVE_TEXTSEARCH
        add(QStringLiteral("Find/TextSearch/") + suffix, 3, findTextSearch, large, word);
#endif
    }
    addReplaces(large, true);
}

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    g_outDir = std::make_unique<QTemporaryDir>();
    benchmark::Initialize(&argc, argv);
    registerAll();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_plain.reset();
    g_editor.reset();
    return 0;
}
