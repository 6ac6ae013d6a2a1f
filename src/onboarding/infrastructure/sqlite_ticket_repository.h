#pragma once

#include "onboarding/application/support_ports.h"

#include <memory>

namespace tallyra {

class Clock;

namespace db {
class Executor;
}

// support_tickets_cache. A refresh rewrites its rows whole (so a locally deleted ticket the desk
// still lists comes back); rows are never removed.
class SqliteTicketRepository final : public TicketRepositoryPort {
public:
    SqliteTicketRepository(db::Executor& database, std::shared_ptr<const Clock> clock);
    // One transaction. A subject beyond the column's 200 characters is cut, so one odd ticket
    // never keeps the rest of a refresh out.
    QCoro::Task<void> upsertAll(QList<MyTicketSummary> tickets) override;
    QCoro::Task<QList<MyTicketSummary>> getAll() override;
    QCoro::Task<void> markDeleted(QString id) override;

private:
    db::Executor& m_database;
    std::shared_ptr<const Clock> m_clock;
};

} // namespace tallyra
