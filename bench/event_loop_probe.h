#pragma once

// What the screen benchmarks measure on the UI event loop: its longest stall, as seen by a
// 5-ms timer, and medians of repeated samples.

#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QWidget>
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <vector>

namespace tallyra::bench {

constexpr int kTickMs = 5;
// How long a benchmark waits for a screen before it counts the run as failed.
constexpr int kGiveUpMs = 60000;

// The longest gap between ticks of a 5-ms timer: how long the event loop went without turning.
class StallMeter final : public QObject {
public:
    StallMeter()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(kTickMs);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            m_longestNs = std::max(m_longestNs, now - m_lastNs);
            m_lastNs = now;
        });
    }

    void start()
    {
        m_longestNs = 0;
        m_clock.start();
        m_lastNs = 0;
        m_timer.start();
    }

    // Stops and counts the stretch since the last tick as a gap too.
    double stopMs()
    {
        m_timer.stop();
        m_longestNs = std::max(m_longestNs, m_clock.nsecsElapsed() - m_lastNs);
        return double(m_longestNs) / 1e6;
    }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_lastNs = 0;
    qint64 m_longestNs = 0;
};

// Runs `loop` until something quits it once `done` is set, or the time limit; gives `done`.
inline bool runLoopUntil(QEventLoop& loop, const bool& done)
{
    if (!done) {
        QTimer giveUp;
        giveUp.setSingleShot(true);
        QObject::connect(&giveUp, &QTimer::timeout, &loop, &QEventLoop::quit);
        giveUp.start(kGiveUpMs);
        loop.exec();
    }
    return done;
}

inline double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

inline double maximum(const std::vector<double>& values)
{
    return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

// Waits for a viewport's first paint once the data is marked loaded; the paint's time is read
// on `since` where the paint begins (its own cost shows in the stall).
class PaintWaiter : public QObject {
public:
    explicit PaintWaiter(const QElapsedTimer* since = nullptr, bool loaded = false) : m_since(since), m_loaded(loaded) {}

    void watchViewport(QWidget* viewport)
    {
        m_viewport = viewport;
        viewport->installEventFilter(this);
    }
    void markLoaded() { m_loaded = true; }
    void setSince(const QElapsedTimer* since) { m_since = since; }

    // Runs the event loop until that paint (true) or the time limit (false).
    bool wait()
    {
        runLoopUntil(m_loop, m_painted);
        if (m_viewport)
            m_viewport->removeEventFilter(this);
        return m_painted;
    }

    double paintMs() const { return double(m_paintNs) / 1e6; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_viewport && event->type() == QEvent::Paint && m_loaded && !m_painted) {
            m_painted = true;
            m_paintNs = m_since ? m_since->nsecsElapsed() : 0;
            // After this paint has been drawn.
            QTimer::singleShot(0, &m_loop, &QEventLoop::quit);
        }
        return false;
    }

private:
    QEventLoop m_loop;
    const QElapsedTimer* m_since;
    QWidget* m_viewport = nullptr;
    bool m_loaded;
    bool m_painted = false;
    qint64 m_paintNs = 0;
};

} // namespace tallyra::bench
