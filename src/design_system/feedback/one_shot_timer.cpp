/*
 * Runs one stored callback after a delay on a single-shot QTimer; starting again replaces both the
 * callback and the wait, and stopping releases the callback.
 */
#include "design_system/feedback/one_shot_timer.h"

#include <QTimer>

namespace tallyra {

QtOneShotTimer::QtOneShotTimer()
    : m_timer(std::make_unique<QTimer>())
{
    m_timer->setSingleShot(true);
    QObject::connect(m_timer.get(), &QTimer::timeout, m_timer.get(), [this] {
        // Moved out first: the call may start the timer again.
        auto onTimeout = std::move(m_onTimeout);
        // A moved-from std::function has an unspecified state, so it is emptied explicitly.
        m_onTimeout = nullptr;
        if (onTimeout)
            onTimeout();
    });
}

QtOneShotTimer::~QtOneShotTimer() = default;

void QtOneShotTimer::start(std::chrono::milliseconds delay, std::function<void()> onTimeout)
{
    m_onTimeout = std::move(onTimeout);
    m_timer->start(delay);
}

void QtOneShotTimer::stop()
{
    m_timer->stop();
    m_onTimeout = nullptr;
}

} // namespace tallyra
