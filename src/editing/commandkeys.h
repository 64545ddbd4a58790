// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QObject>

class QPushButton;
class QWidget;

// The keys of a window of command buttons (Find, Replace), as in any dialog: Enter presses the
// button that has the focus, else the first enabled command, which is drawn as the default;
// Esc presses Cancel. Alt with a character is only ever an access key: one that no enabled
// button answers (a disabled button's, or no button's) does nothing, where a text box would
// type the character.
class CommandKeys : public QObject {
    Q_OBJECT
public:
    // commands in the order in which Enter looks for the first enabled one; all children of
    // window, which owns this.
    CommandKeys(QWidget *window, const QList<QPushButton *> &commands, QPushButton *cancel);

    // The button Enter presses while no button has the focus; null when every one is disabled.
    QPushButton *defaultCommand() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void markDefault();

    QWidget *m_window;
    QList<QPushButton *> m_commands;
    QPushButton *m_cancel;
};
