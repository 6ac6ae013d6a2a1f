#pragma once

#include "arca/domain/arca_ports.h"

namespace tallyra {

namespace db {
class Executor;
}

// Each client's last portal snapshot in client_fiscal_status (one row per client).
class SqliteFiscalStatusRepository final : public FiscalStatusRepository {
public:
    explicit SqliteFiscalStatusRepository(db::Executor& database);

    // Replaces the client's row.
    QCoro::Task<void> upsert(FiscalStatus status) override;
    // The client's row without owner, if any.
    QCoro::Task<std::optional<FiscalStatus>> getForClient(qint64 clientId) override;

private:
    db::Executor& m_database;
};

} // namespace tallyra
