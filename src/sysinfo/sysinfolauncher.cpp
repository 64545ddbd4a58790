#include "sysinfo/sysinfolauncher.h"

SysInfoLauncher::SysInfoLauncher(const Services &services, QWidget *owner)
    : m_services(services), m_owner(owner)
{}

void SysInfoLauncher::show() {}
