#include "platform/memory_retention.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace tallyra {

bool keepFreedMemoryForReuse()
{
#if defined(__GLIBC__)
    // Blocks up to 32 MiB (the largest the setting takes) come from the heap and are reused;
    // the heap gives back its free top only past 256 MiB.
    constexpr int kMappedFrom = 32 * 1024 * 1024;
    constexpr int kTrimmedFrom = 256 * 1024 * 1024;
    return mallopt(M_MMAP_THRESHOLD, kMappedFrom) == 1 && mallopt(M_TRIM_THRESHOLD, kTrimmedFrom) == 1;
#else
    return false;
#endif
}

} // namespace tallyra
