#pragma once

#include "platform/clock.h"
#include "platform/waiter.h"

#include <QCoro/QCoroTimer>

#include <chrono>
#include <functional>
#include <memory>

namespace tallyra::test {

// A waiter whose pauses move a manual clock instead of taking time: each wait advances the clock,
// tells the test (which may end what the program waits for) and yields to the event loop once.
class ClockWaiter final : public Waiter {
public:
    explicit ClockWaiter(std::shared_ptr<ManualClock> clock) : m_clock(std::move(clock)) {}

    // Called after each pause has moved the clock, with the pause.
    std::function<void(std::chrono::milliseconds)> onWait;
    std::chrono::milliseconds waited{0};

    QCoro::Task<void> wait(std::chrono::milliseconds duration) override
    {
        waited += duration;
        m_clock->set(m_clock->nowUtc().addMSecs(duration.count()));
        if (onWait)
            onWait(duration);
        auto yielding = QCoro::sleepFor(std::chrono::milliseconds(0));
        co_await std::move(yielding);
    }

private:
    std::shared_ptr<ManualClock> m_clock;
};

} // namespace tallyra::test
