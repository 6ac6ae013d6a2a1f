#pragma once

#include "support/qt_pool_watch.h"

#include <QSemaphore>
#include <QThreadPool>

namespace tallyra::test {

// Takes every thread of a pool until released (at the latest when it goes): a job started there
// meanwhile waits. Holding Qt's global pool (qtGlobalPool()) shows that some work does not need
// it; holding the program's own shows that work runs there, off the window's thread.
class HeldPool {
public:
    explicit HeldPool(QThreadPool& pool)
        : m_pool(pool)
        , m_threads(pool.maxThreadCount())
    {
        QSemaphore started;
        for (int i = 0; i < m_threads; ++i)
            m_pool.start([this, &started] {
                started.release();
                m_gate.acquire();
                m_left.release();
            });
        started.acquire(m_threads);
    }
    ~HeldPool() { release(); }
    HeldPool(const HeldPool&) = delete;
    HeldPool& operator=(const HeldPool&) = delete;

    void release()
    {
        if (m_released)
            return;
        m_released = true;
        m_gate.release(m_threads);
        // The semaphores live as long as a holder may still touch them.
        m_left.acquire(m_threads);
    }

private:
    QThreadPool& m_pool;
    const int m_threads;
    QSemaphore m_gate;
    QSemaphore m_left;
    bool m_released = false;
};

} // namespace tallyra::test
