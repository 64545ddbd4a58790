// SPDX-License-Identifier: GPL-3.0-or-later
#include "longwork/longtask.h"

#include "tasks/windowthread.h"
#include "textarea/textarea.h"

#include <QCoreApplication>
#include <QTimer>
#include <QWidget>

// Keeps the window's thread in a nested event loop while work runs elsewhere. setProgress() may
// come before the label exists: it stores the numbers, and waitUntil() gives them to the label it
// makes later. The destructor drops held input in its body, while m_gate is still alive.
LongTask::LongTask(TextArea &area, OpenProgress::Task task)
    : m_area(area), m_task(task), m_window(area.widget()->window()),
      m_wasShown(m_window->isVisible()), m_gate(area, m_window)
{
    m_clock.start();
}

LongTask::~LongTask()
{
    // The program is ending: nothing held is handed on.
    if (ending())
        m_gate.drop();
    delete m_progress.data();
}

void LongTask::wake()
{
    WindowThread::wake();
}

bool LongTask::ending() const
{
    // A window hidden from the start never counts as ending.
    return m_wasShown && (!m_window || !m_window->isVisible());
}

void LongTask::setProgress(qint64 done, qint64 total)
{
    m_done = done;
    m_total = total;
    if (m_progress)
        m_progress->setDone(done, total);
}

void LongTask::waitUntil(const std::function<bool()> &done)
{
    QTimer tick; // wakes the loop to show the progress
    // Without a tick, WaitForMoreEvents could sleep on past ProgressDelayMs when nothing else
    // happens.
    tick.start(100);
    while (!done()) {
        if (!m_progress && !ending() && m_clock.elapsed() >= ProgressDelayMs) {
            m_progress = new OpenProgress(m_area.widget(), m_task);
            m_progress->setDone(m_done, m_total);
            m_progress->show();
        }
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
}
