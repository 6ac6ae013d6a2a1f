#include "platform/work_pool.h"

#include <QThreadPool>

#include <cstddef>
#include <string.h> // explicit_bzero: a wipe the compiler may not drop

namespace tallyra {

namespace {

// Deeper than the libraries a job calls go below its frame: libargon2 about 6 KiB, OpenSSL's key
// generation, signing and PEM decryption about 5 KiB.
constexpr std::size_t kClearedStretch = 64 * 1024;

class WorkPool final : public QThreadPool {
public:
    WorkPool() { setObjectName(QStringLiteral("tallyra-work")); }
};

Q_GLOBAL_STATIC(WorkPool, g_workPool)

#if defined(__x86_64__)
// The widest registers this processor and its system let a program use. The C library's own
// copies and compares use zmm16–31 where AVX-512 is there (they need no vzeroupper), which
// vzeroall does not reach.
enum class VectorRegisters { sse, avx, avx512 };

VectorRegisters vectorRegisters()
{
    // The compiler's checks include the system's: a register set the kernel does not save is off.
    static const VectorRegisters widest = __builtin_cpu_supports("avx512f") ? VectorRegisters::avx512
        : __builtin_cpu_supports("avx")                                      ? VectorRegisters::avx
                                                                             : VectorRegisters::sse;
    return widest;
}

[[gnu::target("avx512f")]] void zeroZmm()
{
    asm volatile("vpxord %%zmm0, %%zmm0, %%zmm0\n\tvpxord %%zmm1, %%zmm1, %%zmm1\n\t"
                 "vpxord %%zmm2, %%zmm2, %%zmm2\n\tvpxord %%zmm3, %%zmm3, %%zmm3\n\t"
                 "vpxord %%zmm4, %%zmm4, %%zmm4\n\tvpxord %%zmm5, %%zmm5, %%zmm5\n\t"
                 "vpxord %%zmm6, %%zmm6, %%zmm6\n\tvpxord %%zmm7, %%zmm7, %%zmm7\n\t"
                 "vpxord %%zmm8, %%zmm8, %%zmm8\n\tvpxord %%zmm9, %%zmm9, %%zmm9\n\t"
                 "vpxord %%zmm10, %%zmm10, %%zmm10\n\tvpxord %%zmm11, %%zmm11, %%zmm11\n\t"
                 "vpxord %%zmm12, %%zmm12, %%zmm12\n\tvpxord %%zmm13, %%zmm13, %%zmm13\n\t"
                 "vpxord %%zmm14, %%zmm14, %%zmm14\n\tvpxord %%zmm15, %%zmm15, %%zmm15\n\t"
                 "vpxord %%zmm16, %%zmm16, %%zmm16\n\tvpxord %%zmm17, %%zmm17, %%zmm17\n\t"
                 "vpxord %%zmm18, %%zmm18, %%zmm18\n\tvpxord %%zmm19, %%zmm19, %%zmm19\n\t"
                 "vpxord %%zmm20, %%zmm20, %%zmm20\n\tvpxord %%zmm21, %%zmm21, %%zmm21\n\t"
                 "vpxord %%zmm22, %%zmm22, %%zmm22\n\tvpxord %%zmm23, %%zmm23, %%zmm23\n\t"
                 "vpxord %%zmm24, %%zmm24, %%zmm24\n\tvpxord %%zmm25, %%zmm25, %%zmm25\n\t"
                 "vpxord %%zmm26, %%zmm26, %%zmm26\n\tvpxord %%zmm27, %%zmm27, %%zmm27\n\t"
                 "vpxord %%zmm28, %%zmm28, %%zmm28\n\tvpxord %%zmm29, %%zmm29, %%zmm29\n\t"
                 "vpxord %%zmm30, %%zmm30, %%zmm30\n\tvpxord %%zmm31, %%zmm31, %%zmm31\n\t"
                 // The upper halves are zero now; this also tells the processor so, sparing the
                 // SSE code that follows a transition.
                 "vzeroupper"
                 :
                 :
                 : "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9", "xmm10", "xmm11",
                   "xmm12", "xmm13", "xmm14", "xmm15", "xmm16", "xmm17", "xmm18", "xmm19", "xmm20", "xmm21", "xmm22",
                   "xmm23", "xmm24", "xmm25", "xmm26", "xmm27", "xmm28", "xmm29", "xmm30", "xmm31");
}

[[gnu::target("avx")]] void zeroYmm()
{
    asm volatile("vzeroall"
                 :
                 :
                 : "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9", "xmm10", "xmm11",
                   "xmm12", "xmm13", "xmm14", "xmm15");
}

void zeroXmm()
{
    asm volatile("pxor %%xmm0, %%xmm0\n\tpxor %%xmm1, %%xmm1\n\tpxor %%xmm2, %%xmm2\n\tpxor %%xmm3, %%xmm3\n\t"
                 "pxor %%xmm4, %%xmm4\n\tpxor %%xmm5, %%xmm5\n\tpxor %%xmm6, %%xmm6\n\tpxor %%xmm7, %%xmm7\n\t"
                 "pxor %%xmm8, %%xmm8\n\tpxor %%xmm9, %%xmm9\n\tpxor %%xmm10, %%xmm10\n\tpxor %%xmm11, %%xmm11\n\t"
                 "pxor %%xmm12, %%xmm12\n\tpxor %%xmm13, %%xmm13\n\tpxor %%xmm14, %%xmm14\n\tpxor %%xmm15, %%xmm15"
                 :
                 :
                 : "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9", "xmm10", "xmm11",
                   "xmm12", "xmm13", "xmm14", "xmm15");
}
#endif

// Zeroes every vector register of this thread (xmm, ymm and zmm, as many as the processor has).
// A library that derives or copies a key leaves it there, and an idle thread keeps it until some
// later work overwrites them: a core shows the registers of every thread.
[[gnu::noinline]] void clearVectorRegisters()
{
#if defined(__x86_64__)
    switch (vectorRegisters()) {
    case VectorRegisters::avx512:
        zeroZmm();
        break;
    case VectorRegisters::avx:
        zeroYmm();
        break;
    case VectorRegisters::sse:
        zeroXmm();
        break;
    }
#endif
    // On other processors nothing is cleared: their registers are not handled yet.
}

} // namespace

QThreadPool& workPool()
{
    return *g_workPool;
}

void waitForWorkPool()
{
    g_workPool->waitForDone();
}

[[gnu::noinline]] void clearStackBelow()
{
    // The registers first: whatever saves them on the stack from here on (the dynamic linker,
    // binding a function on its first call, saves them all) saves zeros.
    clearVectorRegisters();
    unsigned char stretch[kClearedStretch];
    explicit_bzero(stretch, sizeof stretch);
    // The array is the point of the call: kept, with its wipe, whatever the optimiser sees.
    asm volatile("" : : "r"(stretch) : "memory");
}

namespace detail {

void startJob(QRunnable* job)
{
    job->setAutoDelete(true);
    g_workPool->start(job);
}

} // namespace detail

} // namespace tallyra
