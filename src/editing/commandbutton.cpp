// SPDX-License-Identifier: GPL-3.0-or-later
#include "editing/commandbutton.h"

#include <QPointer>
#include <QShortcutEvent>

namespace {

// As long as the stock button shows its animated press.
constexpr int PressShownMs = 100;

} // namespace

CommandButton::CommandButton(const QString &caption, const char *name, const QString &accessible,
                             QWidget *parent)
    : QPushButton(caption, parent)
{
    setObjectName(QString::fromLatin1(name));
    setAccessibleName(accessible);
    setAutoDefault(false);
    setDefault(false);
}

bool CommandButton::event(QEvent *event)
{
    // A button only receives the shortcut events of the access key it grabbed itself. An
    // ambiguous one (two buttons with the same letter) keeps the stock behaviour: focus moves
    // between them and nothing is clicked.
    if (event->type() != QEvent::Shortcut || static_cast<QShortcutEvent *>(event)->isAmbiguous())
        return QPushButton::event(event);
    if (!isEnabled())
        return true;
    // The command may close the window and delete the button.
    const QPointer<CommandButton> alive(this);
    click();
    if (alive && isVisible()) {
        setDown(true);
        if (m_releaseTimer)
            killTimer(m_releaseTimer);
        m_releaseTimer = startTimer(PressShownMs);
    }
    return true;
}

void CommandButton::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_releaseTimer) {
        QPushButton::timerEvent(event);
        return;
    }
    killTimer(m_releaseTimer);
    m_releaseTimer = 0;
    setDown(false);
}
