#pragma once

#include "arca/domain/arca_ports.h"

namespace tallyra {

namespace db {
class Executor;
}

// A client's delegation records in client_arca_delegation. Nothing here writes them.
class SqliteDelegationRepository final : public DelegationRepository {
public:
    explicit SqliteDelegationRepository(db::Executor& database)
        : m_database(database)
    {
    }

    // Ordered by service; an unknown or missing status reads as unknown, instants as UTC.
    QCoro::Task<QList<Delegation>> listForClient(qint64 clientId) override;

private:
    db::Executor& m_database;
};

} // namespace tallyra
