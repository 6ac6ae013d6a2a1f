#include "telemetry/infrastructure/async_mutex.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace tallyra {

AsyncMutex::Guard::~Guard()
{
    if (m_mutex)
        m_mutex->unlock();
}

bool AsyncMutex::LockOperation::await_ready() noexcept
{
    if (m_mutex.m_locked)
        return false;
    m_mutex.m_locked = true;
    return true;
}

void AsyncMutex::LockOperation::await_suspend(std::coroutine_handle<> waiter)
{
    m_mutex.m_waiters.push_back(waiter);
}

void AsyncMutex::unlock()
{
    if (m_waiters.empty()) {
        m_locked = false;
        return;
    }
    // The lock passes straight to the next waiter, so nobody can take it in between.
    const std::coroutine_handle<> next = m_waiters.front();
    m_waiters.pop_front();
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [next] { next.resume(); }, Qt::QueuedConnection);
}

} // namespace tallyra
