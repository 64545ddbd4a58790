// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QChar>
#include <QString>

#include <optional>

class QDate;
class QLocale;
class QTime;

// The texts of the System Info window, apart from any widget.
namespace SysInfoFormat {

// Free bytes with digits grouped in threes by the locale's separator, then " bytes"; zero shows
// "0 bytes" rather than the bare unit.
QString freeSpaceText(qint64 bytes, const QLocale &locale);
// A byte count in KByte, fraction kept, in the general number form (up to 15 significant
// digits, no trailing zeros, the locale's decimal sign, no grouping), then " KByte".
QString kiloByteText(quint64 bytes, const QLocale &locale);
QString memoryLoadText(int percent);
// Caption for the display's colour depth; no value means the caption stays as it is.
std::optional<QString> colourDepthCaption(int bitsPerPixel, int planes);
QString versionText(int major, int minor);
// 1 Sunday to 7 Saturday; an empty text outside that range.
QString weekdayName(int weekday);
int weekday(const QDate &date);
// The weekday's name, ", " and the date in the locale's short format.
QString dateText(const QDate &date, const QLocale &locale);
// The locale's long time format without its time zone, so the clock shows seconds but no zone.
QString clockFormat(const QLocale &locale);
// The drive letter a drive path names: its first character after trimming blanks; a null
// character when nothing is left.
QChar driveLetter(const QString &drivePath);

} // namespace SysInfoFormat
