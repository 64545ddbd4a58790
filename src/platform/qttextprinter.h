#pragma once

#include "platform/textprinter.h"

class QtTextPrinter : public TextPrinter {
public:
    bool printText(const QString &text, const QString &fontFamily, QString *error) override;
};
