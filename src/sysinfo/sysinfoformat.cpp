// SPDX-License-Identifier: GPL-3.0-or-later
#include "sysinfoformat.h"

#include <QDate>
#include <QLocale>
#include <QStringList>

namespace SysInfoFormat {

QString freeSpaceText(qint64 bytes, const QLocale &locale)
{
    // The "C" locale omits group separators by default; the figure is always grouped.
    QLocale grouped = locale;
    grouped.setNumberOptions(locale.numberOptions() & ~QLocale::OmitGroupSeparator);
    return grouped.toString(bytes) + QStringLiteral(" bytes");
}

QString kiloByteText(quint64 bytes, const QLocale &locale)
{
    QLocale plain = locale;
    // These options sit on a copy, so the caller's locale keeps its own for dates and other
    // figures.
    plain.setNumberOptions((locale.numberOptions() | QLocale::OmitGroupSeparator) &
                           ~QLocale::IncludeTrailingZeroesAfterDot);
    // Dividing by 1024.0 rather than 1024 keeps the fraction: 1536 bytes give 1.5, where
    // whole-number division would give 1.
    return plain.toString(static_cast<double>(bytes) / 1024.0, 'g', 15) + QStringLiteral(" KByte");
}

QString memoryLoadText(int percent)
{
    return QString::number(percent) + QStringLiteral(" % used");
}

std::optional<QString> colourDepthCaption(int bitsPerPixel, int planes)
{
    // The plane count matters only at 1 bit per pixel; 24, 32 and every depth not listed share the
    // default text.
    switch (bitsPerPixel) {
    case 1:
        if (planes == 1)
            return QStringLiteral("1-bit/2 colours");
        if (planes == 4)
            return QStringLiteral("4-bit/16 colur mode");
        return std::nullopt;
    case 8:
        return QStringLiteral("8 bit/256 colours");
    case 16:
        return QStringLiteral("16 bit/65,000 colours");
    default:
        return QStringLiteral("Hmmmm...could be 16,000,000 colurs, or Custom Mode");
    }
}

QString versionText(int major, int minor)
{
    return QString::number(major) + QLatin1Char('.') + QString::number(minor);
}

QString weekdayName(int weekday)
{
    static const char *const names[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                        "Thursday", "Friday", "Saturday"};
    // Guards the table lookup below, where day 1 is element 0 and day 7 element 6.
    if (weekday < 1 || weekday > 7)
        return QString();
    return QString::fromLatin1(names[weekday - 1]);
}

// The remainder turns Sunday's 7 into 0, so Sunday gives 1, Monday 2 and Saturday 7. An invalid
// date, whose dayOfWeek() is 0, also gives 1.
int weekday(const QDate &date)
{
    // QDate counts from Monday = 1 to Sunday = 7.
    return date.dayOfWeek() % 7 + 1;
}

QString dateText(const QDate &date, const QLocale &locale)
{
    return weekdayName(weekday(date)) + QStringLiteral(", ") +
           locale.toString(date, QLocale::ShortFormat);
}

QString clockFormat(const QLocale &locale)
{
    const QString format = locale.timeFormat(QLocale::LongFormat);
    QString result;
    result.reserve(format.size());
    bool quoted = false;
    for (const QChar c : format) {
        // Quotes are copied too, so literal text stays literal and a 't' inside it survives. A
        // doubled quote flips the flag twice and leaves it as it was.
        if (c == QLatin1Char('\''))
            quoted = !quoted;
        if (!quoted && c == QLatin1Char('t'))
            continue;
        result.append(c);
    }
    // "HH:mm:ss (t)" has become "HH:mm:ss ()" here; the loop cuts the brackets, then the blank
    // before them.
    result = result.trimmed();
    // A zone written in parentheses or after a comma leaves its frame behind.
    while (result.endsWith(QLatin1String("()")) || result.endsWith(QLatin1Char(',')))
        result = result.chopped(result.endsWith(QLatin1Char(',')) ? 1 : 2).trimmed();
    return result.isEmpty() ? locale.timeFormat(QLocale::ShortFormat) : result;
}

QChar driveLetter(const QString &drivePath)
{
    const QString trimmed = drivePath.trimmed();
    // DiskSpace() takes the null character as no drive and returns -1 without asking for a
    // reading.
    return trimmed.isEmpty() ? QChar() : trimmed.front();
}

} // namespace SysInfoFormat
