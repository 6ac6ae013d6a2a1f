// The vault key is derived on the program's work pool. libargon2 leaves its output in the dead
// frames below its caller, where a core or swap would find the key long after the vault locked:
// the pool's thread clears them once the derivation is done. Nor does the derivation wait for Qt's
// global pool, which the window's painting needs.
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
#include <cstring>
#include <memory>
#include <optional>

#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

using namespace tallyra;

namespace {

const QString kPassword = QStringLiteral("clave maestra del estudio 2025");

struct StackRange {
    const char* low = nullptr;
    const char* high = nullptr;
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
            stacks << StackRange{static_cast<const char*>(base), static_cast<const char*>(base) + size};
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
    const test::HeldPool held(*QThreadPool::globalInstance());
    EXPECT_NE(deriveTheVaultKey(), nullptr);
}
