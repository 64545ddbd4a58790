#pragma once

#include <QString>

class Text;

// The default printer.
class TextPrinter {
public:
    virtual ~TextPrinter() = default;
    // Prints the text in the given font family; false with a message for the user on failure.
    virtual bool printText(const Text &text, const QString &fontFamily, QString *error) = 0;
};
