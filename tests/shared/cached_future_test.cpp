#include "shared/application/cached_future.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

#include <QTimer>

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTimer>

#include <optional>
#include <stdexcept>

namespace tallyra {
namespace {

// A load with its own copies of what it needs, as the program's loaders are: the loader itself
// goes with its cached value.
QCoro::Task<int> loadAfter(QTimer* gate, bool failing)
{
    co_await qCoro(gate, &QTimer::timeout);
    if (failing)
        throw std::runtime_error("sin datos");
    co_return 42;
}

QCoro::Task<void> readInto(CachedFuture<int>* future, std::optional<int>* value, bool* failed)
{
    try {
        QCoro::Task<int> read = future->get();
        *value = co_await std::move(read);
    } catch (const std::runtime_error&) {
        *failed = true;
    }
}

// A screen may drop its cached value while the load runs (the page closes, a new editor starts
// afresh): the load ends without touching what is gone, and its reader gets the outcome.
TEST(CachedFutureTest, DroppedWhileLoadingItsReaderStillGetsTheOutcome)
{
    for (const bool failing : {false, true}) {
        SCOPED_TRACE(failing ? "the load fails" : "the load succeeds");
        QTimer gate;
        gate.setSingleShot(true);
        auto* future = new CachedFuture<int>([&gate, failing] { return loadAfter(&gate, failing); });
        std::optional<int> value;
        bool failed = false;
        QCoro::Task<void> reader = readInto(future, &value, &failed);
        EXPECT_EQ(future->state(), CachedFutureBase::State::loading);
        delete future;
        gate.start(0);
        test::runTask(std::move(reader));
        EXPECT_EQ(value, failing ? std::nullopt : std::optional<int>(42));
        EXPECT_EQ(failed, failing);
    }
}

} // namespace
} // namespace tallyra
