// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/testenvironment.h"
#include "sysinfo/sysinfoformat.h"

#include <QDate>
#include <QLocale>
#include <QTest>

#include <optional>

using namespace SysInfoFormat;

// Checks the text helpers of SysInfoFormat against fixed strings, with no display needed. Most
// tests come in pairs: a _data method declares typed columns and fills in rows, and Qt Test then
// runs the method of the same name once per row, which fetches the columns by name and compares.
// Column names and types must therefore agree between the two halves. Locales are handed to the
// helpers as arguments, so the expected separators do not depend on the machine's settings.
class TestSysInfoFormat : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { prepareTestEnvironment(); }
    void freeSpace_data();
    void freeSpace();
    void kiloBytes_data();
    void kiloBytes();
    void memoryLoad();
    void colourDepth_data();
    void colourDepth();
    void version_data();
    void version();
    void weekdayNames_data();
    void weekdayNames();
    void weekdayNamesOutOfRange();
    void dateCaption();
    void clockKeepsSecondsDropsZone_data();
    void clockKeepsSecondsDropsZone();
    void driveLetterFromPath_data();
    void driveLetterFromPath();
};

void TestSysInfoFormat::freeSpace_data()
{
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("expected");

    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const QLocale german(QLocale::German, QLocale::Germany);
    QTest::newRow("zero shows 0") << english << qint64(0) << "0 bytes";
    // 999 and 1000 stand on either side of the first group separator.
    QTest::newRow("below a thousand") << english << qint64(999) << "999 bytes";
    QTest::newRow("one thousand") << english << qint64(1000) << "1,000 bytes";
    // The shift works on a qint64 because 2^31 is one more than a 32-bit signed int holds; a
    // helper that narrowed the count would show a wrong number here.
    QTest::newRow("2^31, beyond 32 bits") << english << (qint64(1) << 31) << "2,147,483,648 bytes";
    QTest::newRow("2^40") << english << (qint64(1) << 40) << "1,099,511,627,776 bytes";
    QTest::newRow("german separator") << german << qint64(1234567) << "1.234.567 bytes";
    // Qt's C locale leaves out group separators by default, so passing the number through its
    // toString() unchanged would give 1234567 and fail this row.
    QTest::newRow("C locale still groups") << QLocale::c() << qint64(1234567) << "1,234,567 bytes";
}

void TestSysInfoFormat::freeSpace()
{
    QFETCH(QLocale, locale);
    QFETCH(qint64, bytes);
    QFETCH(QString, expected);
    QCOMPARE(freeSpaceText(bytes, locale), expected);
}

void TestSysInfoFormat::kiloBytes_data()
{
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<quint64>("bytes");
    QTest::addColumn<QString>("expected");

    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const QLocale german(QLocale::German, QLocale::Germany);
    QTest::newRow("half a KByte") << english << quint64(512) << "0.5 KByte";
    QTest::newRow("german decimal sign") << german << quint64(512) << "0,5 KByte";
    QTest::newRow("multiple of 1024, no fraction") << english << quint64(3 * 1024) << "3 KByte";
    QTest::newRow("zero") << english << quint64(0) << "0 KByte";
    // 2^34 / 2^10 is 2^24 = 16777216. German grouping would make it 16.777.216, so unlike the free
    // space text this one must suppress the separators while keeping the locale's decimal sign.
    QTest::newRow("2^34 bytes, no grouping") << german << (quint64(1) << 34) << "16777216 KByte";
    QTest::newRow("fraction kept") << english << quint64(1025) << "1.0009765625 KByte";
    // The exact quotient is 1205632705.1982421875. Ten digits stand before the point, which leaves
    // five of the 15 after it: .19824.
    QTest::newRow("15 significant digits")
        << english << quint64(1234567890123) << "1205632705.19824 KByte";
    // 2^47 / 2^10 = 2^37 has twelve digits, still within the 15, so it must come out in full and
    // not with an exponent.
    QTest::newRow("user address space") << english << (quint64(1) << 47) << "137438953472 KByte";
}

void TestSysInfoFormat::kiloBytes()
{
    QFETCH(QLocale, locale);
    QFETCH(quint64, bytes);
    QFETCH(QString, expected);
    QCOMPARE(kiloByteText(bytes, locale), expected);
}

void TestSysInfoFormat::memoryLoad()
{
    QCOMPARE(memoryLoadText(0), QStringLiteral("0 % used"));
    QCOMPARE(memoryLoadText(57), QStringLiteral("57 % used"));
    QCOMPARE(memoryLoadText(100), QStringLiteral("100 % used"));
}

void TestSysInfoFormat::colourDepth_data()
{
    QTest::addColumn<int>("bits");
    QTest::addColumn<int>("planes");
    QTest::addColumn<QString>("expected"); // empty: caption unchanged

    // Captions are compared letter for letter, so the spelling here has to match what the helper
    // returns.
    const QString many = QStringLiteral("Hmmmm...could be 16,000,000 colurs, or Custom Mode");
    QTest::newRow("1 bit, 1 plane") << 1 << 1 << "1-bit/2 colours";
    QTest::newRow("1 bit, 4 planes") << 1 << 4 << "4-bit/16 colur mode";
    // At 1 bit only the plane counts 1 and 4 have a caption in these rows; 2 and 0 expect none.
    QTest::newRow("1 bit, 2 planes keeps caption") << 1 << 2 << QString();
    QTest::newRow("1 bit, 0 planes keeps caption") << 1 << 0 << QString();
    QTest::newRow("8 bits, any planes") << 8 << 3 << "8 bit/256 colours";
    QTest::newRow("16 bits") << 16 << 1 << "16 bit/65,000 colours";
    // Depths other than 1, 8 and 16 share one caption, even 0, where nothing is known of the
    // screen.
    QTest::newRow("4 bits") << 4 << 1 << many;
    QTest::newRow("15 bits") << 15 << 1 << many;
    QTest::newRow("24 bits") << 24 << 1 << many;
    QTest::newRow("32 bits") << 32 << 1 << many;
    QTest::newRow("0 bits, unknown screen") << 0 << 0 << many;
}

void TestSysInfoFormat::colourDepth()
{
    QFETCH(int, bits);
    QFETCH(int, planes);
    QFETCH(QString, expected);
    const std::optional<QString> caption = colourDepthCaption(bits, planes);
    // An empty expected text stands for std::nullopt. Comparing presence first means that a helper
    // returning an empty string in place of no caption fails too.
    QCOMPARE(caption.has_value(), !expected.isEmpty());
    if (caption)
        QCOMPARE(*caption, expected);
}

void TestSysInfoFormat::version_data()
{
    QTest::addColumn<int>("major");
    QTest::addColumn<int>("minor");
    QTest::addColumn<QString>("expected");
    // The minor number is a whole number, not a decimal fraction: 4.10 shortened to 4.1 would name
    // another version.
    QTest::newRow("4.10 keeps both digits") << 4 << 10 << "4.10";
    QTest::newRow("4.0") << 4 << 0 << "4.0";
    QTest::newRow("6.1") << 6 << 1 << "6.1";
    QTest::newRow("unknown") << 0 << 0 << "0.0";
}

void TestSysInfoFormat::version()
{
    QFETCH(int, major);
    QFETCH(int, minor);
    QFETCH(QString, expected);
    QCOMPARE(versionText(major, minor), expected);
}

void TestSysInfoFormat::weekdayNames_data()
{
    QTest::addColumn<QDate>("date");
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("name");
    // 7 January 2024 was a Sunday.
    const QStringList names = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                               "Thursday", "Friday", "Saturday"};
    // Numbers run from 1 for Sunday to 7 for Saturday: i = 0 gives 7 January and 1, i = 6 gives 13
    // January and 7. QDate::dayOfWeek() counts from Monday instead, so its result cannot be passed
    // on as it is.
    for (int i = 0; i < 7; ++i) {
        QTest::newRow(qPrintable(names[i])) << QDate(2024, 1, 7).addDays(i) << i + 1 << names[i];
    }
}

void TestSysInfoFormat::weekdayNames()
{
    QFETCH(QDate, date);
    QFETCH(int, number);
    QFETCH(QString, name);
    QCOMPARE(weekday(date), number);
    QCOMPARE(weekdayName(number), name);
}

void TestSysInfoFormat::weekdayNamesOutOfRange()
{
    // 0 and 8 are the nearest numbers outside 1 to 7; both must give an empty name and not read
    // past the list.
    QCOMPARE(weekdayName(0), QString());
    QCOMPARE(weekdayName(8), QString());
}

void TestSysInfoFormat::dateCaption()
{
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const QDate date(2024, 3, 5);
    // The short date is taken from the locale and not spelled out, because its pattern comes from
    // Qt's locale data and may change with the Qt version.
    QCOMPARE(dateText(date, english),
             QStringLiteral("Tuesday, ") + english.toString(date, QLocale::ShortFormat));
}

void TestSysInfoFormat::clockKeepsSecondsDropsZone_data()
{
    QTest::addColumn<QLocale>("locale");
    QTest::newRow("C") << QLocale::c();
    QTest::newRow("english") << QLocale(QLocale::English, QLocale::UnitedStates);
    QTest::newRow("german") << QLocale(QLocale::German, QLocale::Germany);
    QTest::newRow("french") << QLocale(QLocale::French, QLocale::France);
    QTest::newRow("japanese") << QLocale(QLocale::Japanese, QLocale::Japan);
}

void TestSysInfoFormat::clockKeepsSecondsDropsZone()
{
    QFETCH(QLocale, locale);
    const QString format = clockFormat(locale);
    // With 13:04:57, "57" can come from the seconds alone, as neither the hour nor the minute
    // contains it.
    const QString text = locale.toString(QTime(13, 4, 57), format);
    QVERIFY2(text.contains(QLatin1String("57")), qPrintable(text));
    // In Qt's time formats t stands for the time zone.
    QVERIFY2(!format.contains(QLatin1Char('t')), qPrintable(format));
    // Taking the zone out of a format can leave behind the blank that separated it, at either end
    // of the text.
    QCOMPARE(text, text.trimmed());
}

void TestSysInfoFormat::driveLetterFromPath_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QChar>("letter");
    QTest::newRow("designed text") << "c" << QChar('c');
    QTest::newRow("blanks around d") << " d " << QChar('d');
    // The first character that is not blank counts, and its case is kept.
    QTest::newRow("longer path") << "C:\\Windows" << QChar('C');
    // A path without such a character gives the null QChar.
    QTest::newRow("empty") << "" << QChar();
    QTest::newRow("only blanks") << "   " << QChar();
}

void TestSysInfoFormat::driveLetterFromPath()
{
    QFETCH(QString, path);
    QFETCH(QChar, letter);
    QCOMPARE(driveLetter(path), letter);
}

QTEST_GUILESS_MAIN(TestSysInfoFormat)
#include "tst_sysinfoformat.moc"
