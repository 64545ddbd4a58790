// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/testfonts.h"

#include <QFontDatabase>
#include <QHash>
#include <QtGlobal>

namespace TestFonts {

QString fileOf(Face face)
{
    switch (face) {
    case Face::LiberationSans:
        return QStringLiteral("/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf");
    case Face::LiberationMono:
        return QStringLiteral("/usr/share/fonts/truetype/liberation/LiberationMono-Regular.ttf");
    case Face::DejaVuSans:
        return QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    case Face::NotoColorEmoji:
        return QStringLiteral("/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf");
    }
    return {};
}

QFont font(Face face, qreal pointSize)
{
    static QHash<int, QString> families;
    const int key = int(face);
    if (!families.contains(key)) {
        const int id = QFontDatabase::addApplicationFont(fileOf(face));
        const QStringList loaded = QFontDatabase::applicationFontFamilies(id);
        // Any other font would give other figures, and rows would fail, or pass, for no reason
        // of their own.
        if (loaded.isEmpty())
            qFatal("the test font %s is missing or cannot be loaded (./make.sh test installs it)",
                   qPrintable(fileOf(face)));
        families.insert(key, loaded.constFirst());
    }
    QFont result(families.value(key));
    result.setPointSizeF(pointSize);
    // Glyphs the face lacks come from the system, but nothing measured here needs them.
    result.setStyleStrategy(QFont::NoFontMerging);
    return result;
}

} // namespace TestFonts
