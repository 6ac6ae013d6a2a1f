#pragma once

#include <QCoro/QCoroTask>

#include <memory>
#include <type_traits>

namespace tallyra {

// Runs `task` holding `owner`, so a store a service hands its work to lives until the work
// ends, even when the service goes away meanwhile.
template <typename T, typename Owner>
QCoro::Task<T> keptAlive([[maybe_unused]] std::shared_ptr<Owner> owner, QCoro::Task<T> task)
{
    if constexpr (std::is_void_v<T>)
        co_await std::move(task);
    else
        co_return co_await std::move(task);
}

} // namespace tallyra
