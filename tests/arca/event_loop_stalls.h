#pragma once

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>

namespace tallyra::arca_test {

// The longest time the event loop of this thread went without turning, while the object lives:
// a 1 ms timer notes the gap between its ticks.
class EventLoopStalls {
public:
    EventLoopStalls()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            m_longest = std::max(m_longest, m_sinceTick.restart());
        });
        m_sinceTick.start();
        m_timer.start();
    }

    qint64 longestMs() const { return std::max(m_longest, m_sinceTick.elapsed()); }

private:
    QTimer m_timer;
    QElapsedTimer m_sinceTick;
    qint64 m_longest = 0;
};

} // namespace tallyra::arca_test
