#include "platform/memory_retention.h"

#include "platform/work_pool.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>

#if defined(__GLIBC__)
#include <dlfcn.h>
#include <malloc.h>
#include <pthread.h>
#include <string.h> // explicit_bzero: a wipe the compiler may not drop
#endif

// free() and realloc() are wrapped here (and pthread_create, to pass the wiping on to the threads a
// wiping thread starts); the address sanitizer wraps them itself.
#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__)
#define TALLYRA_WIPES_FREED_MEMORY 1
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

// How many FreedMemoryWiped this thread holds; a thread started by a wiping thread holds one for
// its whole life.
// Read by every free(): no call into the dynamic linker to find it.
[[gnu::tls_model("initial-exec")]] thread_local int t_wipingHolders = 0;

} // namespace

FreedMemoryWiped::FreedMemoryWiped()
{
    ++t_wipingHolders;
}

FreedMemoryWiped::~FreedMemoryWiped()
{
    --t_wipingHolders;
}

bool FreedMemoryWiped::supported()
{
#if defined(TALLYRA_WIPES_FREED_MEMORY)
    return true;
#else
    return false;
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

#if defined(TALLYRA_WIPES_FREED_MEMORY)

// The C library's own functions, which these wrap.
extern "C" void __libc_free(void* block);
extern "C" void* __libc_realloc(void* block, std::size_t size);

namespace {

void wipeBlock(void* block)
{
    explicit_bzero(block, malloc_usable_size(block));
}

struct WipingStart {
    void* (*routine)(void*);
    void* argument;
};

// Called in a frame of its own, so that the frame clearing after it lies where the routine's did.
[[gnu::noinline]] void* runRoutine(void* (*routine)(void*), void* argument)
{
    return routine(argument);
}

// A thread started by a wiping thread: it wipes what it frees as long as it lives, and clears its
// registers and the stack its work used once that work has returned (a thread's stack is kept for
// the next thread, as it was).
void* startWiping(void* raw)
{
    const WipingStart start = *static_cast<WipingStart*>(raw);
    ++tallyra::t_wipingHolders;
    delete static_cast<WipingStart*>(raw);
    void* result = runRoutine(start.routine, start.argument);
    tallyra::clearStackBelow();
    return result;
}

} // namespace

extern "C" {

[[gnu::visibility("default")]] void free(void* block) noexcept
{
    if (tallyra::t_wipingHolders > 0 && block)
        wipeBlock(block);
    __libc_free(block);
}

[[gnu::visibility("default")]] void* realloc(void* block, std::size_t size) noexcept
{
    if (tallyra::t_wipingHolders <= 0 || !block)
        return __libc_realloc(block, size);
    if (size == 0) {
        free(block);
        return nullptr;
    }
    // Moved by hand: the C library would free the old block (or, shrinking, its tail) unwiped.
    const std::size_t held = malloc_usable_size(block);
    void* moved = std::malloc(size);
    if (!moved)
        return nullptr;
    std::memcpy(moved, block, std::min(held, size));
    wipeBlock(block);
    __libc_free(block);
    return moved;
}

[[gnu::visibility("default")]] int pthread_create(pthread_t* thread, const pthread_attr_t* attributes,
                                                  void* (*routine)(void*), void* argument) noexcept
{
    using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
    static const auto create = reinterpret_cast<Create>(::dlsym(RTLD_NEXT, "pthread_create"));
    if (tallyra::t_wipingHolders <= 0)
        return create(thread, attributes, routine, argument);
    auto* start = new WipingStart{routine, argument};
    const int failed = create(thread, attributes, &startWiping, start);
    if (failed != 0)
        delete start;
    return failed;
}

} // extern "C"

#endif
