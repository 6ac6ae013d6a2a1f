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
