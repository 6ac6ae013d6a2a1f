/*
 * Runs a task detached, counts it while it is running and hands whatever it throws to the
 * uncaught-error handler.
 */
#include "shared/logging/fire_and_forget.h"

#include "shared/logging/error_handlers.h"
#include "shared/logging/stack_trace.h"

#include <atomic>

namespace tallyra {

namespace {
std::atomic<int> g_detachedRunning{0};
} // namespace

int detachedTasksRunning()
{
    // Pairs with the release half of the decrement, so a reader that sees zero also sees what the
    // ended tasks wrote.
    return g_detachedRunning.load(std::memory_order_acquire);
}

namespace detail {

QCoro::Task<void> runDetached(QCoro::Task<void> task)
{
    // Lives in the coroutine frame outside the try block, so the count drops only after a failure
    // has been reported.
    struct Running {
        Running() { g_detachedRunning.fetch_add(1, std::memory_order_acq_rel); }
        ~Running() { g_detachedRunning.fetch_sub(1, std::memory_order_acq_rel); }
    } running;
    try {
        co_await std::move(task);
    } catch (...) {
        handleUncaughtError(std::current_exception(), currentStackTrace());
    }
}

} // namespace detail

} // namespace tallyra
