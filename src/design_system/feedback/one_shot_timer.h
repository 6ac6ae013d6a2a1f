#pragma once

#include <chrono>
#include <functional>
#include <memory>

class QTimer;

namespace tallyra {

// A restartable one-shot timer, injectable so tests fire it by hand instead of sleeping.
class OneShotTimer {
public:
    virtual ~OneShotTimer() = default;
    // Replaces any pending call.
    virtual void start(std::chrono::milliseconds delay, std::function<void()> onTimeout) = 0;
    virtual void stop() = 0;
};

class QtOneShotTimer final : public OneShotTimer {
public:
    QtOneShotTimer();
    ~QtOneShotTimer() override;
    void start(std::chrono::milliseconds delay, std::function<void()> onTimeout) override;
    void stop() override;

private:
    std::unique_ptr<QTimer> m_timer;
    std::function<void()> m_onTimeout;
};

} // namespace tallyra
