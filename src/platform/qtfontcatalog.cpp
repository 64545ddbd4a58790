// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/qtfontcatalog.h"

#include <QFontDatabase>
#include <QSet>

// Reduces Qt's list of font families to one entry each by dropping a trailing bracketed part where
// the bare name is itself a family. That check is passed in as a function, so the folding does not
// depend on the installed fonts.
QStringList QtFontCatalog::families() const
{
    return eachFamilyOnce(QFontDatabase::families(),
                          [](const QString &family) { return QFontDatabase::hasFamily(family); });
}

QStringList QtFontCatalog::eachFamilyOnce(const QStringList &listed,
                                          const std::function<bool(const QString &)> &isFamily)
{
    QStringList result;
    result.reserve(listed.size());
    QSet<QString> seen;
    for (const QString &name : listed) {
        QString family = name;
        const qsizetype bracket = name.lastIndexOf(QLatin1String(" ["));
        // For "Nimbus Sans [urw]" bracket is 11 and bare becomes "Nimbus Sans".
        if (bracket > 0 && name.endsWith(QLatin1Char(']'))) {
            const QString bare = name.left(bracket);
            if (isFamily(bare))
                family = bare;
        }
        if (!seen.contains(family)) {
            seen.insert(family);
            result.append(family);
        }
    }
    return result;
}
