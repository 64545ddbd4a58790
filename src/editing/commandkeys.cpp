// SPDX-License-Identifier: GPL-3.0-or-later
#include "editing/commandkeys.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>

namespace {

bool isEnter(const QKeyEvent &key)
{
    if (key.key() != Qt::Key_Return && key.key() != Qt::Key_Enter)
        return false;
    return key.modifiers() == Qt::NoModifier ||
           (key.key() == Qt::Key_Enter && key.modifiers() == Qt::KeypadModifier);
}

// Alt with a character and without Ctrl (Ctrl+Alt is AltGr on some keyboards): an access key.
bool isAccessKey(const QKeyEvent &key)
{
    const Qt::KeyboardModifiers modifiers = key.modifiers();
    return (modifiers & Qt::AltModifier) && !(modifiers & Qt::ControlModifier) &&
           !key.text().isEmpty() && key.text().front().isPrint();
}

} // namespace

CommandKeys::CommandKeys(QWidget *window, const QList<QPushButton *> &commands, QPushButton *cancel)
    : QObject(window), m_window(window), m_commands(commands), m_cancel(cancel)
{
    window->installEventFilter(this);
    for (QLineEdit *box : window->findChildren<QLineEdit *>())
        box->installEventFilter(this);
    for (QPushButton *command : m_commands)
        command->installEventFilter(this);
    markDefault();
}

QPushButton *CommandKeys::defaultCommand() const
{
    for (QPushButton *command : m_commands) {
        if (command->isEnabled())
            return command;
    }
    return nullptr;
}

void CommandKeys::markDefault()
{
    QPushButton *chosen = defaultCommand();
    for (QPushButton *command : m_commands)
        command->setDefault(command == chosen);
}

bool CommandKeys::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::EnabledChange) {
        markDefault();
        return false;
    }
    if (event->type() != QEvent::KeyPress)
        return false;
    const auto &key = *static_cast<QKeyEvent *>(event);
    // An access key reaches a text box only when no enabled button took it.
    if (qobject_cast<QLineEdit *>(watched))
        return isAccessKey(key);
    if (watched != m_window)
        return false;
    // What the focused widget left: a text box's Enter and Esc, a button's Enter.
    QPushButton *pressed = nullptr;
    if (isEnter(key)) {
        auto *focused = qobject_cast<QPushButton *>(m_window->focusWidget());
        pressed =
            focused && focused->isEnabled() && (focused == m_cancel || m_commands.contains(focused))
                ? focused
                : defaultCommand();
    } else if (key.matches(QKeySequence::Cancel)) {
        pressed = m_cancel;
    } else {
        return false;
    }
    if (pressed && pressed->isEnabled())
        pressed->click();
    return true;
}
