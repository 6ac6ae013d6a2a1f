#pragma once

#include "ledger/domain/ledger_view.h"
#include "reports/domain/reports_repository.h"

#include <QCoro/QCoroTask>

#include <memory>

namespace tallyra::db {
class Executor;
}

namespace tallyra {

class LedgerRepository;
class LedgerService;

// One client's ledger view: every entry (soft-deleted included) with its figures.
class LedgerViewProvider {
public:
    virtual ~LedgerViewProvider() = default;
    virtual QCoro::Task<LedgerView> getClientLedger(qint64 clientId) = 0;
};

class LedgerServiceAdapter final : public LedgerViewProvider {
public:
    explicit LedgerServiceAdapter(std::shared_ptr<LedgerService> service) : m_service(std::move(service)) {}
    QCoro::Task<LedgerView> getClientLedger(qint64 clientId) override;

private:
    std::shared_ptr<LedgerService> m_service;
};

// Builds statements of account. A single statement comes from the client's ledger view (with
// the imputation figures); a consolidated one from the live entries of the principal and its
// secondary accounts, each secondary line named by its account. Either way the closing balance
// is the running balance after the last line.
class ClientStatementService {
public:
    // `ledger` may be null; only the consolidated statement needs it.
    ClientStatementService(std::shared_ptr<LedgerViewProvider> views, std::shared_ptr<LedgerRepository> ledger,
                           db::Executor& database);

    // Throws StateError for a consolidated statement without the ledger store.
    QCoro::Task<ClientStatement> getStatement(StatementRequest request);

private:
    std::shared_ptr<LedgerViewProvider> m_views;
    std::shared_ptr<LedgerRepository> m_ledger;
    db::Executor* m_database;
};

// The pure halves of getStatement.
ClientStatement singleStatement(const LedgerView& view, const StatementRequest& request);
ClientStatement consolidatedStatement(const QList<LedgerEntry>& principalAndChildrenEntries,
                                      const StatementRequest& request);

} // namespace tallyra
