// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QUrl>

// The desktop's opener for links (mail, web).
class DesktopShell {
public:
    virtual ~DesktopShell() = default;
    // Hands the link over and returns at once; a link no program takes fails silently.
    virtual void openUrl(const QUrl &url) = 0;
};
