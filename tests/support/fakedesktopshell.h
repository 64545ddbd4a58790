// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/desktopshell.h"

#include <QList>

// Records each URL it is asked to open, in order, and opens nothing.
class FakeDesktopShell : public DesktopShell {
public:
    void openUrl(const QUrl &url) override { opened << url; }

    QList<QUrl> opened;
};
