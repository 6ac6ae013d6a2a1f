#include "support/qt_pool_watch.h"

#include <gtest/gtest.h>

#include <QThreadPool>

#include <atomic>

// The test programs are linked with --wrap for this symbol (tests/CMakeLists.txt): a call from
// their objects reaches the first function, the second is Qt's own.
QThreadPool* wrappedGlobalInstance() asm("__wrap__ZN11QThreadPool14globalInstanceEv");
QThreadPool* realGlobalInstance() asm("__real__ZN11QThreadPool14globalInstanceEv");

namespace {

std::atomic<int> g_asked{0};

class PoolListener final : public ::testing::EmptyTestEventListener {
public:
    void OnTestStart(const ::testing::TestInfo&) override { g_asked = 0; }
    void OnTestEnd(const ::testing::TestInfo&) override { tallyra::test::expectQtGlobalPoolUnasked(); }
};

} // namespace

QThreadPool* wrappedGlobalInstance()
{
    ++g_asked;
    return realGlobalInstance();
}

namespace tallyra::test {

void expectQtGlobalPoolUnasked()
{
    if (const int asked = g_asked.exchange(0); asked > 0)
        ADD_FAILURE() << "The code under test asked for Qt's global pool " << asked
                      << " time(s) (QtConcurrent without a pool, a continuation launched Async, "
                         "QThreadPool::globalInstance): the program's work runs on its own pool, through "
                         "runOnWorkPool in platform/work_pool.h.";
}

QThreadPool& qtGlobalPool()
{
    return *realGlobalInstance();
}

void watchQtGlobalPool()
{
    // After the printer, so that a failure raised at a test's end is told with that test.
    ::testing::UnitTest::GetInstance()->listeners().Append(new PoolListener);
}

} // namespace tallyra::test
