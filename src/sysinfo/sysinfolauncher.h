#pragma once

#include "platform/services.h"

class QWidget;

// Loads the System Info window, or brings up the one already loaded.
class SysInfoLauncher {
public:
    SysInfoLauncher(const Services &services, QWidget *owner);

    void show();

private:
    Services m_services;
    QWidget *m_owner;
};
