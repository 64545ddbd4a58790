// SPDX-License-Identifier: GPL-3.0-or-later
#include "failingallocation.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <new>

#include <malloc.h>
#include <pthread.h>

// Where the blocks really come from: the sanitizer runtime's allocator where one is loaded (its
// interceptors are there to be called by a program's own malloc), else the C library's.
extern "C" {
// Weak, so that the program links without a sanitizer runtime; the address is then null, which is
// what the wrappers below test.
void *__interceptor_malloc(std::size_t) __attribute__((weak));
void *__interceptor_calloc(std::size_t, std::size_t) __attribute__((weak));
void *__interceptor_realloc(void *, std::size_t) __attribute__((weak));
void *__interceptor_memalign(std::size_t, std::size_t) __attribute__((weak));
void __interceptor_free(void *) __attribute__((weak));
void *__libc_malloc(std::size_t);
void *__libc_calloc(std::size_t, std::size_t);
void *__libc_realloc(void *, std::size_t);
void *__libc_memalign(std::size_t, std::size_t);
void __libc_free(void *);
}

namespace {

// All five wrappers choose by the same rule, so a block is resized and freed by the allocator that
// handed it out.
void *realMalloc(std::size_t bytes)
{
    return __interceptor_malloc ? __interceptor_malloc(bytes) : __libc_malloc(bytes);
}
void *realCalloc(std::size_t count, std::size_t size)
{
    return __interceptor_calloc ? __interceptor_calloc(count, size) : __libc_calloc(count, size);
}
void *realRealloc(void *block, std::size_t bytes)
{
    return __interceptor_realloc ? __interceptor_realloc(block, bytes)
                                 : __libc_realloc(block, bytes);
}
void *realMemalign(std::size_t alignment, std::size_t bytes)
{
    return __interceptor_memalign ? __interceptor_memalign(alignment, bytes)
                                  : __libc_memalign(alignment, bytes);
}
void realFree(void *block)
{
    if (__interceptor_free)
        __interceptor_free(block);
    else
        __libc_free(block);
}

} // namespace

namespace {

// The plan and its tally, shared by all threads. They are atomics with constant initial values
// because malloc can be called before any constructor has run, and from several threads at once.
std::atomic<bool> g_armed{false};
std::atomic<std::size_t> g_minBytes{0};
std::atomic<int> g_side{0};
std::atomic<int> g_failAt{0};
std::atomic<int> g_count{0};
std::atomic<bool> g_failed{false};
std::atomic<pthread_t> g_window{};

// Whether this allocation is the one to fail; counts it when it matches the plan. Allocates
// nothing itself.
bool refuse(std::size_t bytes)
{
    // The acquire pairs with the release in arm(): a thread that sees the flag set also sees the
    // plan stored before it.
    if (!g_armed.load(std::memory_order_acquire) || bytes < g_minBytes.load())
        return false;
    // The window's thread is whichever one called arm(); every other thread counts as a worker.
    const bool onWindow = pthread_equal(pthread_self(), g_window.load()) != 0;
    const auto side = FailingAllocation::Side(g_side.load());
    if (onWindow != (side == FailingAllocation::Side::Window))
        return false;
    // The increment gives each matching allocation its own number, starting at 1, so no two
    // threads can both be the one to fail. With g_failAt at 3, the first two succeed, the third is
    // refused and the fourth succeeds again; with 0, none is refused and the plan only counts.
    const int n = ++g_count;
    if (n != g_failAt.load())
        return false;
    g_failed = true;
    return true;
}

void *fail()
{
    errno = ENOMEM;
    return nullptr;
}

void *allocate(std::size_t bytes)
{
    return refuse(bytes) ? fail() : realMalloc(bytes);
}

void *allocateAligned(std::size_t bytes, std::size_t alignment)
{
    return refuse(bytes) ? fail() : realMemalign(alignment, bytes);
}

// A new of zero bytes must still return a non-null pointer, while malloc(0) may return null, which
// would be taken here for a failure. Hence the request for one byte.
void *newBlock(std::size_t bytes)
{
    void *const p = allocate(bytes == 0 ? 1 : bytes);
    if (!p)
        throw std::bad_alloc();
    return p;
}

void *newAligned(std::size_t bytes, std::align_val_t alignment)
{
    void *const p = allocateAligned(bytes == 0 ? 1 : bytes, std::size_t(alignment));
    if (!p)
        throw std::bad_alloc();
    return p;
}

} // namespace

namespace FailingAllocation {

// Call it on the thread that is to count as the window's. The flag is set last, so that no thread
// counts against a half-written plan.
void arm(const Plan &plan)
{
    g_window = pthread_self();
    g_minBytes = plan.minBytes;
    g_side = int(plan.side);
    g_failAt = plan.failAt;
    g_count = 0;
    g_failed = false;
    g_armed.store(true, std::memory_order_release);
}

// Returns how many allocations matched, the refused one included. The count and the failed flag
// stay until the next arm(), so failed() can still be asked afterwards.
int disarm()
{
    g_armed = false;
    return g_count.load();
}

bool failed()
{
    return g_failed.load();
}

} // namespace FailingAllocation

extern "C" {

void *malloc(std::size_t bytes)
{
    return allocate(bytes);
}

void *calloc(std::size_t count, std::size_t size)
{
    // Checked by division, as the product itself would wrap: with a 64-bit size_t, 2^33 items of
    // 2^31 bytes multiply to 0. Such a request fails without being counted.
    if (size != 0 && count > std::size_t(-1) / size)
        return fail();
    return refuse(count * size) ? fail() : realCalloc(count, size);
}

void *realloc(void *block, std::size_t bytes)
{
    // The whole new size is measured against the plan, not the growth. On refusal the old block is
    // left untouched and still belongs to the caller, as realloc promises.
    return refuse(bytes) ? fail() : realRealloc(block, bytes);
}

void *memalign(std::size_t alignment, std::size_t bytes)
{
    // The helper takes the size first and the alignment second, the reverse of this function's own
    // order.
    return allocateAligned(bytes, alignment);
}

void *aligned_alloc(std::size_t alignment, std::size_t bytes)
{
    return allocateAligned(bytes, alignment);
}

int posix_memalign(void **out, std::size_t alignment, std::size_t bytes)
{
    // Failure is reported by the return value, and *out is then left unwritten.
    void *const p = allocateAligned(bytes, alignment);
    if (!p)
        return ENOMEM;
    *out = p;
    return 0;
}

void free(void *block)
{
    realFree(block);
}

} // extern "C"

// Every operator new goes through malloc above, and every delete to free, so that a
// sanitizer's allocator sees matching pairs.
void *operator new(std::size_t bytes)
{
    return newBlock(bytes);
}
void *operator new[](std::size_t bytes)
{
    return newBlock(bytes);
}
// Returns null on failure and so calls allocate() directly: an exception from newBlock() would end
// the program at this noexcept.
void *operator new(std::size_t bytes, const std::nothrow_t &) noexcept
{
    return allocate(bytes == 0 ? 1 : bytes);
}
void *operator new[](std::size_t bytes, const std::nothrow_t &) noexcept
{
    return allocate(bytes == 0 ? 1 : bytes);
}
void *operator new(std::size_t bytes, std::align_val_t alignment)
{
    return newAligned(bytes, alignment);
}
void *operator new[](std::size_t bytes, std::align_val_t alignment)
{
    return newAligned(bytes, alignment);
}
void *operator new(std::size_t bytes, std::align_val_t alignment, const std::nothrow_t &) noexcept
{
    return allocateAligned(bytes == 0 ? 1 : bytes, std::size_t(alignment));
}
void *operator new[](std::size_t bytes, std::align_val_t alignment, const std::nothrow_t &) noexcept
{
    return allocateAligned(bytes == 0 ? 1 : bytes, std::size_t(alignment));
}
// The delete forms ignore size and alignment, since plain and aligned blocks come from the same
// allocator and its free takes both.
void operator delete(void *block) noexcept
{
    realFree(block);
}
void operator delete[](void *block) noexcept
{
    realFree(block);
}
void operator delete(void *block, std::size_t) noexcept
{
    realFree(block);
}
void operator delete[](void *block, std::size_t) noexcept
{
    realFree(block);
}
void operator delete(void *block, std::align_val_t) noexcept
{
    realFree(block);
}
void operator delete[](void *block, std::align_val_t) noexcept
{
    realFree(block);
}
void operator delete(void *block, std::size_t, std::align_val_t) noexcept
{
    realFree(block);
}
void operator delete[](void *block, std::size_t, std::align_val_t) noexcept
{
    realFree(block);
}
// The nothrow forms are called by the language itself, when a constructor throws after a nothrow
// new.
void operator delete(void *block, const std::nothrow_t &) noexcept
{
    realFree(block);
}
void operator delete[](void *block, const std::nothrow_t &) noexcept
{
    realFree(block);
}
