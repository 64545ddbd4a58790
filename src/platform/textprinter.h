// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringView>

#include <functional>

// The default printer.
class TextPrinter {
public:
    // The text to print, a stretch at a time: each call gives the next stretch, which stays
    // valid until the next call, and an empty one at the end. Lines end with '\n'.
    using Stretches = std::function<QStringView()>;

    virtual ~TextPrinter() = default;
    // Prints the text in the given font family; false with a message for the user on failure.
    virtual bool printText(const Stretches &text, const QString &fontFamily, QString *error) = 0;
};
