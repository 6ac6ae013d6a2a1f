#pragma once

#include "client/infrastructure/sqlite_client_repository.h"
#include "flows/domain/flow.h"
#include "flows/domain/flow_run.h"
#include "flows/infrastructure/sqlite_flow_repository.h"
#include "flows/infrastructure/sqlite_flow_run_repository.h"
#include "ledger/application/consolidated_balance_service.h"
#include "ledger/application/ledger_service.h"
#include "ledger/infrastructure/sqlite_ledger_repository.h"
#include "platform/clock.h"
#include "schema/tallyra_database.h"
#include "service_catalog/infrastructure/sqlite_service_catalog_repository.h"
#include "support/qt_printers.h"
#include "support/run_task.h"
#include "support/temp_home.h"

#include <QStringList>

#include <memory>
#include <ostream>

// Readable gtest output for instants (found by argument-dependent lookup).
inline void PrintTo(const QDateTime& instant, std::ostream* os)
{
    *os << instant.toString(Qt::ISODateWithMs).toStdString();
}

namespace tallyra {
// Readable gtest output for the flow records.
void PrintTo(const Flow& flow, std::ostream* os);
void PrintTo(const FlowRun& run, std::ostream* os);
void PrintTo(const FlowRunSummary& summary, std::ostream* os);
void PrintTo(const Money& money, std::ostream* os);
} // namespace tallyra

namespace tallyra::test {

// A real database file with the flow stores and the client, catalogue and ledger stores the
// audiences read.
class FlowsFixture {
public:
    FlowsFixture();
    ~FlowsFixture();

    TallyraDatabase& database() { return *m_database; }
    SqliteFlowRepository& flows() { return m_flows; }
    SqliteFlowRunRepository& runs() { return m_runs; }
    const std::shared_ptr<SqliteClientRepository>& clients() { return m_clients; }
    const std::shared_ptr<SqliteLedgerRepository>& ledger() { return m_ledger; }
    const std::shared_ptr<SqliteServiceCatalogRepository>& catalogue() { return m_catalogue; }
    std::shared_ptr<ConsolidatedBalanceService> balances();
    LedgerService& ledgerService() { return *m_ledgerService; }

    // A flow record not yet stored, created at `createdAt` (ISO-8601).
    static Flow newFlow(const QString& nombre, const char* createdAt = "2025-03-05T10:00:00.000Z",
                        TriggerSchedule trigger = TriggerSchedule::monthlyOnDay(5));
    // A pending run of the flow for the date (or instant) given.
    static FlowRun newRun(qint64 flowId, const QDateTime& scheduledFor,
                          FlowRunStatus status = FlowRunStatus::pending);

    qint64 addService(const QString& code, ServiceTipo tipo = ServiceTipo::recurring);
    qint64 addClient(const QString& businessName, ClientFields fields = {});
    qint64 addAssignment(qint64 clientId, qint64 serviceId, const QString& start,
                         std::optional<QString> end = std::nullopt, AssignmentMode mode = AssignmentMode::recurring);
    // A fee of `cents` (or a payment when negative) on the client's account.
    qint64 addEntry(qint64 clientId, qint64 cents);

    // Every row of a table, ordered by id, as text.
    QStringList rowsOf(const QString& table);
    db::SqlValue scalar(const QString& sql, db::SqlParams params = {});

private:
    TempHome m_home;
    std::unique_ptr<TallyraDatabase> m_database;
    SqliteFlowRepository m_flows;
    SqliteFlowRunRepository m_runs;
    std::shared_ptr<SqliteClientRepository> m_clients;
    std::shared_ptr<SqliteLedgerRepository> m_ledger;
    std::shared_ptr<SqliteServiceCatalogRepository> m_catalogue;
    std::shared_ptr<ManualClock> m_clock;
    std::unique_ptr<LedgerService> m_ledgerService;
};

QDateTime utcDay(int year, int month, int day);

// The text form of what the task threw, or "no error".
template <typename T>
QString failureOf(QCoro::Task<T> task)
{
    try {
        runTask(std::move(task));
    } catch (const std::exception& error) {
        return QString::fromUtf8(error.what());
    }
    return QStringLiteral("no error");
}
QDateTime isoInstant(const char* text);

} // namespace tallyra::test
