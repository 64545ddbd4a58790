// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/desktopshell.h"

// Opens links through the desktop's own handler, without reporting the outcome.
class QtDesktopShell : public DesktopShell {
public:
    void openUrl(const QUrl &url) override;
};
