#include "platform/memory_retention.h"

#include "platform/work_pool.h"

#include <mutex>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace tallyra {

namespace {

std::mutex holdersMutex;
int holders = 0;

#if defined(__GLIBC__)
// The C library's own defaults for both thresholds.
constexpr int kDefaultMappedFrom = 128 * 1024;
constexpr int kDefaultTrimmedFrom = 128 * 1024;
constexpr int kKeptMappedFrom = 32 * 1024 * 1024;
constexpr int kKeptTrimmedFrom = 256 * 1024 * 1024;
#endif

} // namespace

FreedMemoryKept::FreedMemoryKept()
{
    const std::lock_guard lock(holdersMutex);
    if (holders++ > 0)
        return;
#if defined(__GLIBC__)
    mallopt(M_MMAP_THRESHOLD, kKeptMappedFrom);
    mallopt(M_TRIM_THRESHOLD, kKeptTrimmedFrom);
#endif
}

FreedMemoryKept::~FreedMemoryKept()
{
    const std::lock_guard lock(holdersMutex);
    if (--holders > 0)
        return;
#if defined(__GLIBC__)
    mallopt(M_MMAP_THRESHOLD, kDefaultMappedFrom);
    mallopt(M_TRIM_THRESHOLD, kDefaultTrimmedFrom);
    // Walking every arena takes tens of milliseconds after a big batch: not on the caller's thread,
    // which is often the window's.
    startOnWorkPool([] { malloc_trim(0); });
#endif
}

namespace {

std::mutex overwritersMutex;
int overwriters = 0;

} // namespace

FreedMemoryOverwritten::FreedMemoryOverwritten()
{
    const std::lock_guard lock(overwritersMutex);
    if (overwriters++ > 0)
        return;
#if defined(__GLIBC__)
    // Freed blocks are filled with this byte; new ones, meanwhile, with its complement (zeros).
    constexpr int kFreedFill = 0xff;
    mallopt(M_PERTURB, kFreedFill);
#endif
}

FreedMemoryOverwritten::~FreedMemoryOverwritten()
{
    const std::lock_guard lock(overwritersMutex);
    if (--overwriters > 0)
        return;
#if defined(__GLIBC__)
    mallopt(M_PERTURB, 0);
#endif
}

bool FreedMemoryKept::supported()
{
#if defined(__GLIBC__)
    return true;
#else
    return false;
#endif
}

} // namespace tallyra
