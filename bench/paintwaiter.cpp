// SPDX-License-Identifier: GPL-3.0-or-later
#include "paintwaiter.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QPaintEvent>
#include <QWidget>

// The widget becomes the QObject parent and deletes the waiter with itself, so m_widget doesn't
// dangle.
PaintWaiter::PaintWaiter(QWidget *widget) : QObject(widget), m_widget(widget)
{
    watch(widget);
}

void PaintWaiter::watch(QObject *object)
{
    if (!object->isWidgetType())
        return;
    object->installEventFilter(this);
    for (QObject *child : object->children())
        watch(child);
}

bool PaintWaiter::eventFilter(QObject *, QEvent *event)
{
    if (event->type() == QEvent::Paint) {
        ++m_count;
        // Rectangles of 100x20 and 50x10 add 2500. A pixel painted by both a parent and its child
        // counts twice, as each gets its own event.
        for (const QRect &rect : static_cast<QPaintEvent *>(event)->region())
            m_area += qint64(rect.width()) * rect.height();
    } else if (event->type() == QEvent::ChildAdded)
        watch(static_cast<QChildEvent *>(event)->child());
    // Passing the event on lets the widget still paint.
    return false;
}

bool PaintWaiter::waitAfter(int seen, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (m_count <= seen) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

bool PaintWaiter::repaintNow(int timeoutMs)
{
    const int seen = m_count;
    m_widget->repaint();
    // repaint() normally delivers the paint before it returns; the wait covers a paint that comes
    // later.
    return m_count > seen || waitAfter(seen, timeoutMs);
}
