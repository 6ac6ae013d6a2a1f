#pragma once

#include <QCoro/QCoroTask>

#include <functional>
#include <type_traits>

namespace tallyra {

// Calls `start` inside the returned task, so that a starter that throws before it gives its task
// fails the task (and reaches the screen helpers) instead of escaping the caller.
template <typename T>
QCoro::Task<T> startInside(std::function<QCoro::Task<T>()> start)
{
    auto task = start();
    if constexpr (std::is_void_v<T>) {
        co_await std::move(task);
    } else {
        T value = co_await std::move(task);
        co_return value;
    }
}

} // namespace tallyra
