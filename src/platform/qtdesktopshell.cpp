#include "platform/qtdesktopshell.h"

#include <QDesktopServices>

void QtDesktopShell::openUrl(const QUrl &url)
{
    QDesktopServices::openUrl(url);
}
