// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/straykeyguard.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>
#include <QWindow>

// Filters the application's events and drops key presses meant for a question until it has been in
// front and quiet long enough. Each event for the question first lets noteWhetherInFront() start
// the clock, then a key press is tested with takesKeys(). The clock is first started once:
// m_inFront is never cleared, so losing the front later does not begin a new wait.
StrayKeyGuard::StrayKeyGuard(QWidget *question) : QObject(question), m_question(question)
{
    setObjectName(QStringLiteral("StrayKeyGuard"));
    // Keys go to whichever of its widgets has the focus, and the window's state changes reach
    // its native window: the whole application is watched while the question is up.
    qApp->installEventFilter(this);
}

bool StrayKeyGuard::takesKeys() const
{
    return m_inFront && m_quiet.isValid() && m_quiet.elapsed() >= QuietMs;
}

bool StrayKeyGuard::belongsToQuestion(QObject *object) const
{
    if (!m_question)
        return false;
    if (auto *widget = qobject_cast<QWidget *>(object))
        return widget->window() == m_question;
    return object == m_question->windowHandle();
}

void StrayKeyGuard::noteWhetherInFront()
{
    if (m_inFront || !m_question || !m_question->isVisible())
        return;
    const QWindow *window = m_question->windowHandle();
    if (window && window->isExposed() && QApplication::activeWindow() == m_question) {
        m_inFront = true;
        m_quiet.start();
    }
}

bool StrayKeyGuard::eventFilter(QObject *watched, QEvent *event)
{
    if (!belongsToQuestion(watched))
        return false;
    noteWhetherInFront();
    if (event->type() != QEvent::KeyPress || takesKeys())
        return false;
    const auto *key = static_cast<const QKeyEvent *>(event);
    if (key->modifiers() & (Qt::AltModifier | Qt::ControlModifier | Qt::MetaModifier))
        return false;
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
        return false;
    // A key dropped 500 ms after the question came in front moves the end of the wait from 600 to
    // 1100 ms. Before that there is no wait to restart.
    ++m_dropped;
    if (m_inFront)
        m_quiet.start();
    return true;
}
