#pragma once

#include <QElapsedTimer>
#include <QObject>

#include <functional>

class QTimer;

namespace tallyra {

// When a page reads again after its tables changed. One read at a time: a change seen during a
// read asks for one more after it. While paced (a run's messages going out, each outcome a write),
// a read starts only after a pause of four times the last read's length, and at least `floorMs`: the
// page keeps up with the run without its reads crowding the sends and the user's writes.
class PacedReload final : public QObject {
public:
    static constexpr int kFloorMs = 250;

    PacedReload(std::function<void()> read, QObject* parent, int floorMs = kFloorMs);

    // The tables changed: a read now, after the one under way, or after the pause.
    void request();
    // The read `request` started ended.
    void finished();
    void setPaced(bool paced) { m_paced = paced; }
    bool reading() const { return m_reading; }

private:
    void start();

    std::function<void()> m_read;
    int m_floorMs;
    bool m_paced = false;
    bool m_reading = false;
    bool m_again = false;
    qint64 m_lastMs = 0;
    QElapsedTimer m_clock;
    QElapsedTimer m_sinceEnd;
    QTimer* m_timer = nullptr;
};

} // namespace tallyra
