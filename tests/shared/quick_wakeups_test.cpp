#include "platform/quick_wakeups.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace tallyra {
namespace {

struct Attributes {
    std::uint32_t size;
    std::uint32_t policy;
    std::uint64_t flags;
    std::int32_t nice;
    std::uint32_t priority;
    std::uint64_t runtime;
    std::uint64_t deadline;
    std::uint64_t period;
    std::uint32_t utilMin;
    std::uint32_t utilMax;
};

Attributes current()
{
    Attributes attributes{};
    EXPECT_EQ(::syscall(SYS_sched_getattr, 0, &attributes, unsigned(sizeof attributes), 0U), 0);
    return attributes;
}

// On a thread of its own, so the test program's threads keep their settings.
void onOwnThread(const std::function<void()>& body)
{
    std::thread thread(body);
    thread.join();
}

TEST(QuickWakeupsTest, AThreadGetsShortTurnsAndKeepsItsPolicyAndNiceness)
{
    struct Case {
        const char* name;
        int nice;
    };
    for (const Case& c : {Case{"default", 0}, Case{"niced by the user", 7}}) {
        SCOPED_TRACE(c.name);
        onOwnThread([&] {
            ASSERT_EQ(::setpriority(PRIO_PROCESS, ::gettid(), c.nice), 0);
            const Attributes before = current();
            const bool kept = askForQuickWakeups();
            const Attributes after = current();
            EXPECT_EQ(after.policy, unsigned(SCHED_OTHER));
            EXPECT_EQ(after.nice, c.nice);
            EXPECT_EQ(::getpriority(PRIO_PROCESS, ::gettid()), c.nice);
            // Kernels before 6.12 take the request and ignore the turn.
            if (kept) {
                EXPECT_EQ(after.runtime, 100'000U);
                EXPECT_TRUE(quickWakeupsKept());
            } else {
                EXPECT_EQ(after.runtime, before.runtime);
            }
        });
    }
}

TEST(QuickWakeupsTest, AThreadPlacedInAnotherPolicyIsLeftThere)
{
    onOwnThread([] {
        const sched_param none{};
        ASSERT_EQ(::sched_setscheduler(0, SCHED_IDLE, &none), 0);
        const Attributes before = current();
        EXPECT_FALSE(askForQuickWakeups());
        const Attributes after = current();
        EXPECT_EQ(after.policy, unsigned(SCHED_IDLE));
        EXPECT_EQ(after.runtime, before.runtime);
    });
}

} // namespace
} // namespace tallyra
