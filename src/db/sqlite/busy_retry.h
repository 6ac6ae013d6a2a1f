#pragma once

#include <QCoro/QCoroTask>
#include <QPointer>

#include <chrono>
#include <exception>
#include <memory>

namespace tallyra {
class Waiter;
}

namespace tallyra::db {

class DatabaseConnection;

// Whether the error is SQLite's "database is locked": another connection held the write lock
// longer than the busy timeout.
bool isBusyError(const std::exception_ptr& error);

// The pause before the attempt after the `failures`-th failed one: 250 ms doubling up to 8 s.
std::chrono::milliseconds busyPause(int failures);

// Waits out a busy database for a write that must not be lost (a message's outcome, an API log
// row): after each failure it says whether to try again, having paused first. Only a busy
// database is waited out, for as long as it stays busy; any other error, or a database closed or
// gone meanwhile, ends the waiting.
class BusyRetry {
public:
    BusyRetry(DatabaseConnection& database, std::shared_ptr<Waiter> waiter);

    // After the `failures`-th failure (from 1) with `error`: pauses and gives true to try again.
    QCoro::Task<bool> again(std::exception_ptr error, int failures) const;

private:
    QPointer<QObject> m_database; // the connection, gone once it is destroyed
    std::shared_ptr<Waiter> m_waiter;
};

} // namespace tallyra::db
