#include "platform/work_pool.h"
#include "support/qt_pool_watch.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <QSemaphore>
#include <QThreadPool>

namespace tallyra {

// The watch that fails a test process whose code started a thread of Qt's global pool sees such
// a thread once it runs, and not the program's own pool's.
TEST(QtPoolWatchTest, SeesAThreadOfQtsGlobalPoolAndNotTheProgramsOwn)
{
    const int before = test::qtGlobalPoolThreads();

    QSemaphore ranOwn;
    workPool().start([&ranOwn] { ranOwn.release(); });
    ASSERT_TRUE(ranOwn.tryAcquire(1, test::kPatienceMs));
    EXPECT_EQ(test::qtGlobalPoolThreads(), before);

    test::expectQtGlobalPoolUse();
    QSemaphore ran;
    QThreadPool::globalInstance()->start([&ran] { ran.release(); });
    ASSERT_TRUE(ran.tryAcquire(1, test::kPatienceMs));
    // The thread names itself as it starts, before the job runs.
    EXPECT_TRUE(test::waitUntil([before] { return test::qtGlobalPoolThreads() > before; }));
}

} // namespace tallyra
