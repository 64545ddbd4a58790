// SPDX-License-Identifier: GPL-3.0-or-later
// What a user waits for in the running editor, on the offscreen platform, each figure beside a
// baseline from the same run: Save As (SaveTextFile) against write(); typing, moving (Ctrl+End,
// Page Down, the scroll thumb) and resizing the window with the 100 MB document open against a
// bare QPlainTextEdit holding the same text; a key in a 10 MB line and in a line that is one
// cluster of 100,000 marks against a key in the 100 MB document's ordinary lines; Find and Find
// Next against std::u16string_view::find and memmem; ReplaceText, the Replace button and its Undo
// against one left-to-right replace-all pass. Every editor figure runs until the text area has
// painted. The editor is driven only through its text area and the widget that shows the text, so
// the figures hold whatever view draws it.

#include "benchinputs.h"
#include "benchrunner.h"
#include "benchservices.h"
#include "documentdriver.h"
#include "engine/text.h"
#include "paintwaiter.h"
#include "shell/frmeditor.h"
#include "textarea/textarea.h"

#if __has_include("editing/replacetext.h")
#include "editing/replacetext.h"
#include "support/replacereference.h"
#define TARVIK_HAVE_REPLACETEXT 1
#endif
#if __has_include("editing/textsearch.h")
#include "editing/textsearch.h"
#define TARVIK_HAVE_TEXTSEARCH 1
#endif

#include <QAbstractScrollArea>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>

#include <benchmark/benchmark.h>

#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Besides being searched for, this word is what findEditor selects to open the Find window. It
// therefore has to occur in each document that benchmark is registered for, as its index goes
// straight into setSelStart.
const QString NearEnd = QString::fromUtf16(BenchInputs::NearEndWord);
const QString Absent = QString::fromUtf16(BenchInputs::AbsentWord);
const QString Frequent = QString::fromUtf16(BenchInputs::FrequentWord);

// SetIterationTime takes seconds, while the results are shown in milliseconds: 2,500,000 ns become
// 0.0025 here and are reported as 2.5 ms.
double secondsOf(const QElapsedTimer &clock)
{
    return double(clock.nsecsElapsed()) / 1e9;
}

// Lets queued work run, then paints the text area: the moment the user sees the result.
bool showResult(PaintWaiter &painted)
{
    // Queued work goes first because a key or click may leave part of its effect in posted events.
    // A repaint before them would stop the clock on the old picture.
    QCoreApplication::processEvents();
    return painted.repaintNow();
}

// The main window with one document loaded; reloaded only when a benchmark wants another one.
class EditorSession {
public:
    EditorSession() : editor(services.services()), driver(editor, services)
    {
        // The window is shown and painted once here, so that the cost of its first appearance does
        // not land in whichever benchmark happens to run first.
        editor.show();
        painted = new PaintWaiter(driver.view());
        showResult(*painted);
    }

    // Returns true at once when the document is already there, in whatever state earlier
    // benchmarks left it. On failure the error is already recorded in state, so a caller has
    // nothing to do but return.
    bool load(const BenchInput &input, benchmark::State &state)
    {
        if (m_key == input.key)
            return true;
        // The key is dropped before the open, not after. If the open fails, the session claims no
        // document, and the next load tries again instead of taking the leftovers for the old one.
        m_key.clear();
        if (!driver.open(input.path)) {
            state.SkipWithError(("open failed: " + driver.lastError()).toStdString().c_str());
            return false;
        }
        // The cached copy goes with the document it was made from. This also frees its memory
        // before a baseline asks for another large string.
        m_text.clear();
        m_textKey.clear();
        // The first paint of the new document is finished here, outside any clock.
        showResult(*painted);
        m_key = input.key;
        return true;
    }
    // Makes the next load open the file again even when the same input is asked for. It is called
    // where a benchmark has replaced the text and the next one must not start from the result.
    void forget() { m_key.clear(); }
    // The text as loaded, as one string for the baselines: made when first asked for, so that a
    // document too large for one string is never copied.
    const QString &text()
    {
        // Two keys decide whether the copy is still good. After a load m_textKey is empty and
        // m_key is not, so the first call copies the content. Later calls return the same string
        // until the next load or forget. The reference handed out is good for just as long.
        if (m_textKey != m_key) {
            m_text = editor.txtEdit().content().toString();
            m_textKey = m_key;
        }
        return m_text;
    }

    // The order of these three members matters: driver is constructed from editor and services,
    // and editor from services. Members are built in declaration order and destroyed in reverse,
    // so each outlives what refers to it.
    BenchServices services;
    frmEditor editor;
    DocumentDriver driver;
    PaintWaiter *painted = nullptr;

private:
    // The key of the input the editor holds, or empty when its content matches no input, as after
    // a failed open or a forget.
    QString m_key;
    QString m_text;
    // The value of m_key at the time m_text was copied. The copy is used only while the two are
    // equal.
    QString m_textKey;
};

// The Qt widget alone with the same text, for the typing baseline.
class PlainSession {
public:
    PlainSession()
    {
        edit.resize(640, 400);
        edit.show();
        painted = new PaintWaiter(&edit);
        showResult(*painted);
    }

    // The text comes from the caller, and the key alone decides whether it is used. Setting a 100
    // MB text is slow, so the widget keeps its document from one benchmark to the next.
    void load(const BenchInput &input, const QString &text)
    {
        if (m_key == input.key)
            return;
        // setPlainText also clears the undo history, so a new document starts without the old
        // one's edits.
        edit.setPlainText(text);
        showResult(*painted);
        m_key = input.key;
    }

    QPlainTextEdit edit;
    PaintWaiter *painted = nullptr;

private:
    QString m_key;
};

// Both sessions are made when a benchmark first needs them, so a filtered run pays for no window
// it does not use. They hold widgets, which must be gone before the QApplication is, so main
// resets them by hand.
std::unique_ptr<EditorSession> g_editor;
std::unique_ptr<PlainSession> g_plain;
// main does not reset this one. Its destructor runs after main has returned and removes the
// directory together with the files saved in it.
std::unique_ptr<QTemporaryDir> g_outDir;

// The one way to a session with a given document. The reference is valid even when ok comes back
// false, but then the wanted document is not loaded and the callers return without measuring.
EditorSession &editorWith(const BenchInput &input, benchmark::State &state, bool *ok)
{
    if (!g_editor)
        g_editor = std::make_unique<EditorSession>();
    *ok = g_editor->load(input, state);
    return *g_editor;
}

// A file that cannot be opened gives an empty array, the same result as an empty file.
QByteArray fileBytes(const BenchInput &input)
{
    QFile file(input.path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Needs g_outDir, which main creates before the first benchmark runs.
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
    // The input's key is part of the name, so each document overwrites its own earlier save and no
    // other one's.
    const QString target = outPath(QStringLiteral("saved-") + input.key + QStringLiteral(".txt"));
    // The file exists already, so that every save asks the same overwrite question.
    QFile(target).open(QIODevice::WriteOnly);
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        if (!session.driver.saveAs(target)) {
            // A benchmark loop has to be left straight after SkipWithError. The report then
            // carries the message in place of a figure.
            state.SkipWithError(session.driver.lastError().toStdString().c_str());
            break;
        }
        state.SetIterationTime(secondsOf(clock));
    }
    // The size is that of the input file, so the editor's rate and the write() baseline's rate are
    // for the same number of bytes.
    state.SetBytesProcessed(state.iterations() * input.size);
}

// The baseline for saveEditor: the bytes are read beforehand, and the clock covers open, write and
// close. With sync it also covers the wait for the disk, which is reported as a separate figure.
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
        // write() may take fewer bytes than it was offered, so the loop goes on from where it
        // stopped: of 10 bytes, a first call that takes 6 is followed by one at offset 6 for the
        // remaining 4. A result of zero or less ends the loop and leaves done short of the size.
        while (fd >= 0 && done < bytes.size()) {
            const ssize_t put = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
            if (put <= 0)
                break;
            done += put;
        }
        if (sync && fd >= 0)
            ::fdatasync(fd);
        // The order of the tests matters. A descriptor that was opened is closed here even when
        // the write fell short, because close() comes before the comparison of lengths. If that
        // comparison came first, a failed write would leave the file open.
        if (fd < 0 || ::close(fd) != 0 || done != bytes.size()) {
            state.SkipWithError("write failed");
            break;
        }
        state.SetIterationTime(secondsOf(clock));
    }
    state.SetBytesProcessed(state.iterations() * input.size);
}

// --- Typing and moving -----------------------------------------------------------------------

enum class Where { Start, Middle, End };

// Where the keys go, how long the text is and how the caret is put somewhere: the editor through
// its text area, the bare widget through its own cursor.
struct Target {
    // The widget the key events are sent to. It is given explicitly because the editor's text area
    // and the widget that shows its text are reached separately.
    QWidget *keys = nullptr;
    // May be null for a view without a vertical scroll bar. Only moveIn uses it, and it checks
    // first.
    QScrollBar *scrollBar = nullptr;
    PaintWaiter *painted = nullptr;
    // A function and not a number, because typing makes the text longer between iterations and
    // Where::End has to follow it.
    std::function<qsizetype()> length;
    std::function<void(qsizetype)> placeCaret;
};

Target editorTarget(EditorSession &session)
{
    TextArea &area = session.driver.textArea();
    // Both functions hold the text area by reference, so the Target must not outlive the session
    // it was made from.
    return Target{session.driver.view(), session.driver.verticalScrollBar(), session.painted,
                  [&area] { return area.length(); },
                  [&area](qsizetype position) { area.setSelStart(position); }};
}

Target plainTarget(PlainSession &plain)
{
    QPlainTextEdit *edit = &plain.edit;
    // QTextDocument counts the closing paragraph separator as a character. For "abc"
    // characterCount() is 4, and the last place the caret can stand is 3, hence the subtraction.
    return Target{edit, edit->verticalScrollBar(), plain.painted,
                  [edit] { return qsizetype(edit->document()->characterCount() - 1); },
                  [edit](qsizetype position) {
                      // textCursor() returns a copy. Moving it changes nothing on screen until it
                      // is handed back with setTextCursor.
                      QTextCursor cursor = edit->textCursor();
                      cursor.setPosition(int(position));
                      edit->setTextCursor(cursor);
                  }};
}

// Turns a place into a position in the text as it is now. With a length of 101, Start gives 0,
// Middle 50 and End 101.
qsizetype positionOf(const Target &target, Where where)
{
    const qsizetype length = target.length();
    return where == Where::End ? length : where == Where::Middle ? length / 2 : 0;
}

// Puts the caret there and lets the scrolling paint settle, outside the clock.
void placeCaret(const Target &target, Where where)
{
    target.placeCaret(positionOf(target, where));
    showResult(*target.painted);
}

// Shared by the editor and the bare widget, so both are timed over the same steps. The caret is
// put back before each round. The time is for all count keys together, so the 1000-key figure has
// to be divided to compare it with a single key.
void typeInto(benchmark::State &state, const Target &target, Where where, int count)
{
    const QString keys(count, QLatin1Char('x'));
    for (auto _ : state) {
        placeCaret(target, where);
        QElapsedTimer clock;
        clock.start();
        if (count == 1)
            QTest::keyClick(target.keys, 'x');
        else
            QTest::keyClicks(target.keys, keys);
        // Here the result of showResult counts: without a paint the time would cover only the
        // handling of the key, so the benchmark ends with an error instead of reporting it.
        if (!showResult(*target.painted)) {
            state.SkipWithError("no paint after typing");
            break;
        }
        state.SetIterationTime(secondsOf(clock));
    }
}

// A key until the paints it asks for itself are done, without painting the whole view: what a
// key costs on the screen. The share of the view those paints cover is given beside it.
void typeOwnPaint(benchmark::State &state, const Target &target, Where where, QWidget *view)
{
    double share = 0;
    for (auto _ : state) {
        placeCaret(target, where);
        QCoreApplication::processEvents();
        const int seen = target.painted->count();
        target.painted->reset();
        QElapsedTimer clock;
        clock.start();
        QTest::keyClick(target.keys, 'x');
        if (!target.painted->waitAfter(seen)) {
            state.SkipWithError("no paint after typing");
            break;
        }
        state.SetIterationTime(secondsOf(clock));
        share += double(target.painted->paintedArea()) /
                 double(std::max(1, view->width() * view->height()));
    }
    state.counters["view share"] = share / double(std::max<qint64>(1, state.iterations()));
}

// The whole view painted, as every key once had it: the baseline of the above.
void paintWhole(benchmark::State &state, const Target &target, Where where, QWidget *view)
{
    for (auto _ : state) {
        placeCaret(target, where);
        QElapsedTimer clock;
        clock.start();
        if (!target.painted->repaintNow()) {
            state.SkipWithError("no paint");
            break;
        }
        state.SetIterationTime(secondsOf(clock));
    }
    Q_UNUSED(view);
}

void keyPaintEditor(benchmark::State &state, const BenchInput &input, Where where, bool whole)
{
    bool ok = false;
    EditorSession &session = editorWith(input, state, &ok);
    if (!ok)
        return;
    session.editor.txtEdit().setFocus();
    QWidget *view = session.driver.view();
    if (auto *area = qobject_cast<QAbstractScrollArea *>(view))
        view = area->viewport();
    if (whole)
        paintWhole(state, editorTarget(session), where, view);
    else
        typeOwnPaint(state, editorTarget(session), where, view);
}

// The editor must already hold this input, since the widget's text is taken from it. The session's
// string is asked for even when the widget already has the document, so the first call for a
// document pays for the copy, outside the clock.
PlainSession &plainWith(const BenchInput &input, EditorSession &session)
{
    if (!g_plain)
        g_plain = std::make_unique<PlainSession>();
    g_plain->load(input, session.text());
    return *g_plain;
}

void typeEditor(benchmark::State &state, const BenchInput &input, Where where, int count)
{
    bool ok = false;
    EditorSession &session = editorWith(input, state, &ok);
    if (!ok)
        return;
    session.editor.txtEdit().setFocus();
    typeInto(state, editorTarget(session), where, count);
}

// A line of one letter and 100,000 combining marks: one grapheme cluster, as long as a line.
void typeCluster(benchmark::State &state, Where where)
{
    if (!g_editor)
        g_editor = std::make_unique<EditorSession>();
    EditorSession &session = *g_editor;
    // loadText goes past the session and leaves its key alone. Without this, a later load of the
    // input named there would find its key unchanged and measure on the cluster.
    session.forget();
    // This makes 100,001 UTF-16 units in one line. Where::Middle therefore asks for position
    // 50,000, which lies inside the cluster and not between two characters.
    session.editor.txtEdit().loadText(QStringLiteral("a") + QString(100000, QChar(0x0301)));
    showResult(*session.painted);
    session.editor.txtEdit().setFocus();
    typeInto(state, editorTarget(session), where, 1);
    session.forget();
}

// The editor is loaded here too, although only the plain widget is timed, because the baseline's
// text is copied out of the editor.
void typePlain(benchmark::State &state, const BenchInput &input, Where where, int count)
{
    bool ok = false;
    EditorSession &session = editorWith(input, state, &ok);
    if (!ok)
        return;
    PlainSession &plain = plainWith(input, session);
    plain.edit.setFocus();
    typeInto(state, plainTarget(plain), where, count);
    // Drops the history of the typed letters so that it does not pile up over the benchmarks
    // sharing this widget. The letters themselves stay in the text, a handful in 100 MB.
    plain.edit.document()->clearUndoRedoStacks();
}

enum class Move { CtrlEnd, PageDown, ThumbToMiddle };

// From the top of the document, one move, until the next paint.
void moveIn(benchmark::State &state, const Target &target, Move move)
{
    // Only the thumb move depends on a scroll bar. The two key moves run without one.
    if (move == Move::ThumbToMiddle && !target.scrollBar) {
        state.SkipWithError("no scroll bar");
        return;
    }
    for (auto _ : state) {
        placeCaret(target, Where::Start);
        // A thumb move scrolls the view and leaves the caret behind, so putting the caret at the
        // start may not bring the view back. Starting from the top each time keeps the distance
        // equal and makes sure that the move has something to repaint.
        if (target.scrollBar) {
            target.scrollBar->setValue(target.scrollBar->minimum());
            showResult(*target.painted);
        }
        // The count is taken before the move because the paint may already happen while the key is
        // being handled. Taken afterwards, it would include that paint, and the wait would be for
        // a further one.
        const int seen = target.painted->count();
        QElapsedTimer clock;
        clock.start();
        switch (move) {
        case Move::CtrlEnd:
            QTest::keyClick(target.keys, Qt::Key_End, Qt::ControlModifier);
            break;
        case Move::PageDown:
            QTest::keyClick(target.keys, Qt::Key_PageDown);
            break;
        case Move::ThumbToMiddle: {
            QScrollBar *bar = target.scrollBar;
            // Pressing the slider first makes this a drag: Qt emits sliderMoved only while the
            // slider is down, and setValue would not emit it. Releasing it also applies the
            // position on a bar that does not track the thumb, so both kinds of bar end at the new
            // place.
            bar->setSliderDown(true);
            // The middle of the bar's own range, whatever its unit: from 0 to 3000 the thumb goes
            // to 1500.
            bar->setSliderPosition((bar->minimum() + bar->maximum()) / 2);
            bar->setSliderDown(false);
            break;
        }
        }
        // Unlike typeInto, this waits for the paint that the move itself brings about and does not
        // force one, so any delay before the view repaints is part of the figure.
        if (!target.painted->waitAfter(seen)) {
            state.SkipWithError("no paint after moving");
            break;
        }
        state.SetIterationTime(secondsOf(clock));
    }
}

void moveEditor(benchmark::State &state, const BenchInput &input, Move move)
{
    bool ok = false;
    EditorSession &session = editorWith(input, state, &ok);
    if (!ok)
        return;
    session.editor.txtEdit().setFocus();
    moveIn(state, editorTarget(session), move);
}

void movePlain(benchmark::State &state, const BenchInput &input, Move move)
{
    bool ok = false;
    EditorSession &session = editorWith(input, state, &ok);
    if (!ok)
        return;
    PlainSession &plain = plainWith(input, session);
    plain.edit.setFocus();
    moveIn(state, plainTarget(plain), move);
}

// The window made a little wider and back by turns, until the text is painted again.
void resizeIn(benchmark::State &state, QWidget *window, PaintWaiter &painted)
{
    const QSize base = window->size();
    bool wider = true;
    for (auto _ : state) {
        // Anything still to be painted from the round before is finished here. Otherwise a late
        // paint could be counted as the answer to this resize.
        showResult(painted);
        const int seen = painted.count();
        QElapsedTimer clock;
        clock.start();
        // Setting the size a window already has brings no resize and so no paint. Alternating
        // makes each round a real change: from 640 by 400 it would go to 677 by 423, then back.
        window->resize(wider ? base + QSize(37, 23) : base);
        if (!painted.waitAfter(seen)) {
            state.SkipWithError("no paint after resizing");
            break;
        }
        state.SetIterationTime(secondsOf(clock));
        wider = !wider;
    }
    // After an odd number of rounds, or an early break, the window is still the wider one. Later
    // benchmarks have to find it at its old size, or their paints would cover a different area.
    window->resize(base);
    showResult(painted);
}

void resizeEditor(benchmark::State &state, const BenchInput &input)
{
    bool ok = false;
    EditorSession &session = editorWith(input, state, &ok);
    if (ok)
        resizeIn(state, &session.editor, *session.painted);
}

void resizePlain(benchmark::State &state, const BenchInput &input)
{
    bool ok = false;
    EditorSession &session = editorWith(input, state, &ok);
    if (ok)
        resizeIn(state, &plainWith(input, session).edit, *g_plain->painted);
}

// --- Find -------------------------------------------------------------------------------------

enum class Button { Find, FindNext };

// Serves both buttons of the Find window, told apart by button. The window is looked up by its
// object name and stays open, so later calls use the one the first call opened.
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
        txtEdit.setSelStart(txtEdit.content().indexOf(NearEnd));
        txtEdit.setSelLength(int(NearEnd.size()));
        // Item 0 of the tools menu opens the Find window and item 1 the Replace window, as the
        // look-ups after each call show.
        session.editor.mnuToolsItemClick(0);
        window = DocumentDriver::window(QStringLiteral("SearchForm"));
    }
    auto *search = window ? window->findChild<QLineEdit *>(QStringLiteral("txtSearch")) : nullptr;
    auto *click = window ? window->findChild<QPushButton *>(button == Button::Find
                                                                ? QStringLiteral("cmdFind")
                                                                : QStringLiteral("cmdFindNext"))
                         : nullptr;
    // click() on a disabled button does nothing, and the loop would then time an empty call. A
    // disabled button is therefore treated like a missing one.
    if (!search || !click || !click->isEnabled()) {
        state.SkipWithError("no Find window in this build");
        return;
    }
    search->setText(word);
    // The messages shown so far. Only the difference is reported: with 4 before and 7 after, three
    // rounds brought one message each.
    const int messages = session.services.prompter.count;
    for (auto _ : state) {
        // Find Next continues from the caret, so the caret returns to the start before each round.
        // Without that, the second round would begin at the match the first one found and search a
        // different stretch.
        txtEdit.setSelStart(0);
        showResult(*session.painted);
        QElapsedTimer clock;
        clock.start();
        click->click();
        showResult(*session.painted);
        state.SetIterationTime(secondsOf(clock));
    }
    // Judged once, after the last round, and by length alone: a selection as long as the word
    // counts as a hit. For the absent word, 0 is the expected value and not a failure.
    const bool found = txtEdit.selLength() == word.size();
    state.counters["found"] = found ? 1 : 0;
    state.counters["messages"] = session.services.prompter.count - messages;
    state.SetBytesProcessed(state.iterations() * input.size);
}

// Find Next by its access key, as the user presses it: from the key until the match is selected
// and painted, however the button gets round to clicking.
void findByAccessKey(benchmark::State &state, const BenchInput &input, const QString &word)
{
    bool ok = false;
    EditorSession &session = editorWith(input, state, &ok);
    if (!ok)
        return;
    TextArea &txtEdit = session.editor.txtEdit();
    QWidget *window = DocumentDriver::window(QStringLiteral("SearchForm"));
    if (!window) {
        txtEdit.setSelStart(txtEdit.content().indexOf(word));
        txtEdit.setSelLength(int(word.size()));
        session.editor.mnuToolsItemClick(0);
        window = DocumentDriver::window(QStringLiteral("SearchForm"));
    }
    auto *search = window ? window->findChild<QLineEdit *>(QStringLiteral("txtSearch")) : nullptr;
    if (!search) {
        state.SkipWithError("no Find window in this build");
        return;
    }
    search->setText(word);
    // Counts the rounds that ended without a match. The found counter is 1 only when there were
    // none, which is stricter than in findEditor, where the last round decides.
    qint64 missed = 0;
    for (auto _ : state) {
        txtEdit.setSelStart(0);
        // Access keys reach only the active window, and Find Next hands the focus to the text.
        window->activateWindow();
        if (!QTest::qWaitForWindowActive(window)) {
            state.SkipWithError("the Find window did not become active");
            return;
        }
        showResult(*session.painted);
        QElapsedTimer clock;
        clock.start();
        // The key goes to the search field, where the user's focus would be, and reaches the
        // button through Qt's shortcut handling. The button is not addressed directly.
        QTest::keyClick(search, Qt::Key_N, Qt::AltModifier);
        // A button reached through its shortcut may act a little later, from a timer, so events
        // are processed until a selection of the right length appears. The limit of 2000 ms keeps
        // a search that finds nothing from hanging the run. Such a round is still timed, but is
        // counted as missed.
        while (txtEdit.selLength() != word.size() && clock.elapsed() < 2000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 1);
        showResult(*session.painted);
        state.SetIterationTime(secondsOf(clock));
        missed += txtEdit.selLength() != word.size() ? 1 : 0;
    }
    state.counters["found"] = missed == 0 ? 1 : 0;
    state.SetBytesProcessed(state.iterations() * input.size);
}

// The search alone, over the document's own text value: the work a Find Next cannot avoid.
void findText(benchmark::State &state, const BenchInput &input, const QString &word)
{
    bool ok = false;
    EditorSession &session = editorWith(input, state, &ok);
    if (!ok)
        return;
    // Taken once, before the loop, so that only indexOf is timed and not the fetching of the text
    // value.
    const Text text = session.editor.txtEdit().content();
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        // The result is used nowhere else. DoNotOptimize keeps the compiler from dropping the
        // search altogether.
        benchmark::DoNotOptimize(text.indexOf(word, 0));
        state.SetIterationTime(secondsOf(clock));
    }
    state.SetBytesProcessed(state.iterations() * input.size);
}

void findU16(benchmark::State &state, const BenchInput &input, const QString &word)
{
    bool ok = false;
    EditorSession &session = editorWith(input, state, &ok);
    if (!ok)
        return;
    // The view borrows the session's cached string and copies nothing. That string must stay as it
    // is for the whole loop, so nothing in here may load another document.
    const std::u16string_view text(reinterpret_cast<const char16_t *>(session.text().utf16()),
                                   size_t(session.text().size()));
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
    // This baseline needs no editor: it searches the bytes of the file with the word in UTF-8. For
    // plain ASCII text that is half as many bytes as the UTF-16 search in findU16 goes through.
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
        benchmark::DoNotOptimize(TextSearch(session.text(), word, 1));
        state.SetIterationTime(secondsOf(clock));
    }
    state.SetBytesProcessed(state.iterations() * input.size);
}
#endif

// --- Replace ----------------------------------------------------------------------------------

QString replaceOnePass(const QString &text, const QString &from, const QString &to)
{
    QString out;
    // Reserves the length of the source, so a replacement as long as the word it replaces causes
    // no further allocation.
    out.reserve(text.size());
    qsizetype done = 0;
    // The search runs in the source and resumes behind the last match, so inserted text is never
    // searched again. Replacing "ab" by "X" in "abcabc": a match at 0 gives "X" and done 2, the
    // match at 3 adds "cX" and done 5, and the rest adds "c", making "XcXc".
    for (qsizetype at = text.indexOf(from); at >= 0; at = text.indexOf(from, done)) {
        out.append(QStringView(text).mid(done, at - done));
        out.append(to);
        // This step is what ends the loop, so from must not be empty: an empty match would leave
        // done where it is and be found again without end.
        done = at + from.size();
    }
    out.append(QStringView(text).mid(done));
    return out;
}

// The replacing function is a parameter, so the one-pass baseline and ReplaceText run under the
// same clock with the same arguments.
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
        // The result lives until the end of the round, after the time has been recorded, so
        // freeing a large string is not part of the figure.
        const QString result = replace(session.text(), Frequent, upper);
        state.SetIterationTime(secondsOf(clock));
        length = result.size();
    }
    state.counters["result_chars"] = double(length);
    state.SetBytesProcessed(state.iterations() * input.size);
}

#ifdef TARVIK_HAVE_REPLACETEXT
// The version over the text value, as the Replace button calls it, without the widget.
void replaceValue(benchmark::State &state, const BenchInput &input)
{
    bool ok = false;
    EditorSession &session = editorWith(input, state, &ok);
    if (!ok)
        return;
    // Built before the loop, so the conversion from one string into a text value is not timed.
    const Text text(session.text());
    const QString upper = Frequent.toUpper();
    qsizetype length = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        const std::optional<Text> result = ReplaceText(text, Frequent, upper);
        state.SetIterationTime(secondsOf(clock));
        // ReplaceText may return no value. The counter then shows -1, which cannot be mistaken for
        // the length of a real result.
        length = result ? result->size() : -1;
    }
    state.counters["result_chars"] = double(length);
    state.SetBytesProcessed(state.iterations() * input.size);
}
#endif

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
    // Swaps the two fields after each click: the first turns the word into capitals, the second
    // turns the capitals back. With the same direction twice, the second click would have nothing
    // left to replace.
    bool forth = true;
    for (auto _ : state) {
        // Back and forth, so that every click has the same work.
        from->setText(forth ? Frequent : upper);
        to->setText(forth ? upper : Frequent);
        // The clock starts after both fields are filled, so whatever the window does as its text
        // changes is not counted.
        QElapsedTimer clock;
        clock.start();
        click->click();
        showResult(*session.painted);
        state.SetIterationTime(secondsOf(clock));
        forth = !forth;
    }
    // The text was changed, and the undo history holds it: the next benchmark that needs this
    // document loads it afresh.
    session.forget();
    state.SetBytesProcessed(state.iterations() * input.size);
}

// Undo of a Replace click: the click outside the clock, the Undo until the text is painted.
void replaceUndo(benchmark::State &state, const BenchInput &input)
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
    // The fields are filled once and not swapped as in replaceButton, because the Undo in each
    // round brings back the text the next click needs.
    from->setText(Frequent);
    to->setText(Frequent.toUpper());
    TextArea &area = session.driver.textArea();
    for (auto _ : state) {
        click->click();
        // The replaced text is painted before the clock starts. Otherwise the Undo would be
        // charged with work that the click left behind.
        showResult(*session.painted);
        QElapsedTimer clock;
        clock.start();
        area.undo();
        showResult(*session.painted);
        state.SetIterationTime(secondsOf(clock));
        if (!area.content().contentEquals(session.text())) {
            state.SkipWithError("Undo did not bring the text back");
            break;
        }
    }
    // The document is loaded afresh next time, whether the loop ran to its end or broke off with
    // the text in doubt.
    session.forget();
    state.SetBytesProcessed(state.iterations() * input.size);
}

// --- A document too large to hold ------------------------------------------------------------

// Save As after one key typed in the middle (outside the clock), as a user saves an edit.
void saveEdited(benchmark::State &state, const BenchInput &input)
{
    bool ok = false;
    EditorSession &session = editorWith(input, state, &ok);
    if (!ok)
        return;
    const QString target = outPath(QStringLiteral("edited-") + input.key + QStringLiteral(".txt"));
    QFile(target).open(QIODevice::WriteOnly);
    session.editor.txtEdit().setFocus();
    // Made once for the whole loop. Its functions ask the text area each time, so the middle is
    // worked out anew as each round adds a letter.
    const Target keys = editorTarget(session);
    for (auto _ : state) {
        placeCaret(keys, Where::Middle);
        QTest::keyClick(keys.keys, 'x');
        showResult(*session.painted);
        QElapsedTimer clock;
        clock.start();
        if (!session.driver.saveAs(target)) {
            state.SkipWithError(session.driver.lastError().toStdString().c_str());
            break;
        }
        state.SetIterationTime(secondsOf(clock));
    }
    QFile::remove(target); // the disk's room is wanted for the next copy
    state.SetBytesProcessed(state.iterations() * input.size);
}

// The same bytes read from the file and written to another with write(), then fdatasync: what
// any save of the document costs at least.
void copyWrite(benchmark::State &state, const BenchInput &input)
{
    const QByteArray target =
        QFile::encodeName(outPath(QStringLiteral("copied-") + input.key + QStringLiteral(".txt")));
    // A fixed 8 MiB buffer: the document passes through in blocks, so memory use stays the same
    // even for a file larger than memory.
    std::vector<char> buffer(size_t(8) << 20);
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        const int in = ::open(QFile::encodeName(input.path).constData(), O_RDONLY | O_CLOEXEC);
        const int fd = ::open(target.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        qint64 done = 0;
        // read() gives 0 at the end of the file and -1 on an error, and both end the loop. They
        // are told apart afterwards, by comparing done with the expected size.
        for (ssize_t got;
             in >= 0 && fd >= 0 && (got = ::read(in, buffer.data(), buffer.size())) > 0;) {
            for (ssize_t put = 0; put < got;) {
                const ssize_t n = ::write(fd, buffer.data() + put, size_t(got - put));
                if (n <= 0) {
                    // Carries the failure out of the inner loop: the test below it sees the
                    // negative value and stops reading too. The block is then not added to done,
                    // so the final check reports the copy as failed.
                    got = -1;
                    break;
                }
                put += n;
            }
            if (got < 0)
                break;
            done += got;
        }
        if (fd >= 0)
            ::fdatasync(fd);
        if (in >= 0)
            ::close(in);
        // As in saveWrite, close() is tried before the lengths are compared, so the output is
        // closed on each path where it was opened. A close that fails counts as a failed copy.
        if (fd < 0 || ::close(fd) != 0 || done != input.size) {
            state.SkipWithError("copy failed");
            break;
        }
        state.SetIterationTime(secondsOf(clock));
    }
    QFile::remove(QFile::decodeName(target));
    state.SetBytesProcessed(state.iterations() * input.size);
}

// --- Registration -----------------------------------------------------------------------------

template <typename Function, typename... Args>
void add(const QString &name, int iterations, Function function, Args... args)
{
    // With UseManualTime the library reports what the loops pass to SetIterationTime, which is why
    // they can prepare each round inside the loop. The fixed iteration count keeps it from
    // choosing its own, which could repeat a very slow case many times. The arguments are stored
    // as copies, so the inputs passed in may go away before the run.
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
            std::function(ReplaceReference::replaceText));
        add(QStringLiteral("Replace/value/") + input.key, n, replaceValue, input);
#endif
        if (button)
            add(QStringLiteral("Replace/button/") + input.key, n, replaceButton, input);
    };
    const QString largeKey = QStringLiteral("lines-100M");
    for (const BenchInput &input : BenchInputs::load()) {
        // The hostile documents and the gigabyte are measured in processes of their own
        // (bench_open), where a widget that cannot cope costs a figure and not this run.
        if (input.key == largeKey || input.key.startsWith(QLatin1String("hex-")) ||
            input.key.startsWith(QLatin1String("breaks-")) ||
            input.key == QLatin1String("lines-1G") || input.key == QLatin1String("lines-10G"))
            continue;
        addSaves(input);
        if (input.key == QLatin1String("lines-10M"))
            addReplaces(input, true);
        // Keys in one long line, beside keys in ordinary lines (Typing/editor/end).
        if (input.key == QLatin1String("single-10M")) {
            add(QStringLiteral("Typing/editor/single-end"), 20, typeEditor, input, Where::End, 1);
            add(QStringLiteral("Typing/editor/single-middle"), 20, typeEditor, input, Where::Middle,
                1);
            add(QStringLiteral("KeyPaint/editor/single-middle"), 20, keyPaintEditor, input,
                Where::Middle, false);
            add(QStringLiteral("KeyPaint/whole/single-middle"), 20, keyPaintEditor, input,
                Where::Middle, true);
        }
    }
    add(QStringLiteral("Typing/editor/cluster-end"), 20, typeCluster, Where::End);
    add(QStringLiteral("Typing/editor/cluster-middle"), 20, typeCluster, Where::Middle);
    const BenchInput large = BenchInputs::find(largeKey);
    if (large.path.isEmpty())
        return;
    addSaves(large);
    for (auto [where, name] : {std::pair{Where::End, "end"}, std::pair{Where::Middle, "middle"},
                               std::pair{Where::Start, "start"}}) {
        add(QStringLiteral("Typing/editor/") + QLatin1String(name), 20, typeEditor, large, where,
            1);
        add(QStringLiteral("Typing/plain/") + QLatin1String(name), 20, typePlain, large, where, 1);
    }
    // A key's own paints beside a paint of the whole view.
    for (auto [where, name] : {std::pair{Where::End, "end"}, std::pair{Where::Middle, "middle"}}) {
        add(QStringLiteral("KeyPaint/editor/") + QLatin1String(name), 20, keyPaintEditor, large,
            where, false);
        add(QStringLiteral("KeyPaint/whole/") + QLatin1String(name), 20, keyPaintEditor, large,
            where, true);
    }
    add(QStringLiteral("Typing/editor/1000"), 2, typeEditor, large, Where::End, 1000);
    add(QStringLiteral("Typing/plain/1000"), 2, typePlain, large, Where::End, 1000);
    for (auto [move, name] :
         {std::pair{Move::CtrlEnd, "ctrl-end"}, std::pair{Move::PageDown, "page-down"},
          std::pair{Move::ThumbToMiddle, "thumb-middle"}}) {
        add(QStringLiteral("Move/editor/") + QLatin1String(name), 5, moveEditor, large, move);
        add(QStringLiteral("Move/plain/") + QLatin1String(name), 5, movePlain, large, move);
    }
    add(QStringLiteral("Resize/editor"), 6, resizeEditor, large);
    add(QStringLiteral("Resize/plain"), 6, resizePlain, large);
    add(QStringLiteral("Text/copy/") + large.key, 3, textCopy, large);
    for (auto [word, name] : {std::pair{NearEnd, "near-end"}, std::pair{Absent, "absent"}}) {
        const QString suffix = QLatin1String(name);
        add(QStringLiteral("Find/editor/") + suffix, 3, findEditor, large, Button::Find, word);
        add(QStringLiteral("FindNext/editor/") + suffix, 3, findEditor, large, Button::FindNext,
            word);
        add(QStringLiteral("Find/u16find/") + suffix, 5, findU16, large, word);
        add(QStringLiteral("Find/Text/") + suffix, 5, findText, large, word);
        add(QStringLiteral("Find/memmem/") + suffix, 5, findMemmem, large, word);
#ifdef TARVIK_HAVE_TEXTSEARCH
        add(QStringLiteral("Find/TextSearch/") + suffix, 3, findTextSearch, large, word);
#endif
    }
    add(QStringLiteral("FindNext/alt-n/near-end"), 5, findByAccessKey, large, NearEnd);
    addReplaces(large, true);
    add(QStringLiteral("Replace/undo/") + large.key, 1, replaceUndo, large);
    // The same key in a document of one long line, where the view's work is the largest.
    const BenchInput single = BenchInputs::find(QStringLiteral("single-10M"));
    if (!single.path.isEmpty()) {
        add(QStringLiteral("FindNext/alt-n/single-line"), 5, findByAccessKey, single, NearEnd);
        add(QStringLiteral("Find/Text/single-line"), 5, findText, single, NearEnd);
    }

    // The document too large to hold, where the disk had room for it: each figure once.
    const BenchInput huge = BenchInputs::find(QStringLiteral("lines-10G"));
    if (huge.path.isEmpty())
        return;
    const QString at = QLatin1Char('/') + huge.key;
    for (auto [move, name] :
         {std::pair{Move::CtrlEnd, "ctrl-end"}, std::pair{Move::PageDown, "page-down"},
          std::pair{Move::ThumbToMiddle, "thumb-middle"}})
        add(QStringLiteral("Move/editor/") + QLatin1String(name) + at, 5, moveEditor, huge, move);
    add(QStringLiteral("Typing/editor/middle") + at, 10, typeEditor, huge, Where::Middle, 1);
    add(QStringLiteral("FindNext/editor/near-end") + at, 1, findEditor, huge, Button::FindNext,
        NearEnd);
    add(QStringLiteral("Save/editor-edited") + at, 1, saveEdited, huge);
    add(QStringLiteral("Save/copy+fsync") + at, 1, copyWrite, huge);
}

} // namespace

int main(int argc, char *argv[])
{
    // Has to come before the QApplication, whose constructor chooses the platform plugin. It
    // replaces any value already in the environment, so the run opens no window on a desktop.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    g_outDir = std::make_unique<QTemporaryDir>();
    // QApplication has already taken its own options out of argv, and the benchmark library now
    // takes its flags from what is left. Registration follows, and must be complete before the run
    // starts.
    benchmark::Initialize(&argc, argv);
    registerAll();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The sessions are destroyed while app still exists. Left to the end of the program, their
    // widgets would be destroyed after the QApplication, which Qt does not allow.
    g_plain.reset();
    g_editor.reset();
    return 0;
}
