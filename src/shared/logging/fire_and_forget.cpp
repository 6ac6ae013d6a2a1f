#include "shared/logging/fire_and_forget.h"

#include "shared/logging/error_handlers.h"
#include "shared/logging/stack_trace.h"

namespace tallyra::detail {

QCoro::Task<void> runDetached(QCoro::Task<void> task)
{
    try {
        co_await std::move(task);
    } catch (...) {
        handleUncaughtError(std::current_exception(), currentStackTrace());
    }
}

} // namespace tallyra::detail
