#pragma once

#include "design_system/feedback/one_shot_timer.h"

#include <chrono>
#include <functional>
#include <memory>

namespace tallyra::test {

// A timer the test fires by hand; it records how many calls are pending.
class ManualTimer final : public OneShotTimer {
public:
    struct State {
        std::function<void()> pending;
        std::chrono::milliseconds delay{0};
        int starts = 0;
    };
    explicit ManualTimer(std::shared_ptr<State> state) : m_state(std::move(state)) {}
    void start(std::chrono::milliseconds delay, std::function<void()> onTimeout) override
    {
        m_state->pending = std::move(onTimeout);
        m_state->delay = delay;
        ++m_state->starts;
    }
    void stop() override { m_state->pending = nullptr; }

private:
    std::shared_ptr<State> m_state;
};

} // namespace tallyra::test
