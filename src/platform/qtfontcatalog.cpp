#include "platform/qtfontcatalog.h"

#include <QFontDatabase>

QStringList QtFontCatalog::families() const
{
    QStringList result = QFontDatabase::families();
    result.removeDuplicates();
    return result;
}
