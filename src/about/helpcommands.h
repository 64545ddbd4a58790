// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPointer>
#include <QStringList>

class DesktopShell;
class QWidget;
class SysInfoLauncher;
class frmAbout;

// The Help menu's links, handed to the desktop shell, and the About box, which belongs to the
// owner window and opens System Info through its launcher. Without a shell the links do
// nothing.
class HelpCommands {
public:
    HelpCommands(DesktopShell *shell, SysInfoLauncher &sysInfo, QWidget *owner);

    // Captions of the three items under "The &Tarvik Network", in menu order.
    static QStringList networkCaptions();

    // Help menu index 1 (e-mail) or 2 (home page); other indexes do nothing.
    void openLink(int helpIndex);
    // Network submenu index 0 to 2; other indexes do nothing.
    void openNetworkLink(int tarvikIndex);
    // Loads the About box, or brings up the one already loaded.
    void showAbout();
    void unloadAbout();
    frmAbout *aboutBox() const;

private:
    void open(const QUrl &url);

    DesktopShell *m_shell;
    SysInfoLauncher &m_sysInfo;
    QWidget *m_owner;
    QPointer<frmAbout> m_about;
};
