/*
 * Decides whether a failed write met a locked database and, if so, suspends the caller for a
 * growing pause before it tries again. The caller keeps the failure count and repeats the write
 * itself.
 */
#include "db/sqlite/busy_retry.h"

#include "db/sqlite/executor.h"
#include "platform/waiter.h"

#include <sqlite3.h>

#include <algorithm>

namespace tallyra::db {

bool isBusyError(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const SqliteException& failure) {
        // Extended codes carry the primary code in their low byte: 517 & 0xff is 5, SQLITE_BUSY.
        return failure.resultCode() == SQLITE_BUSY || (failure.extendedResultCode() & 0xff) == SQLITE_BUSY;
    } catch (...) {
        return false;
    }
}

std::chrono::milliseconds busyPause(int failures)
{
    // One failure gives 250 ms, the sixth 250 << 5 = 8000 ms; the clamp holds every later one
    // there.
    const int doublings = std::clamp(failures - 1, 0, 5);
    return std::chrono::milliseconds(250 << doublings);
}

BusyRetry::BusyRetry(DatabaseConnection& database, std::shared_ptr<Waiter> waiter)
    : m_database(static_cast<QObject*>(&database))
    , m_waiter(std::move(waiter))
{
}

QCoro::Task<bool> BusyRetry::again(std::exception_ptr error, int failures) const
{
    if (!isBusyError(error) || !m_database)
        co_return false;
    // Copies: this object may go while the pause runs.
    const QPointer<QObject> database = m_database;
    const std::shared_ptr<Waiter> waiter = m_waiter;
    auto pause = waiter->wait(busyPause(failures));
    co_await std::move(pause);
    co_return !database.isNull();
}

} // namespace tallyra::db
