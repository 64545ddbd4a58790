// SPDX-License-Identifier: GPL-3.0-or-later
#include "sysinfo/sysinfolauncher.h"

#include "sysinfo/frmsys.h"

SysInfoLauncher::SysInfoLauncher(const Services &services, QWidget *owner)
    : m_services(services), m_owner(owner)
{}

void SysInfoLauncher::show()
{
    if (frmSys *loaded = window()) {
        // A minimised window counts as loaded and visible; it must come back as it was before.
        loaded->setWindowState(loaded->windowState() & ~Qt::WindowMinimized);
        loaded->show();
        loaded->raise();
        loaded->activateWindow();
        return;
    }
    m_window = new frmSys(m_services, m_owner);
    m_window->load();
    m_window->show();
}

frmSys *SysInfoLauncher::window() const
{
    // A window that is closed but not yet deleted counts as unloaded.
    return m_window && m_window->isVisible() ? m_window.data() : nullptr;
}
