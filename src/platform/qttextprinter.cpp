#include "platform/qttextprinter.h"

bool QtTextPrinter::printText(const QString &text, const QString &fontFamily, QString *error)
{
    Q_UNUSED(text);
    Q_UNUSED(fontFamily);
    if (error)
        *error = QStringLiteral("Printing is not available yet.");
    return false;
}
