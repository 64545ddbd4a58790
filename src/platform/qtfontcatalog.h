// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/fontcatalog.h"

#include <functional>

class QtFontCatalog : public FontCatalog {
public:
    QStringList families() const override;

    // Qt lists a family that several foundries make once per foundry, as "Nimbus Sans [urw]";
    // the screen's fonts are the families, each once, where its first entry stands. A name is
    // shortened only where the name without its bracket is a family too (isFamily).
    static QStringList eachFamilyOnce(const QStringList &listed,
                                      const std::function<bool(const QString &)> &isFamily);
};
