#pragma once

#include <QCoro/QCoroTask>

#include <chrono>

namespace tallyra {

// Waits a while without holding the event loop; injectable so tests never sleep.
class Waiter {
public:
    virtual ~Waiter() = default;
    virtual QCoro::Task<void> wait(std::chrono::milliseconds duration) = 0;
};

// A timer on the current thread's event loop.
class TimerWaiter final : public Waiter {
public:
    QCoro::Task<void> wait(std::chrono::milliseconds duration) override;
};

} // namespace tallyra
