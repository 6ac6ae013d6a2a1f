/*
 * A request starts the read callback, arms a timer or sets a flag; the reader must report each end
 * through finished(), or later requests only set the flag.
 */
#include "flows/presentation/paced_reload.h"

#include <QTimer>

#include <algorithm>

namespace tallyra {

PacedReload::PacedReload(std::function<void()> read, QObject* parent, int floorMs)
    : QObject(parent), m_read(std::move(read)), m_floorMs(floorMs)
{
}

void PacedReload::request()
{
    if (m_reading) {
        m_again = true;
        return;
    }
    if (m_paced && m_sinceEnd.isValid()) {
        // After a 100 ms read the pause is max(400, 250) = 400 ms; 150 ms past its end, 250 ms
        // remain.
        const qint64 wait = std::max<qint64>(4 * m_lastMs, m_floorMs) - m_sinceEnd.elapsed();
        if (wait > 0) {
            if (!m_timer) {
                m_timer = new QTimer(this);
                m_timer->setSingleShot(true);
                connect(m_timer, &QTimer::timeout, this, &PacedReload::request);
            }
            // A running timer is kept, so steady changes cannot keep postponing the read.
            if (!m_timer->isActive())
                m_timer->start(int(wait));
            return;
        }
    }
    start();
}

void PacedReload::start()
{
    if (m_timer)
        m_timer->stop();
    m_reading = true;
    m_again = false;
    m_clock.start();
    m_read();
}

void PacedReload::finished()
{
    if (!m_reading)
        return;
    m_reading = false;
    m_lastMs = m_clock.elapsed();
    m_sinceEnd.start();
    if (m_again) {
        m_again = false;
        request();
    }
}

} // namespace tallyra
