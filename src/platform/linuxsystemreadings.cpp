// SPDX-License-Identifier: GPL-3.0-or-later
#include "linuxsystemreadings.h"

#include "files/systemcalls.h"

#include <QChar>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace {

// The highest address an ordinary process may map when its address space is not limited.
constexpr quint64 userAddressSpace()
{
#if defined(__x86_64__) && !defined(__ILP32__)
    return quint64(1) << 47;
#elif defined(__aarch64__)
    return quint64(1) << 48;
#elif defined(__riscv) && __riscv_xlen == 64
    return quint64(1) << 38;
#else
    return sizeof(void *) == 8 ? quint64(1) << 47 : quint64(3) << 30;
#endif
}

// Reads a small /proc file from its start into buf without allocating, through a descriptor
// kept open in fd (opened on first use); the timer calls this every 50 ms.
size_t readProcFile(int &fd, const char *path, char *buf, size_t size)
{
    if (fd < 0)
        fd = SystemCalls::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    size_t used = 0;
    while (used + 1 < size) {
        const ssize_t n =
            SystemCalls::readAt(fd, buf + used, size - 1 - used, static_cast<off_t>(used));
        if (n <= 0)
            break;
        used += static_cast<size_t>(n);
    }
    buf[used] = '\0';
    return used;
}

// The figure after "key:" at the start of a line, in the file's unit; false when absent.
bool procField(const char *text, const char *key, quint64 *value)
{
    const size_t keyLength = std::strlen(key);
    for (const char *line = text; *line;) {
        if (std::strncmp(line, key, keyLength) == 0 && line[keyLength] == ':') {
            char *end = nullptr;
            *value = std::strtoull(line + keyLength + 1, &end, 10);
            return end != line + keyLength + 1;
        }
        const char *next = std::strchr(line, '\n');
        if (!next)
            break;
        line = next + 1;
    }
    return false;
}

quint64 kiB(const char *text, const char *key)
{
    quint64 value = 0;
    return procField(text, key, &value) ? value * 1024 : 0;
}

} // namespace

LinuxSystemReadings::~LinuxSystemReadings()
{
    for (const int fd : {m_meminfo, m_statm}) {
        if (fd >= 0)
            SystemCalls::close(fd);
    }
}

QString LinuxSystemReadings::computerName() const
{
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0)
        return QString();
    return QString::fromLocal8Bit(name);
}

OsVersion LinuxSystemReadings::osVersion() const
{
    OsVersion version;
    struct utsname system = {};
    if (::uname(&system) == 0)
        std::sscanf(system.release, "%d.%d", &version.major, &version.minor);
    return version;
}

qint64 LinuxSystemReadings::freeDiskSpace(QChar driveLetter) const
{
    // Drive C is the root file system; no other letter names anything here.
    if (driveLetter.toLower() != QLatin1Char('c'))
        return -1;
    struct statvfs fs = {};
    if (::statvfs("/", &fs) != 0)
        return -1;
    return static_cast<qint64>(static_cast<quint64>(fs.f_bavail) * fs.f_frsize);
}

ColourDepth LinuxSystemReadings::colourDepth(const QWidget *window) const
{
    const QScreen *screen = window ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return {};
    return {screen->depth(), 1};
}

MemoryStatus LinuxSystemReadings::memoryStatus() const
{
    char buf[8192];
    MemoryStatus status = readPhysical(m_meminfo, buf, sizeof buf);

    struct rlimit limit = {};
    quint64 space = userAddressSpace();
    if (::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        space = qMin<quint64>(limit.rlim_cur, space);
    status.totalVirtual = space;
    // statm's first figure is VmSize in pages, far cheaper to produce than /proc/self/status.
    static const auto pageSize = static_cast<quint64>(::sysconf(_SC_PAGESIZE));
    quint64 size = 0;
    if (readProcFile(m_statm, "/proc/self/statm", buf, sizeof buf) > 0)
        size = std::strtoull(buf, nullptr, 10) * pageSize;
    status.availVirtual = space > size ? space - size : 0;
    return status;
}

MemoryStatus LinuxSystemReadings::readPhysical(int &fd, char *buf, size_t size)
{
    MemoryStatus status;
    if (readProcFile(fd, "/proc/meminfo", buf, size) > 0) {
        const quint64 total = kiB(buf, "MemTotal");
        quint64 available = 0;
        if (!procField(buf, "MemAvailable", &available))
            available = (kiB(buf, "MemFree") + kiB(buf, "Buffers") + kiB(buf, "Cached")) / 1024;
        available = qMin(available * 1024, total);
        status.totalPhys = total;
        status.availPhys = available;
        status.totalPageFile = total + kiB(buf, "SwapTotal");
        status.availPageFile = available + kiB(buf, "SwapFree");
        if (total > 0)
            status.memoryLoad = static_cast<int>(((total - available) * 100 + total / 2) / total);
    }
    return status;
}
