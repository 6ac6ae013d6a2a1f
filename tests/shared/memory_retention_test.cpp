#include "platform/memory_retention.h"

#include "platform/work_pool.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <optional>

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

} // namespace
} // namespace tallyra
