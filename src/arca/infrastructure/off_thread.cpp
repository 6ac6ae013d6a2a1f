#include "arca/infrastructure/off_thread.h"

#include <QCoro/QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>

namespace tallyra {

QCoro::Task<void> runOffThread(std::function<void()> work)
{
    // The work's own error crosses as a pointer: QtConcurrent would wrap any type it does not know.
    QFuture<std::exception_ptr> running = QtConcurrent::run([work = std::move(work)]() -> std::exception_ptr {
        try {
            work();
            return nullptr;
        } catch (...) {
            return std::current_exception();
        }
    });
    const std::exception_ptr failure = co_await std::move(running);
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace tallyra
