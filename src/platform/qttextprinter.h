// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/textprinter.h"

class QPrinter;

// Prints on the default printer without a dialog: the text wrapped to the page and broken into
// pages a line at a time, never held as one string, nothing added (no header, page numbers or
// margins beyond the printer's own).
//
// The pages are laid out into a PDF and handed to the print system with lp(1), which tells
// whether the job was taken; Qt's own hand-over to CUPS drops that answer.
class QtTextPrinter : public TextPrinter {
public:
    bool printText(const Stretches &text, const QString &fontFamily, QString *error) override;

    // Lays text out on printer's pages; false when the printer cannot be drawn on.
    static bool render(QPrinter &printer, const Stretches &text, const QString &fontFamily);

    static constexpr double kPointSize = 10;
};
