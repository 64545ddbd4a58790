#pragma once

#include <QString>

class TextPrinter {
public:
    virtual ~TextPrinter() = default;
    // Prints text on the default printer in the given font family; false and a message on failure.
    virtual bool printText(const QString &text, const QString &fontFamily, QString *error) = 0;
};
