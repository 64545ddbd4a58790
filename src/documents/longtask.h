#pragma once

#include "documents/inputgate.h"
#include "documents/openprogress.h"

#include <QElapsedTimer>
#include <QPointer>

#include <functional>

class TextArea;
class QWidget;

// Work on another thread that the GUI thread waits for with the window alive: it paints and
// scrolls, its close box and a logout still end the program, and the input that needs the
// document waits in an InputGate, handed on in order once the task is over. From half a second
// on, how far the work is shows in a corner of the text.
class LongTask {
public:
    LongTask(TextArea &area, OpenProgress::Task task);
    ~LongTask();
    LongTask(const LongTask &) = delete;
    LongTask &operator=(const LongTask &) = delete;

    OpenProgress::Task task() const { return m_task; }
    InputGate &gate() { return m_gate; }

    // From any thread: the waiting loop looks again at once.
    static void wake();
    // Runs the event loop until `turn` gives true; it is called first, after every wake and at
    // least every tenth of a second.
    void waitUntil(const std::function<bool()> &turn);
    // How far the work is, for the progress shown.
    void setProgress(qint64 done, qint64 total);
    // The window was closed meanwhile: the program is ending.
    bool ending() const;

    static constexpr int ProgressDelayMs = 500;

private:
    TextArea &m_area;
    OpenProgress::Task m_task;
    QPointer<QWidget> m_window;
    bool m_wasShown;
    InputGate m_gate;
    QPointer<OpenProgress> m_progress;
    QElapsedTimer m_clock;
    qint64 m_done = 0;
    qint64 m_total = 0;
};
