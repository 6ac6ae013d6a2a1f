#include "platform/work_pool.h"
#include "support/qt_pool_watch.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <QFuture>
#include <QImage>
#include <QSemaphore>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <functional>

namespace tallyra {

namespace {

using SharedPool = QThreadPool;
#define TALLYRA_SHARED_POOL QThreadPool::globalInstance

struct PoolCase {
    const char* what;
    std::function<void()> run;
    bool asksForQtsPool;
};

void startAndWait(QThreadPool* pool)
{
    QSemaphore ran;
    pool->start([&ran] { ran.release(); });
    ran.acquire();
}

QFuture<int> readyFuture()
{
    return runOnWorkPool([] { return 1; });
}

} // namespace

// Every way code reaches Qt's global pool fails the test it runs in, however it is spelled; the
// program's own pool does not, nor Qt's own use of its pool (an image converted in slices).
TEST(QtPoolWatchTest, CodeThatAsksForQtsGlobalPoolFailsItsTest)
{
    const PoolCase cases[] = {
        {"QtConcurrent::run without a pool", [] { QtConcurrent::run([] { return 2; }).waitForFinished(); }, true},
        {"the instance behind a comment", [] { startAndWait(QThreadPool::/* shared */ globalInstance()); }, true},
        {"the instance through a type alias", [] { startAndWait(SharedPool::globalInstance()); }, true},
        {"the instance through a macro", [] { startAndWait(TALLYRA_SHARED_POOL()); }, true},
        {"a continuation launched Async by its enumerator's bare name",
         [] {
             using enum QtFuture::Launch;
             readyFuture().then(Async, [](int value) { return value + 1; }).waitForFinished();
         },
         true},
        {"a continuation launched by the enumeration's value",
         [] { readyFuture().then(QtFuture::Launch(1), [](int value) { return value + 1; }).waitForFinished(); },
         true},
        {"a job on the program's own pool", [] { readyFuture().waitForFinished(); }, false},
        {"Qt converting a large image in slices on its pool",
         [] {
             QImage image(2048, 2048, QImage::Format_ARGB32);
             image.fill(Qt::darkCyan);
             EXPECT_FALSE(image.convertToFormat(QImage::Format_RGB888).isNull());
             EXPECT_FALSE(image.scaled(1500, 1500, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).isNull());
         },
         false},
    };
    for (const PoolCase& c : cases) {
        SCOPED_TRACE(c.what);
        c.run();
        if (c.asksForQtsPool)
            EXPECT_NONFATAL_FAILURE(test::expectQtGlobalPoolUnasked(), "asked for Qt's global pool");
        else
            test::expectQtGlobalPoolUnasked();
    }
}

#undef TALLYRA_SHARED_POOL

} // namespace tallyra
