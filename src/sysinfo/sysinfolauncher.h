// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/services.h"

#include <QPointer>

class QWidget;
class frmSys;

// Loads the System Info window, or brings up the one already loaded.
class SysInfoLauncher {
public:
    SysInfoLauncher(const Services &services, QWidget *owner);

    void show();
    // The loaded window, or null when it is not loaded.
    frmSys *window() const;

private:
    Services m_services;
    QWidget *m_owner;
    QPointer<frmSys> m_window;
};
