#pragma once

#include <QCoro/QCoroTask>

#include <exception>
#include <optional>
#include <stdexcept>

namespace tallyra::test {

namespace detail {
template <typename T>
QCoro::Task<void> capture(QCoro::Task<T> task, std::optional<T>* value, std::exception_ptr* error)
{
    try {
        value->emplace(co_await std::move(task));
    } catch (...) {
        *error = std::current_exception();
    }
}

inline QCoro::Task<void> captureVoid(QCoro::Task<void> task, bool* done, std::exception_ptr* error)
{
    try {
        co_await std::move(task);
        *done = true;
    } catch (...) {
        *error = std::current_exception();
    }
}

// The event loop returned before the task ended: something asked the application to quit.
[[noreturn]] inline void unfinished()
{
    throw std::logic_error("the task did not finish: the event loop was told to quit");
}
} // namespace detail

// Runs a task to its end on the current thread's event loop and gives its value,
// rethrowing what it threw (QCoro::waitFor alone never returns when the task throws).
template <typename T>
T runTask(QCoro::Task<T> task)
{
    std::optional<T> value;
    std::exception_ptr error;
    QCoro::waitFor(detail::capture(std::move(task), &value, &error));
    if (error)
        std::rethrow_exception(error);
    if (!value)
        detail::unfinished();
    return std::move(*value);
}

inline void runTask(QCoro::Task<void> task)
{
    std::exception_ptr error;
    bool done = false;
    QCoro::waitFor(detail::captureVoid(std::move(task), &done, &error));
    if (error)
        std::rethrow_exception(error);
    if (!done)
        detail::unfinished();
}

} // namespace tallyra::test
