// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>

// Calls handed from any thread to the window's thread, run by its event loop in the order
// given: a worker's news for the window (how far a read is, a damaged page, a failed write).
// They travel through a descriptor the loop watches and a lock of our own, never through the
// toolkit's queued calls, so that a race detector sees every hand-over. Calls posted before the
// application exists run once it does; those posted after it has gone are dropped.
class WindowThread {
public:
    static void post(std::function<void()> call);
    // Makes the event loop look again at once, as a call that does nothing would.
    static void wake();
};
