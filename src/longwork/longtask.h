// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "longwork/inputgate.h"
#include "longwork/openprogress.h"
#include "tasks/backgroundtask.h"

#include <QElapsedTimer>
#include <QPointer>

#include <chrono>
#include <functional>
#include <memory>
#include <stop_token>

class TextArea;
class QWidget;

// Work on a thread of its own that the window's thread waits for with the window alive: it
// paints and scrolls, its close box and a logout still end the program, and the input that
// needs the document waits in an InputGate, handed on in order once the task is over. From half
// a second on, how far the work is shows in a corner of the text. Once the window has gone (the
// program is ending), the work is asked to stop, and what was held is dropped.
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
    // How far the work is, for the progress shown.
    void setProgress(qint64 done, qint64 total);
    // The window was closed meanwhile: the program is ending.
    bool ending() const;

    // Waits for `work`: `turn` is called first, after every wake and at least every tenth of a
    // second. Gives what the work gave, or rethrows here what it ended with; what `turn`
    // throws is rethrown once the work, asked to stop, is over.
    template <typename Result>
    Result wait(BackgroundTask<Result> &work, const std::function<void()> &turn = {})
    {
        try {
            waitUntil([&] {
                if (turn)
                    turn();
                if (ending())
                    work.requestStop();
                return work.isDone();
            });
        } catch (...) {
            work.requestStop();
            work.wait();
            throw;
        }
        return work.take();
    }

    // Runs `work` on a thread of its own and waits for it: for `quiet` with the window standing
    // still (most are over before anybody could tell), then in a LongTask of `kind`, which
    // *current names meanwhile and *held, when given, keeps past the return, so that the input
    // held meanwhile follows whatever the caller makes of the outcome. `turn` as for wait().
    template <typename Result>
    static Result run(TextArea &area, OpenProgress::Task kind, std::chrono::milliseconds quiet,
                      typename BackgroundTask<Result>::Work work,
                      const std::function<void(LongTask &)> &turn = {},
                      LongTask **current = nullptr, std::unique_ptr<LongTask> *held = nullptr)
    {
        BackgroundTask<Result> background(std::move(work), [] { wake(); });
        if (background.waitFor(quiet))
            return background.take();
        auto task = std::make_unique<LongTask>(area, kind);
        LongTask *const shown = task.get();
        const Naming naming(current, shown);
        // Also when the work failed: the input held follows what the caller makes of that.
        const Handover handover(task, held);
        return task->wait(background, [&turn, shown] {
            if (turn)
                turn(*shown);
        });
    }

    static constexpr int ProgressDelayMs = 500;

private:
    // Points a slot at the task for as long as it is waited for.
    struct Naming {
        Naming(LongTask **slot, LongTask *task) : m_slot(slot)
        {
            if (m_slot)
                *m_slot = task;
        }
        ~Naming()
        {
            if (m_slot)
                *m_slot = nullptr;
        }
        Naming(const Naming &) = delete;
        Naming &operator=(const Naming &) = delete;
        LongTask **m_slot;
    };
    // Hands the task to `held`, when given, as the wait for it is left.
    struct Handover {
        Handover(std::unique_ptr<LongTask> &task, std::unique_ptr<LongTask> *held)
            : m_task(task), m_held(held)
        {}
        ~Handover()
        {
            if (m_held)
                *m_held = std::move(m_task);
        }
        Handover(const Handover &) = delete;
        Handover &operator=(const Handover &) = delete;
        std::unique_ptr<LongTask> &m_task;
        std::unique_ptr<LongTask> *m_held;
    };

    // Runs the event loop until `done` gives true.
    void waitUntil(const std::function<bool()> &done);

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
