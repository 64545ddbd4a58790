// SPDX-License-Identifier: GPL-3.0-or-later
// Preloaded into the real program by the ending test: the toolkit's way out, which alone closes
// its display connection, takes a few seconds, as one that waits on the desktop's services (a
// clipboard manager, the accessibility bus) may. The program must not be waiting for it once
// its window has gone and nothing is left to write.
#include <dlfcn.h>
#include <unistd.h>

extern "C" int XCloseDisplay(void *display)
{
    ::sleep(5);
    using Close = int (*)(void *);
    static const auto real = reinterpret_cast<Close>(::dlsym(RTLD_NEXT, "XCloseDisplay"));
    return real ? real(display) : 0;
}
