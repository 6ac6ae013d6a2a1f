#pragma once

#include <QCoro/QCoroTask>

namespace tallyra {

namespace detail {
QCoro::Task<void> runDetached(QCoro::Task<void> task);

template <typename T>
QCoro::Task<void> discardValue(QCoro::Task<T> task)
{
    co_await std::move(task);
}
} // namespace detail

// Detached tasks started and not yet ended: a test waits for its own before it tears down what
// they use.
int detachedTasksRunning();

// Lets a started task run on without awaiting it; whatever it throws goes to
// handleUncaughtError (the log and the runtime error hook) instead of vanishing.
inline void fireAndForget(QCoro::Task<void> task)
{
    // Dropping the guard is safe: the frame frees itself when the task finishes.
    auto guard = detail::runDetached(std::move(task));
}

template <typename T>
void fireAndForget(QCoro::Task<T> task)
{
    fireAndForget(detail::discardValue(std::move(task)));
}

} // namespace tallyra
