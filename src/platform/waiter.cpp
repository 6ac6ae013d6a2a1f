/*
 * Suspends the calling coroutine on a QCoro timer and resumes it once the duration has passed.
 */
#include "platform/waiter.h"

#include <QCoro/QCoroTimer>

namespace tallyra {

QCoro::Task<void> TimerWaiter::wait(std::chrono::milliseconds duration)
{
    auto sleeping = QCoro::sleepFor(duration);
    co_await std::move(sleeping);
}

} // namespace tallyra
