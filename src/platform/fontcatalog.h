// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QStringList>

// The screen's font families, in the order the system lists them.
class FontCatalog {
public:
    virtual ~FontCatalog() = default;
    virtual QStringList families() const = 0;
};
