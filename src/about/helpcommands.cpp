// SPDX-License-Identifier: GPL-3.0-or-later
#include "about/helpcommands.h"

#include "about/frmabout.h"
#include "about/helplinks.h"
#include "platform/desktopshell.h"
#include "sysinfo/sysinfolauncher.h"

#include <QUrl>

HelpCommands::HelpCommands(DesktopShell *shell, SysInfoLauncher &sysInfo, QWidget *owner)
    : m_shell(shell), m_sysInfo(sysInfo), m_owner(owner)
{}

QStringList HelpCommands::networkCaptions()
{
    QStringList captions;
    for (const auto &site : HelpLinks::networkSites())
        captions << site.caption;
    return captions;
}

void HelpCommands::openLink(int helpIndex)
{
    open(HelpLinks::helpItemLink(helpIndex));
}

void HelpCommands::openNetworkLink(int tarvikIndex)
{
    open(HelpLinks::networkLink(tarvikIndex));
}

void HelpCommands::open(const QUrl &url)
{
    if (url.isEmpty() || !m_shell)
        return;
    m_shell->openUrl(url);
}

void HelpCommands::showAbout()
{
    if (!m_about) {
        m_about = new frmAbout(m_owner);
        QObject::connect(m_about, &frmAbout::sysInfoRequested, m_owner,
                         [this] { m_sysInfo.show(); });
        // A closed box is only deleted later; forget it at once so that the next Help > About
        // loads a fresh one instead of showing the one on its way out.
        QObject::connect(m_about, &QDialog::finished, m_owner, [this] { m_about.clear(); });
    }
    m_about->show();
    m_about->raise();
    m_about->activateWindow();
}

void HelpCommands::unloadAbout()
{
    if (m_about)
        m_about->close();
    m_about.clear();
}

frmAbout *HelpCommands::aboutBox() const
{
    return m_about;
}
