// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>

// A test double of the allocator, linked into the one test program that uses it: once armed,
// the n-th allocation of at least `minBytes` made on the chosen threads fails as the system's
// does when memory runs out (malloc and realloc give null, operator new throws std::bad_alloc).
// It replaces malloc, calloc, realloc, the aligned allocations and every operator new and
// delete of the program, so that Qt's containers fail too, and forwards the rest to the C
// library, or to the sanitizer's allocator in a sanitizer build, which sees every block as
// usual (the sanitizer runtimes let a program put its own malloc in front of theirs).
namespace FailingAllocation {

enum class Side {
    Window, // the thread that armed it
    Worker, // any other
};

struct Plan {
    std::size_t minBytes = std::size_t(1) << 20;
    Side side = Side::Window;
    // 1-based; 0 counts without failing.
    int failAt = 0;
};

void arm(const Plan &plan);
// Stops counting; gives how many allocations matched while armed.
int disarm();
// Whether the planned failure happened.
bool failed();

} // namespace FailingAllocation
