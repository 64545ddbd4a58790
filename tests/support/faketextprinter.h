/*
 * Logs the text and font family of each print job and reports the outcome a test has chosen.
 */
#pragma once

#include "engine/text.h"
#include "platform/textprinter.h"

#include <QStringList>

class FakeTextPrinter : public TextPrinter {
public:
    bool printText(const Text &text, const QString &fontFamily, QString *error) override
    {
        printed << text.toString();
        fonts << fontFamily;
        /* A failed job is logged too; error may be null and is untouched on success. */
        if (!succeed && error)
            *error = failure;
        return succeed;
    }

    QStringList printed;
    QStringList fonts;
    bool succeed = true;
    QString failure = QStringLiteral("No printer is installed.");
};
