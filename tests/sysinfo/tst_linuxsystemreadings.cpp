// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linuxsystemreadings.h"
#include "support/testenvironment.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <sys/resource.h>

namespace {

// Gives the output without its final newline, or an empty string if the program cannot be started,
// takes over ten seconds or ends with an error. Callers have to take empty as no answer.
QString run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(10000) || process.exitCode() != 0)
        return QString();
    return QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
}

// Finds the line of the key and turns its kB into bytes: "MemTotal: 16384 kB" gives 16777216. A
// missing file or key gives 0, so a caller that needs the figure checks for more than 0.
quint64 procBytes(const QString &path, const char *key)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    // With the multiline option ^ and $ match at each line, so the key must start its line and
    // cannot match inside a longer one.
    const QRegularExpression line(QStringLiteral("^%1:\\s+(\\d+) kB$").arg(QLatin1String(key)),
                                  QRegularExpression::MultilineOption);
    const QRegularExpressionMatch match = line.match(QString::fromLatin1(file.readAll()));
    return match.hasMatch() ? match.captured(1).toULongLong() * 1024 : 0;
}

quint64 meminfoBytes(const char *key)
{
    return procBytes(QStringLiteral("/proc/meminfo"), key);
}

quint64 statusBytes(const char *key)
{
    return procBytes(QStringLiteral("/proc/self/status"), key);
}

} // namespace

// Holds the readings against a second source on the same machine: the commands hostname, uname and
// df, and the kernel's files under /proc.
class TestLinuxSystemReadings : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void computerNameIsHostName();
    void versionIsKernelMajorMinor();
    void freeSpaceOfDriveCIsRoot_data();
    void freeSpaceOfDriveCIsRoot();
    void otherDrivesFail_data();
    void otherDrivesFail();
    void memoryMatchesKernel();
    void virtualMemoryIsAddressSpace();

private:
    LinuxSystemReadings m_readings;
};

void TestLinuxSystemReadings::initTestCase()
{
    prepareTestEnvironment();
}

void TestLinuxSystemReadings::computerNameIsHostName()
{
    const QString expected = run(QStringLiteral("hostname"), {});
    if (expected.isEmpty())
        QSKIP("hostname is not available");
    QCOMPARE(m_readings.computerName(), expected);
}

void TestLinuxSystemReadings::versionIsKernelMajorMinor()
{
    const QString release = run(QStringLiteral("uname"), {QStringLiteral("-r")});
    // Takes the first two numbers and ignores the rest: "6.1.0-13" gives 6 and 1.
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("^(\\d+)\\.(\\d+)")).match(release);
    QVERIFY2(match.hasMatch(), qPrintable(release));
    const OsVersion version = m_readings.osVersion();
    QCOMPARE(version.major, match.captured(1).toInt());
    QCOMPARE(version.minor, match.captured(2).toInt());
}

void TestLinuxSystemReadings::freeSpaceOfDriveCIsRoot_data()
{
    QTest::addColumn<QChar>("letter");
    QTest::newRow("small c") << QChar('c');
    QTest::newRow("capital C") << QChar('C');
}

void TestLinuxSystemReadings::freeSpaceOfDriveCIsRoot()
{
    QFETCH(QChar, letter);
    // df prints a heading and then the figure in bytes, so the last line is the one to read.
    const QString df = run(QStringLiteral("df"), {QStringLiteral("--output=avail"),
                                                  QStringLiteral("-B1"), QStringLiteral("/")});
    const QStringList lines = df.split(QLatin1Char('\n'));
    bool ok = false;
    const qint64 expected = lines.value(lines.size() - 1).trimmed().toLongLong(&ok);
    QVERIFY2(ok, qPrintable(df));
    const qint64 free = m_readings.freeDiskSpace(letter);
    // Other processes write meanwhile; 64 MiB is far more than changes in between.
    QVERIFY2(qAbs(free - expected) <= 64 * 1024 * 1024,
             qPrintable(QStringLiteral("%1 vs df %2").arg(free).arg(expected)));
}

// Each of these has to give -1, the same answer as a failed query. The last two are not letters at
// all.
void TestLinuxSystemReadings::otherDrivesFail_data()
{
    QTest::addColumn<QChar>("letter");
    QTest::newRow("d") << QChar('d');
    QTest::newRow("A") << QChar('A');
    QTest::newRow("no letter") << QChar();
    QTest::newRow("slash") << QChar('/');
}

void TestLinuxSystemReadings::otherDrivesFail()
{
    QFETCH(QChar, letter);
    QCOMPARE(m_readings.freeDiskSpace(letter), qint64(-1));
}

void TestLinuxSystemReadings::memoryMatchesKernel()
{
    const MemoryStatus status = m_readings.memoryStatus();
    const quint64 total = meminfoBytes("MemTotal");
    QVERIFY(total > 0);
    QCOMPARE(status.totalPhys, total);
    // The page file stands for physical memory and swap together. Without swap the two totals are
    // equal.
    QCOMPARE(status.totalPageFile, total + meminfoBytes("SwapTotal"));
    QVERIFY(status.availPhys > 0);
    QVERIFY(status.availPhys <= status.totalPhys);
    // The free page file includes the free physical memory, so it can never be the smaller one.
    QVERIFY(status.availPageFile >= status.availPhys);
    QVERIFY(status.availPageFile <= status.totalPageFile);
    QVERIFY(status.memoryLoad >= 0 && status.memoryLoad <= 100);
    const quint64 used = status.totalPhys - status.availPhys;
    // The load is the used share in percent. One point either way allows for rounding: 57.6 may be
    // given as 57 or 58.
    QVERIFY(qAbs(status.memoryLoad - static_cast<int>(used * 100 / status.totalPhys)) <= 1);
}

void TestLinuxSystemReadings::virtualMemoryIsAddressSpace()
{
    struct rlimit limit = {};
    QCOMPARE(::getrlimit(RLIMIT_AS, &limit), 0);
    const MemoryStatus status = m_readings.memoryStatus();
    const quint64 size = statusBytes("VmSize");
    QVERIFY(size > 0);
    // Without a limit on the process the total is the whole address space, 128 TiB on x86-64. With
    // one, the limit itself is the total.
    if (limit.rlim_cur == RLIM_INFINITY) {
#if defined(__x86_64__)
        QCOMPARE(status.totalVirtual, quint64(1) << 47);
#else
        QVERIFY(status.totalVirtual > size);
#endif
    } else {
        QCOMPARE(status.totalVirtual, quint64(limit.rlim_cur));
    }
    // The process's size moves a little between the two reads.
    const quint64 expected = status.totalVirtual - size;
    const quint64 slack = 64 * 1024 * 1024;
    // The figures are unsigned, so the slack is added on either side in turn; subtracting could
    // wrap round below zero.
    QVERIFY2(status.availVirtual + slack >= expected && status.availVirtual <= expected + slack,
             qPrintable(QStringLiteral("%1 vs %2").arg(status.availVirtual).arg(expected)));
}

// No widget is used, so the tests run without a display.
QTEST_GUILESS_MAIN(TestLinuxSystemReadings)
#include "tst_linuxsystemreadings.moc"
