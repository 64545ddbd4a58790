// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Figures of this process from the kernel.
namespace ProcStatus {
long residentKb();     // VmRSS
long peakResidentKb(); // VmHWM
double cpuSeconds();   // user and system time so far
long threads();        // Threads: how many the process has now
} // namespace ProcStatus
