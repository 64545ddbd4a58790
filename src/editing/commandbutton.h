// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPushButton>

// A push button of the Find and Replace windows. Its access key (Alt and the underlined letter)
// runs the command at once: a stock button waits out an animated press of a tenth of a second
// before it clicks, a delay the user feels at every Find Next. The press still shows briefly
// afterwards.
class CommandButton : public QPushButton {
    Q_OBJECT
public:
    // A button named `name` for tests and `accessible` for screen readers, not auto-default:
    // which button Enter presses is the window's to say (CommandKeys).
    CommandButton(const QString &caption, const char *name, const QString &accessible,
                  QWidget *parent);

protected:
    bool event(QEvent *event) override;
    void timerEvent(QTimerEvent *event) override;

private:
    int m_releaseTimer = 0;
};
