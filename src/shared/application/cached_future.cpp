/*
 * Drops what a CachedFuture holds and wakes the readers suspended in get(), which then check the
 * state again.
 */
#include "shared/application/cached_future.h"

#include <QMetaObject>

namespace tallyra {

CachedFutureBase::CachedFutureBase(QObject* parent) : QObject(parent) {}

CachedFutureBase::~CachedFutureBase() = default;

void CachedFutureBase::invalidate()
{
    // A load begun at generation 1 finds 2 after its await, discards its result and goes round
    // again.
    ++m_generation;
    m_state = State::empty;
    dropValue();
    m_error = nullptr;
    wakeWaiters();
    Q_EMIT changed();
}

void CachedFutureBase::wakeWaiters()
{
    std::vector<std::coroutine_handle<>> waiters;
    waiters.swap(m_waiters);
    for (std::coroutine_handle<> handle : waiters)
        QMetaObject::invokeMethod(this, [handle] { handle.resume(); }, Qt::QueuedConnection);
}

} // namespace tallyra
