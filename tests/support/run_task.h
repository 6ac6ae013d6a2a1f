#pragma once

#include <QCoro/QCoroTask>

#include <exception>
#include <optional>
#include <variant>

namespace tallyra::test {

namespace detail {
template <typename T>
QCoro::Task<std::variant<std::monostate, T, std::exception_ptr>> catching(QCoro::Task<T> task)
{
    try {
        T value = co_await std::move(task);
        co_return std::variant<std::monostate, T, std::exception_ptr>(std::in_place_index<1>, std::move(value));
    } catch (...) {
        co_return std::variant<std::monostate, T, std::exception_ptr>(std::in_place_index<2>, std::current_exception());
    }
}

inline QCoro::Task<std::exception_ptr> catchingVoid(QCoro::Task<void> task)
{
    try {
        co_await std::move(task);
    } catch (...) {
        co_return std::current_exception();
    }
    co_return nullptr;
}
} // namespace detail

// Runs a task to its end on the current thread's event loop and gives its value,
// rethrowing what it threw (QCoro::waitFor alone never returns when the task throws).
template <typename T>
T runTask(QCoro::Task<T> task)
{
    auto wrapped = detail::catching(std::move(task));
    auto result = QCoro::waitFor(std::move(wrapped));
    if (result.index() == 2)
        std::rethrow_exception(std::get<2>(result));
    return std::move(std::get<1>(result));
}

inline void runTask(QCoro::Task<void> task)
{
    auto wrapped = detail::catchingVoid(std::move(task));
    if (auto error = QCoro::waitFor(std::move(wrapped)))
        std::rethrow_exception(error);
}

} // namespace tallyra::test
