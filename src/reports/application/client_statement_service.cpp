/*
 * Reads a client's ledger window and turns it into a single or consolidated statement. exportBatch
 * runs getStatement and then the caller's write for one client at a time, in member order, and
 * gathers the results in one outcome.
 */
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
    // Within exportBatch this throw is caught per client, so it ends up as a failure of each one
    // tried.
    if (!m_ledger)
        throw StateError(QStringLiteral("The ledger store is required for statements and must be wired in the "
                                        "composition root"));
    LedgerWindowQuery query = statementWindow(request);
    auto read = m_ledger->readWindow(*m_database, std::move(query));
    const LedgerWindow window = co_await std::move(read);
    co_return request.consolidated ? consolidatedStatement(request, window) : singleStatement(request, window);
}

QCoro::Task<StatementBatchOutcome> ClientStatementService::exportBatch(StatementBatch batch)
{
    StatementBatchOutcome outcome;
    // An empty batch returns before the settings are read, so it cannot fail on them.
    if (batch.members.isEmpty())
        co_return outcome;
    auto loading = batch.settings();
    const StudioSettings settings = co_await std::move(loading);
    int done = 0;
    for (const StatementBatch::Member& member : std::as_const(batch.members)) {
        // Asked only between clients, so a statement under way is finished first; without the
        // callback the batch runs to its end.
        if (batch.stopRequested && batch.stopRequested()) {
            outcome.stopped = true;
            break;
        }
        std::exception_ptr failure;
        try {
            StatementRequest request = statementOfDay(batch.asOf, member.clientId, member.name);
            auto reading = getStatement(std::move(request));
            ClientStatement statement = co_await std::move(reading);
            auto writing = batch.write(std::move(statement), settings);
            co_await std::move(writing);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure)
            outcome.failed.append({member.clientId, member.name, failure});
        else
            ++outcome.written;
        // Failures count here too: with three clients and the second failing, progressed gets 1, 2
        // and 3 while written ends at 2.
        ++done;
        if (batch.progressed)
            batch.progressed(done);
    }
    co_return outcome;
}

} // namespace tallyra
