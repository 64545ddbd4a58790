// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/filefilter.h"

// Splits the filter at the bars and takes the pieces two by two, so "Text|*.txt;*.log" becomes
// "Text (*.txt *.log)"; a last piece without a partner is left out.
QStringList toNameFilters(const QString &filter)
{
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList result;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        const QString description = parts[i].trimmed();
        QStringList patterns = parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts);
        // Only a pair empty on both sides is skipped.
        if (description.isEmpty() && patterns.isEmpty())
            continue;
        for (QString &pattern : patterns) {
            pattern = pattern.trimmed();
            if (pattern == QLatin1String("*.*"))
                pattern = QStringLiteral("*");
        }
        // A description without patterns matches everything: "All|" gives "All (*)".
        if (patterns.isEmpty())
            patterns << QStringLiteral("*");
        // The dialog reads the patterns from the last parentheses; the description keeps its own.
        result << QStringLiteral("%1 (%2)").arg(description, patterns.join(QLatin1Char(' ')));
    }
    return result;
}
