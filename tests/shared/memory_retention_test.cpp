#include "platform/memory_retention.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace tallyra {
namespace {

TEST(MemoryRetentionTest, ABigBlockComesFromTheHeapAndStaysThereOnceFreed)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer brings its own allocator";
#elif defined(__GLIBC__)
    ASSERT_TRUE(keepFreedMemoryForReuse());
    constexpr std::size_t kSize = 24 * 1024 * 1024;
    const struct mallinfo2 before = mallinfo2();
    void* block = std::malloc(kSize);
    ASSERT_NE(block, nullptr);
    std::memset(block, 1, kSize);
    asm volatile("" : : "g"(block) : "memory"); // the allocation is really made and used
    const struct mallinfo2 held = mallinfo2();
    // Not a mapping of its own, which freeing would give back to the system at once.
    EXPECT_EQ(held.hblkhd, before.hblkhd);
    std::free(block);
    const struct mallinfo2 after = mallinfo2();
    // Kept as free heap for the next batch, nothing handed back.
    EXPECT_EQ(after.arena, held.arena);
    EXPECT_GE(after.fordblks, kSize);
#else
    GTEST_SKIP() << "no allocator settings on this C library";
#endif
}

} // namespace
} // namespace tallyra
