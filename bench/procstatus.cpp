// SPDX-License-Identifier: GPL-3.0-or-later
#include "procstatus.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sys/resource.h>

namespace {
// Gives -1 both when the file can't be opened and when no line has the field.
long statusField(const char *name)
{
    std::FILE *file = std::fopen("/proc/self/status", "r");
    if (!file)
        return -1;
    char line[256];
    long value = -1;
    const size_t length = std::strlen(name);
    while (std::fgets(line, sizeof line, file)) {
        // The colon makes the whole name match, not just a prefix of a longer one.
        if (std::strncmp(line, name, length) == 0 && line[length] == ':') {
            // atol skips the blanks and stops at the unit, so "VmRSS:   1234 kB" gives 1234.
            value = std::atol(line + length + 1);
            break;
        }
    }
    std::fclose(file);
    return value;
}
} // namespace

long ProcStatus::residentKb()
{
    return statusField("VmRSS");
}

long ProcStatus::peakResidentKb()
{
    return statusField("VmHWM");
}

long ProcStatus::threads()
{
    return statusField("Threads");
}

double ProcStatus::cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // 2 s and 500000 µs give 2.5.
    auto seconds = [](const timeval &t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}
