#include "reports/application/client_statement_service.h"

#include "core/error.h"
#include "ledger/domain/ledger_repository.h"
#include "reports/domain/statement_as_of.h"

namespace tallyra {

ClientStatementService::ClientStatementService(std::shared_ptr<LedgerRepository> ledger, db::Executor& database)
    : m_ledger(std::move(ledger)), m_database(&database)
{
}

QCoro::Task<ClientStatement> ClientStatementService::getStatement(StatementRequest request)
{
    if (!m_ledger)
        throw StateError(QStringLiteral("The ledger store is required for statements and must be wired in the "
                                        "composition root"));
    LedgerWindowQuery query = statementWindow(request);
    auto read = m_ledger->readWindow(*m_database, std::move(query));
    const LedgerWindow window = co_await std::move(read);
    co_return request.consolidated ? consolidatedStatement(request, window) : singleStatement(request, window);
}

} // namespace tallyra
