#include "shared/application/window_turns.h"

#include <QCoro/QCoroTimer>

#include <chrono>

namespace tallyra {

QCoro::Task<void> WindowTurns::turn()
{
    // A zero timer fires after what the loop already holds: paints, input, other timers.
    auto next = QCoro::sleepFor(std::chrono::milliseconds(0));
    co_await std::move(next);
}

} // namespace tallyra
