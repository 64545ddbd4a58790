#pragma once

#include "platform/textprinter.h"

class FakeTextPrinter : public TextPrinter {
public:
    bool printText(const QString &text, const QString &fontFamily, QString *error) override
    {
        printed << text;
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
