// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/textprinter.h"

#include <QStringList>

// Pulls stretches until an empty one marks the end, and records them joined, with the font family.
// A failing print is recorded too, and its message is written only when the caller passed
// somewhere to put it.
class FakeTextPrinter : public TextPrinter {
public:
    bool printText(const Stretches &text, const QString &fontFamily, QString *error) override
    {
        QString whole;
        for (QStringView stretch = text(); !stretch.isEmpty(); stretch = text())
            whole += stretch;
        printed << whole;
        fonts << fontFamily;
        if (!succeed && error)
            *error = failure;
        return succeed;
    }

    QStringList printed;
    QStringList fonts;
    bool succeed = true;
    QString failure = QStringLiteral("No printer is installed.");
};
