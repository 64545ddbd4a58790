// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/fontcatalog.h"

// Answers with a list that a test can replace, and counts the reads, mutable because families() is
// const.
class FakeFontCatalog : public FontCatalog {
public:
    QStringList families() const override
    {
        ++readCount;
        return list;
    }

    QStringList list{QStringLiteral("Arial"), QStringLiteral("Courier New"),
                     QStringLiteral("Times New Roman")};
    mutable int readCount = 0;
};
