#include "platform/quick_wakeups.h"

#include <atomic>
#include <cstdint>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace tallyra {

namespace {

// The kernel's struct sched_attr (its header clashes with the C library's <sched.h>); the size
// field tells the kernel which of its versions this is.
struct SchedulingAttributes {
    std::uint32_t size;
    std::uint32_t sched_policy;
    std::uint64_t sched_flags;
    std::int32_t sched_nice;
    std::uint32_t sched_priority;
    std::uint64_t sched_runtime;
    std::uint64_t sched_deadline;
    std::uint64_t sched_period;
    std::uint32_t sched_util_min;
    std::uint32_t sched_util_max;
};
static_assert(sizeof(SchedulingAttributes) == 56);

std::atomic<bool> g_kept{false};

bool readAttributes(SchedulingAttributes& attributes)
{
    return ::syscall(SYS_sched_getattr, 0, &attributes, unsigned(sizeof attributes), 0U) == 0;
}

// The shortest turn the kernel grants a task of the normal policies.
constexpr std::uint64_t kTurnNs = 100'000;

} // namespace

bool askForQuickWakeups()
{
#if defined(SYS_sched_getattr) && defined(SYS_sched_setattr)
    SchedulingAttributes attributes{};
    if (!readAttributes(attributes))
        return false;
    // Real-time, deadline and idle threads were placed there on purpose; their turns are not ours.
    if (attributes.sched_policy != SCHED_OTHER && attributes.sched_policy != SCHED_BATCH)
        return false;
    // Everything else read back is written back unchanged: a niced program stays niced.
    attributes.size = sizeof attributes;
    attributes.sched_flags = 0;
    attributes.sched_runtime = kTurnNs;
    if (::syscall(SYS_sched_setattr, 0, &attributes, 0U) != 0)
        return false;
    // Kernels before 6.12 accept the call and ignore the turn; they read back none.
    SchedulingAttributes kept{};
    if (!readAttributes(kept) || kept.sched_runtime != kTurnNs)
        return false;
    g_kept.store(true, std::memory_order_relaxed);
    return true;
#else
    return false;
#endif
}

bool quickWakeupsKept()
{
    return g_kept.load(std::memory_order_relaxed);
}

} // namespace tallyra
