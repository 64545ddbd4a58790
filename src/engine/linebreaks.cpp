// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/linebreaks.h"

namespace LineBreaks {

QString toLineFeeds(QString text)
{
    if (text.contains(u'\r')) {
        // Pairs go first; otherwise the CR and the LF of one break would make two.
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        text.replace(u'\r', u'\n');
    }
    return text;
}

} // namespace LineBreaks
