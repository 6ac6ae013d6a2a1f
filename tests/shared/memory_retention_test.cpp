#include "platform/memory_retention.h"

#include "platform/work_pool.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <future>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace tallyra {
namespace {

#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__)
constexpr std::size_t kSize = 24 * 1024 * 1024;

void* usedBlock()
{
    void* block = std::malloc(kSize);
    if (block)
        std::memset(block, 1, kSize);
    asm volatile("" : : "g"(block) : "memory"); // the allocation is really made and used
    return block;
}
#endif

TEST(MemoryRetentionTest, ABigBlockStaysInTheHeapWhileKeptAndIsHandedBackWhenTheLastHolderEnds)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer brings its own allocator";
#elif defined(__GLIBC__)
    ASSERT_TRUE(FreedMemoryKept::supported());
    std::optional<FreedMemoryKept> outer(std::in_place);
    {
        const FreedMemoryKept inner; // nested: its end changes nothing while the outer one lives
        (void)inner;
    }
    const struct mallinfo2 before = mallinfo2();
    void* block = usedBlock();
    ASSERT_NE(block, nullptr);
    const struct mallinfo2 held = mallinfo2();
    // Not a mapping of its own, which freeing would give back to the system at once.
    EXPECT_EQ(held.hblkhd, before.hblkhd);
    std::free(block);
    const struct mallinfo2 kept = mallinfo2();
    // Kept as free heap for the next batch, nothing handed back.
    EXPECT_EQ(kept.arena, held.arena);
    EXPECT_GE(kept.fordblks, kSize);
    EXPECT_GE(kept.keepcost, kSize);

    outer.reset();
    waitForWorkPool();
    // The last holder gave the free top back...
    EXPECT_LT(mallinfo2().keepcost, kSize / 4);
    // ...and a big block is again a mapping of its own, returned when freed.
    const struct mallinfo2 unmapped = mallinfo2();
    void* again = usedBlock();
    ASSERT_NE(again, nullptr);
    EXPECT_GE(mallinfo2().hblkhd, unmapped.hblkhd + kSize);
    std::free(again);
    EXPECT_EQ(mallinfo2().hblkhd, unmapped.hblkhd);
#else
    GTEST_SKIP() << "no allocator settings on this C library";
#endif
}


#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__)
// What a block held once freed, read as a core would show it (through /proc/self/mem, not through
// the pointer): 128 bytes past the allocator's own bookkeeping at its start, into an array of
// another size than the block, which could otherwise be the block itself again.
QByteArray freedMiddle(quintptr block)
{
    QByteArray middle(128, '?');
    const int memory = ::open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
    const ssize_t got = ::pread(memory, middle.data(), std::size_t(middle.size()), off_t(block + 64));
    ::close(memory);
    return got == middle.size() ? middle : QByteArray();
}

// A block filled with `fill` and freed on this thread; what it still holds.
QByteArray freedAfterUse(char fill)
{
    constexpr std::size_t kBlock = 512;
    auto* block = static_cast<char*>(std::malloc(kBlock));
    std::memset(block, fill, kBlock);
    asm volatile("" : : "g"(block) : "memory");
    const auto address = quintptr(block);
    std::free(block);
    return freedMiddle(address);
}
#endif

// While a thread holds FreedMemoryWiped, what it frees is overwritten, and so is what a thread it
// starts frees; another thread's frees meanwhile, and this thread's once it lets go, are left as
// they are (no one else pays).
TEST(MemoryRetentionTest, OnlyAWipingThreadAndTheThreadsItStartsOverwriteWhatTheyFree)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer brings its own allocator";
#elif defined(__GLIBC__)
    ASSERT_TRUE(FreedMemoryWiped::supported());
    const QByteArray kept(128, 'k');
    const QByteArray wiped(128, '\0');
    QByteArray elsewhere;
    QByteArray started;
    QByteArray here;
    std::promise<void> go;
    // Started before, and freeing while this thread wipes.
    std::thread before([&, going = go.get_future()] {
        going.wait();
        elsewhere = freedAfterUse('k');
    });
    {
        const FreedMemoryWiped wiping;
        here = freedAfterUse('s');
        std::thread([&] { started = freedAfterUse('s'); }).join();
        go.set_value();
        before.join();
    }
    EXPECT_EQ(here, wiped);
    EXPECT_EQ(started, wiped);
    EXPECT_EQ(elsewhere, kept);
    EXPECT_EQ(freedAfterUse('k'), kept) << "once let go, this thread frees as before";
#else
    GTEST_SKIP() << "no allocator settings on this C library";
#endif
}

} // namespace
} // namespace tallyra
