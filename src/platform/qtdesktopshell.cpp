// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/qtdesktopshell.h"

#include <QDesktopServices>

void QtDesktopShell::openUrl(const QUrl &url)
{
    if (!url.isValid())
        return;
    // Qt starts the desktop's opener (xdg-open without a desktop environment) detached, so a
    // slow or hanging opener never holds up the program. Whether any program took the link is
    // deliberately not looked at: a link nothing handles fails silently.
    QDesktopServices::openUrl(url);
}
