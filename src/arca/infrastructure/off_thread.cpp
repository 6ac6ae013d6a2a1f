#include "arca/infrastructure/off_thread.h"

#include "platform/work_pool.h"

#include <QCoro/QCoroFuture>

namespace tallyra {

QCoro::Task<void> runOffThread(std::function<void()> work)
{
    // What the work threw comes back with its own type.
    QFuture<void> running = runOnWorkPool(std::move(work));
    co_await std::move(running);
}

} // namespace tallyra
