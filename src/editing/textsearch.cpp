#include "textsearch.h"

qsizetype TextSearch(QStringView text, QStringView pattern, qsizetype start)
{
    if (pattern.isEmpty() || text.isEmpty())
        return 0;
    const qsizetype from = start < 1 ? 0 : start - 1;
    if (from > text.size() - pattern.size())
        return 0;
    const qsizetype found = text.indexOf(pattern, from, Qt::CaseSensitive);
    return found < 0 ? 0 : found + 1;
}
