#pragma once

#include "reports/domain/client_statement.h"

#include <QCoro/QCoroTask>

#include <memory>

namespace tallyra::db {
class Executor;
}

namespace tallyra {

class LedgerRepository;

// Builds statements of account through the ledger store: the statement's start and cut-off go
// into the read, the opening balance is summed by the database, and the as-of rule of
// statement_as_of.h makes the lines. A single statement lists the account's entries with their
// imputation figures; a consolidated one the live entries of the principal and its secondary
// accounts, each secondary line named by its account.
class ClientStatementService {
public:
    ClientStatementService(std::shared_ptr<LedgerRepository> ledger, db::Executor& database);

    // Throws StateError without the ledger store.
    QCoro::Task<ClientStatement> getStatement(StatementRequest request);

private:
    std::shared_ptr<LedgerRepository> m_ledger;
    db::Executor* m_database;
};

} // namespace tallyra
