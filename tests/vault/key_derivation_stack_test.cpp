// The vault key is derived on the program's work pool. libargon2 leaves its output in the dead
// frames below its caller, where a core or swap would find the key long after the vault locked:
// the pool's thread clears them once the derivation is done. The same goes for its vector
// registers, which an idle thread keeps as they were and a core shows. Nor does the derivation
// wait for Qt's global pool, which the window's painting needs.
#include "platform/work_pool.h"
#include "support/held_pool.h"
#include "support/wait_until.h"
#include "vault/domain/kdf_parameters.h"
#include "vault/domain/secret_text.h"
#include "vault/infrastructure/cryptography_impl.h"

#include <gtest/gtest.h>

#include <QCoro/QCoroTask>
#include <QFuture>
#include <QMutex>
#include <QSemaphore>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>
#include <thread>

#include <cpuid.h>
#include <pthread.h>
#include <semaphore.h>
#include <signal.h>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

using namespace tallyra;

namespace {

const QString kPassword = QStringLiteral("clave maestra del estudio 2025");

struct StackRange {
    const char* low = nullptr;
    const char* high = nullptr;
    // The thread whose stack it is.
    pthread_t thread{};
};

// The stacks of the work pool's threads, every one of them made now. Each thread takes one job:
// every job waits until all have started, so no thread takes two.
QList<StackRange> workPoolStacks()
{
    const int threads = workPool().maxThreadCount();
    QSemaphore started;
    QSemaphore go;
    QMutex mutex;
    QList<StackRange> stacks;
    QList<QFuture<void>> jobs;
    for (int i = 0; i < threads; ++i)
        jobs << runOnWorkPool([&] {
            started.release();
            go.acquire();
            pthread_attr_t attributes;
            if (::pthread_getattr_np(::pthread_self(), &attributes) != 0)
                return;
            void* base = nullptr;
            std::size_t size = 0;
            ::pthread_attr_getstack(&attributes, &base, &size);
            ::pthread_attr_destroy(&attributes);
            const QMutexLocker locked(&mutex);
            stacks << StackRange{static_cast<const char*>(base), static_cast<const char*>(base) + size,
                                 ::pthread_self()};
        });
    started.acquire(threads);
    go.release(threads);
    for (QFuture<void>& job : jobs)
        job.waitForFinished();
    return stacks;
}

// How many copies of `needle` the stacks hold, read from this thread while their own wait for
// work: as a core taken then would show them. Pages never touched (not resident) hold nothing.
int copiesIn(const QList<StackRange>& stacks, const QByteArray& needle)
{
    const auto page = std::size_t(::sysconf(_SC_PAGESIZE));
    int copies = 0;
    for (const StackRange& stack : stacks) {
        for (const char* at = stack.low; at < stack.high; at += page) {
            unsigned char resident = 0;
            if (::mincore(const_cast<char*>(at), page, &resident) != 0 || (resident & 1) == 0)
                continue;
            // A copy may begin on this page and end on the next.
            const char* end = std::min(at + page + std::size_t(needle.size()) - 1, stack.high);
            for (const char* from = at; from < at + page;) {
                const void* found =
                    ::memmem(from, std::size_t(end - from), needle.constData(), std::size_t(needle.size()));
                if (!found)
                    break;
                ++copies;
                from = static_cast<const char*>(found) + 1;
            }
        }
    }
    return copies;
}

// Leaves `secret` in a frame `depth` KiB below the caller's, as a library's inner function leaves
// what it worked on.
[[gnu::noinline]] void leaveSecretBelow(const QByteArray& secret, int depth)
{
    volatile char frame[1024];
    frame[0] = char(depth);
    if (depth > 0)
        leaveSecretBelow(secret, depth - 1);
    else
        for (qsizetype i = 0; i < secret.size(); ++i)
            frame[64 + i] = secret[i];
    // Used after the call, so the call cannot reuse this frame.
    frame[1] = frame[0];
}

// Once every job of the work pool has ended, its threads kept. (waitForDone would end them, and a
// thread that ends hands its stack back to the system, emptied.)
bool workPoolIdle()
{
    return test::waitUntil([] { return workPool().activeThreadCount() == 0; }, 10000);
}

QCoro::Task<void> derive(std::shared_ptr<SecretKeyPtr> key)
{
    CryptographyImpl crypto;
    const KdfParameters settings;
    QByteArray salt(32, '\0');
    for (int i = 0; i < salt.size(); ++i)
        salt[i] = char(0x5a ^ (i * 37));
    auto deriving = crypto.deriveKey(SecretText::fromString(kPassword), salt, settings.iterations, settings.memoryKiB,
                                     settings.parallelism);
    *key = co_await std::move(deriving);
}

// The vault's own derivation, as setup and unlock run it; null when it did not end in 60 s.
SecretKeyPtr deriveTheVaultKey()
{
    auto key = std::make_shared<SecretKeyPtr>();
    QCoro::Task<void> deriving = derive(key);
    test::waitUntil([&] { return *key != nullptr; }, 60000);
    return *key;
}

// What the kernel saved of a thread's registers when a signal reached it: the XSAVE area, as a
// core's NT_X86_XSTATE note holds it. The handler runs on that thread after the kernel saved them.
constexpr int kRegistersSignal = SIGURG;
constexpr std::size_t kLegacyAreaBytes = 512;
unsigned char g_savedArea[16384];
std::size_t g_savedBytes = 0;
sem_t g_areaSaved;

void keepSavedArea(int, siginfo_t*, void* context)
{
    const auto* area = reinterpret_cast<const unsigned char*>(static_cast<ucontext_t*>(context)->uc_mcontext.fpregs);
    // The legacy area ends with bytes the kernel fills when an extended area follows: a magic
    // number, then (16 bytes in) the size of the whole.
    std::uint32_t magic = 0;
    std::uint32_t whole = kLegacyAreaBytes;
    std::memcpy(&magic, area + 464, sizeof magic);
    if (magic == 0x46505853U)
        std::memcpy(&whole, area + 480, sizeof whole);
    g_savedBytes = std::min<std::size_t>(whole, sizeof g_savedArea);
    std::memcpy(g_savedArea, area, g_savedBytes);
    ::sem_post(&g_areaSaved);
}

// The saved registers of `thread`, in 16-byte lanes: xmm0–15, the upper halves of ymm0–15 and
// zmm0–15, and zmm16–31, those the processor has and holds anything but zeros in. None when the
// thread did not answer.
std::optional<QList<QByteArray>> savedVectorLanes(pthread_t thread)
{
    static const bool ready = ::sem_init(&g_areaSaved, 0, 0) == 0;
    if (!ready)
        return std::nullopt;
    struct sigaction taking {};
    struct sigaction previous {};
    taking.sa_sigaction = &keepSavedArea;
    taking.sa_flags = SA_SIGINFO;
    sigemptyset(&taking.sa_mask);
    ::sigaction(kRegistersSignal, &taking, &previous);
    timespec until{};
    ::clock_gettime(CLOCK_REALTIME, &until);
    until.tv_sec += test::kPatienceMs / 1000;
    int waited = -1;
    if (::pthread_kill(thread, kRegistersSignal) == 0)
        while ((waited = ::sem_timedwait(&g_areaSaved, &until)) != 0 && errno == EINTR) {
        }
    ::sigaction(kRegistersSignal, &previous, nullptr);
    if (waited != 0)
        return std::nullopt;

    QList<QByteArray> lanes;
    const auto take = [&lanes](std::size_t offset, std::size_t bytes) {
        for (std::size_t at = offset; at + 16 <= offset + bytes && at + 16 <= g_savedBytes; at += 16)
            lanes << QByteArray(reinterpret_cast<const char*>(g_savedArea) + at, 16);
    };
    // Which parts the area holds: a part in its first state (all zeros) is left out of it.
    std::uint64_t present = 0b10;
    if (g_savedBytes > kLegacyAreaBytes + sizeof present)
        std::memcpy(&present, g_savedArea + kLegacyAreaBytes, sizeof present);
    if (present & (1U << 1))
        take(160, 256);
    for (const unsigned part : {2U, 6U, 7U}) {
        unsigned size = 0, offset = 0, unused = 0;
        if ((present & (1U << part)) && __get_cpuid_count(0xd, part, &size, &offset, &unused, &unused))
            take(offset, size);
    }
    return lanes;
}

// Puts the 16 bytes at `pattern` into every lane of every vector register this processor has.
[[gnu::target("avx512f"), gnu::noinline]] void fillZmm(const char* pattern)
{
    asm volatile("vbroadcasti32x4 (%0), %%zmm0\n\t"
                 "vmovdqa64 %%zmm0, %%zmm1\n\tvmovdqa64 %%zmm0, %%zmm2\n\tvmovdqa64 %%zmm0, %%zmm3\n\t"
                 "vmovdqa64 %%zmm0, %%zmm4\n\tvmovdqa64 %%zmm0, %%zmm5\n\tvmovdqa64 %%zmm0, %%zmm6\n\t"
                 "vmovdqa64 %%zmm0, %%zmm7\n\tvmovdqa64 %%zmm0, %%zmm8\n\tvmovdqa64 %%zmm0, %%zmm9\n\t"
                 "vmovdqa64 %%zmm0, %%zmm10\n\tvmovdqa64 %%zmm0, %%zmm11\n\tvmovdqa64 %%zmm0, %%zmm12\n\t"
                 "vmovdqa64 %%zmm0, %%zmm13\n\tvmovdqa64 %%zmm0, %%zmm14\n\tvmovdqa64 %%zmm0, %%zmm15\n\t"
                 "vmovdqa64 %%zmm0, %%zmm16\n\tvmovdqa64 %%zmm0, %%zmm17\n\tvmovdqa64 %%zmm0, %%zmm18\n\t"
                 "vmovdqa64 %%zmm0, %%zmm19\n\tvmovdqa64 %%zmm0, %%zmm20\n\tvmovdqa64 %%zmm0, %%zmm21\n\t"
                 "vmovdqa64 %%zmm0, %%zmm22\n\tvmovdqa64 %%zmm0, %%zmm23\n\tvmovdqa64 %%zmm0, %%zmm24\n\t"
                 "vmovdqa64 %%zmm0, %%zmm25\n\tvmovdqa64 %%zmm0, %%zmm26\n\tvmovdqa64 %%zmm0, %%zmm27\n\t"
                 "vmovdqa64 %%zmm0, %%zmm28\n\tvmovdqa64 %%zmm0, %%zmm29\n\tvmovdqa64 %%zmm0, %%zmm30\n\t"
                 "vmovdqa64 %%zmm0, %%zmm31"
                 :
                 : "r"(pattern)
                 : "memory", "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9", "xmm10",
                   "xmm11", "xmm12", "xmm13", "xmm14", "xmm15", "xmm16", "xmm17", "xmm18", "xmm19", "xmm20", "xmm21",
                   "xmm22", "xmm23", "xmm24", "xmm25", "xmm26", "xmm27", "xmm28", "xmm29", "xmm30", "xmm31");
}

[[gnu::target("avx"), gnu::noinline]] void fillYmm(const char* pattern)
{
    asm volatile("vbroadcastf128 (%0), %%ymm0\n\t"
                 "vmovdqa %%ymm0, %%ymm1\n\tvmovdqa %%ymm0, %%ymm2\n\tvmovdqa %%ymm0, %%ymm3\n\t"
                 "vmovdqa %%ymm0, %%ymm4\n\tvmovdqa %%ymm0, %%ymm5\n\tvmovdqa %%ymm0, %%ymm6\n\t"
                 "vmovdqa %%ymm0, %%ymm7\n\tvmovdqa %%ymm0, %%ymm8\n\tvmovdqa %%ymm0, %%ymm9\n\t"
                 "vmovdqa %%ymm0, %%ymm10\n\tvmovdqa %%ymm0, %%ymm11\n\tvmovdqa %%ymm0, %%ymm12\n\t"
                 "vmovdqa %%ymm0, %%ymm13\n\tvmovdqa %%ymm0, %%ymm14\n\tvmovdqa %%ymm0, %%ymm15"
                 :
                 : "r"(pattern)
                 : "memory", "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9", "xmm10",
                   "xmm11", "xmm12", "xmm13", "xmm14", "xmm15");
}

[[gnu::noinline]] void fillXmm(const char* pattern)
{
    asm volatile("movdqu (%0), %%xmm0\n\t"
                 "movdqa %%xmm0, %%xmm1\n\tmovdqa %%xmm0, %%xmm2\n\tmovdqa %%xmm0, %%xmm3\n\t"
                 "movdqa %%xmm0, %%xmm4\n\tmovdqa %%xmm0, %%xmm5\n\tmovdqa %%xmm0, %%xmm6\n\t"
                 "movdqa %%xmm0, %%xmm7\n\tmovdqa %%xmm0, %%xmm8\n\tmovdqa %%xmm0, %%xmm9\n\t"
                 "movdqa %%xmm0, %%xmm10\n\tmovdqa %%xmm0, %%xmm11\n\tmovdqa %%xmm0, %%xmm12\n\t"
                 "movdqa %%xmm0, %%xmm13\n\tmovdqa %%xmm0, %%xmm14\n\tmovdqa %%xmm0, %%xmm15"
                 :
                 : "r"(pattern)
                 : "memory", "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9", "xmm10",
                   "xmm11", "xmm12", "xmm13", "xmm14", "xmm15");
}

void fillVectorRegisters(const char* pattern)
{
    if (__builtin_cpu_supports("avx512f"))
        fillZmm(pattern);
    else if (__builtin_cpu_supports("avx"))
        fillYmm(pattern);
    else
        fillXmm(pattern);
}

// How many saved lanes hold either half of `secret` (16 or 32 bytes).
qsizetype lanesHolding(const QList<QByteArray>& lanes, const QByteArray& secret)
{
    return std::count_if(lanes.cbegin(), lanes.cend(), [&secret](const QByteArray& lane) {
        return lane == secret.first(16) || lane == secret.last(16);
    });
}

} // namespace

TEST(KeyDerivationStackTest, TheDerivationLeavesNoCopyOfTheKeyOrPasswordOnItsWorkersStack)
{
    // Every thread of the pool is made first, so the derivation runs on one of them.
    const QList<StackRange> stacks = workPoolStacks();
    ASSERT_EQ(stacks.size(), workPool().maxThreadCount());
    const SecretKeyPtr key = deriveTheVaultKey();
    ASSERT_NE(key, nullptr);
    ASSERT_TRUE(workPoolIdle());
    const QByteArray keyBytes(reinterpret_cast<const char*>(key->data()), qsizetype(key->size()));
    EXPECT_EQ(copiesIn(stacks, keyBytes), 0) << "copies of the key stayed in a worker's stack";
    EXPECT_EQ(copiesIn(stacks, kPassword.toUtf8()), 0) << "copies of the password stayed in a worker's stack";
}

// Whatever a job leaves in the frames below it goes with the job, on its own thread: a secret left
// 8 KiB down is not there once the job has ended.
TEST(KeyDerivationStackTest, WhatAJobOfTheWorkPoolLeftInItsDeadFramesIsCleared)
{
    const QList<StackRange> stacks = workPoolStacks();
    QByteArray secret(32, Qt::Uninitialized);
    for (qsizetype i = 0; i < secret.size(); ++i)
        secret[i] = char(0xa5 ^ (i * 11));
    runOnWorkPool(&leaveSecretBelow, secret, 32).waitForFinished();
    ASSERT_TRUE(workPoolIdle());
    EXPECT_EQ(copiesIn(stacks, secret), 0);
}

TEST(KeyDerivationStackTest, TheDerivationNeedsNoneOfQtsGlobalPool)
{
    const test::HeldPool held(test::qtGlobalPool());
    EXPECT_NE(deriveTheVaultKey(), nullptr);
}

// A job's registers are zeroed on its thread once it has ended: the pattern it put in every one of
// them is gone from what an idle worker holds. A thread that clears nothing shows the same pattern
// to the same reading.
TEST(WorkPoolRegistersTest, WhatAJobLeftInTheVectorRegistersIsGoneOnceItHasEnded)
{
    const QByteArray pattern = QByteArrayLiteral("\x5c\x13\xa7\x42\xe9\x0d\x71\xb6\x38\xc4\x9f\x26\x8b\x50\xfa\x61");
    const char* bytes = pattern.constData();
    struct Case {
        const char* name;
        bool onWorkPool;
        bool patternStays;
    };
    for (const Case c : {Case{"a thread of its own", false, true}, Case{"a job of the work pool", true, false}}) {
        SCOPED_TRACE(c.name);
        std::atomic<pthread_t> ran{};
        std::atomic<bool> filled = false;
        QSemaphore ended;
        std::thread own;
        if (c.onWorkPool) {
            startOnWorkPool([&ran, &filled, bytes] {
                ran = ::pthread_self();
                filled = true;
                fillVectorRegisters(bytes);
            });
        } else {
            own = std::thread([&ran, &filled, &ended, bytes] {
                ran = ::pthread_self();
                fillVectorRegisters(bytes);
                filled = true;
                ended.acquire();
            });
        }
        ASSERT_TRUE(test::waitUntil([&] { return filled.load(); }));
        ASSERT_TRUE(workPoolIdle());
        const std::optional<QList<QByteArray>> lanes = savedVectorLanes(ran);
        if (own.joinable()) {
            ended.release();
            own.join();
        }
        ASSERT_TRUE(lanes) << "the thread's registers could not be read";
        EXPECT_EQ(lanesHolding(*lanes, pattern) > 0, c.patternStays) << lanesHolding(*lanes, pattern) << " lanes";
    }
}

// The key the derivation made (the C library's copies pass it through vector registers) stays in
// no register of any worker once the pool is idle.
TEST(WorkPoolRegistersTest, NoThreadOfThePoolHoldsTheVaultKeyInItsRegisters)
{
    const QList<StackRange> threads = workPoolStacks();
    const SecretKeyPtr key = deriveTheVaultKey();
    ASSERT_NE(key, nullptr);
    ASSERT_TRUE(workPoolIdle());
    const QByteArray keyBytes(reinterpret_cast<const char*>(key->data()), qsizetype(key->size()));
    for (const StackRange& thread : threads) {
        const std::optional<QList<QByteArray>> lanes = savedVectorLanes(thread.thread);
        ASSERT_TRUE(lanes) << "a worker's registers could not be read";
        EXPECT_EQ(lanesHolding(*lanes, keyBytes), 0);
    }
}
