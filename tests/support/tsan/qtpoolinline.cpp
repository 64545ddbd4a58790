// SPDX-License-Identifier: GPL-3.0-or-later
// Linked into the tests of the race detector's build only. Qt's widgets paint on threads of
// Qt's own (QtGui fills and converts large images on a QThreadPool, handing the parts over with
// locks inside Qt, which is not built with the detector): every such hand-over would be
// reported as a race that is none, and no suppression can name those frames, which Qt does not
// export. So in these tests Qt's pool runs what it is given at once, on the thread that gives it;
// the program's own threads (TaskThread, TaskPool) are untouched, and nothing of the program
// uses QThreadPool.
#include <QRunnable>
#include <QThreadPool>

#include <functional>

void QThreadPool::start(std::function<void()> functionToRun, int priority)
{
    Q_UNUSED(priority);
    functionToRun();
}

void QThreadPool::start(QRunnable *runnable, int priority)
{
    Q_UNUSED(priority);
    if (!runnable)
        return;
    const bool autoDelete = runnable->autoDelete();
    runnable->run();
    if (autoDelete)
        delete runnable;
}

bool QThreadPool::tryStart(std::function<void()> functionToRun)
{
    functionToRun();
    return true;
}

bool QThreadPool::tryStart(QRunnable *runnable)
{
    start(runnable);
    return true;
}
