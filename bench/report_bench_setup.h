#pragma once

// What the report screen benchmarks share: the studio-sized file and the screens' dependencies
// over it, with the export events sent nowhere (only the screens' time is measured).

#include "bench_data.h"
#include "event_loop_probe.h"

#include "audit/domain/audit_service_port.h"
#include "client/application/client_group_service.h"
#include "client/application/client_service.h"
#include "client/infrastructure/sqlite_client_repository.h"
#include "db/disk_open.h"
#include "documents/infrastructure/default_path_resolver.h"
#include "ledger/application/ledger_service.h"
#include "ledger/infrastructure/sqlite_ledger_repository.h"
#include "platform/clock.h"
#include "reports/application/aging_report_service.h"
#include "reports/application/client_statement_service.h"
#include "reports/application/report_services.h"
#include "reports/infrastructure/sqlite_reports_repository.h"
#include "reports/presentation/pages/reports_pages.h"
#include "reports/presentation/report_screens_deps.h"
#include "schema/tallyra_database.h"
#include "service_catalog/infrastructure/sqlite_service_catalog_repository.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>

#include <functional>
#include <memory>

namespace tallyra::bench {

class DiscardingAudit final : public AuditServicePort {
public:
    QCoro::Task<qint64> recordEvent(RecordEventRequest) override { co_return 0; }
    QCoro::Task<qint64> recordEventOn(db::Executor&, RecordEventRequest) override { co_return 0; }
    QCoro::Task<std::vector<ChangeEvent>> listAll(ChangeEventFilter) override { co_return std::vector<ChangeEvent>{}; }
    QCoro::Task<std::vector<ChangeEvent>> listForEntity(ChangeEventEntityType, qint64) override
    {
        co_return std::vector<ChangeEvent>{};
    }
};

inline QCoro::Task<StudioSettings> benchStudio()
{
    StudioSettings settings;
    settings.name = QStringLiteral("Estudio Contable Benchmark");
    co_return settings;
}

// Runs the loop until `done` holds, with the longest stall meanwhile; -1 when it never held.
// The loop sleeps between events as the program's own does (the meter's timer wakes it), so
// the benchmark takes no core from the work it measures.
inline double measureStall(const std::function<bool()>& done)
{
    StallMeter meter;
    meter.start();
    QElapsedTimer limit;
    limit.start();
    while (!done() && limit.elapsed() < kGiveUpMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    const double stall = meter.stopMs();
    return done() ? stall : -1;
}

// The populated file in <home>/tallyra/tallyra.db and the report screens over it.
struct ReportBench {
    std::unique_ptr<TallyraDatabase> database;
    std::shared_ptr<SqliteServiceCatalogRepository> catalogue = std::make_shared<SqliteServiceCatalogRepository>();
    DataSet data;
    ReportScreensDeps deps;

    ReportBench(const QString& home, QString documents) : m_documents(std::move(documents))
    {
        const QString productDir = home + QStringLiteral("/tallyra");
        QDir().mkpath(productDir);
        database = std::make_unique<TallyraDatabase>(openDatabaseFile(productDir + QStringLiteral("/tallyra.db")));
        data = populateNoted(*database, *catalogue);
    }

    // Built once the data is in (a benchmark may add accounts first).
    void wire()
    {
        auto clients = std::make_shared<SqliteClientRepository>();
        auto clock = std::make_shared<SystemClock>();
        auto ledgerStore = std::make_shared<SqliteLedgerRepository>();
        auto ledger = std::make_shared<LedgerService>(ledgerStore, clients, catalogue, clock, *database);
        auto statements = std::make_shared<ClientStatementService>(ledgerStore, *database);
        deps.clients = std::make_shared<ClientService>(clients, *database);
        deps.groups = std::make_shared<ClientGroupService>(ClientStores(clients, clients), *database);
        auto reports = std::make_shared<SqliteReportsRepository>(*database);
        deps.balances = std::make_shared<BalancesReportService>(reports);
        deps.monthly = std::make_shared<MonthlyReportService>(reports);
        deps.monthlySummary = std::make_shared<MonthlySummaryService>(reports);
        deps.aging =
            std::make_shared<AgingReportService>([reports](QDateTime asOf, QList<int>) { return reports->aging(asOf); },
                                                 AgingReportService::studioBoundaries());
        deps.statements = statements;
        deps.audit = std::make_shared<DiscardingAudit>();
        deps.studioSettings = benchStudio;
        deps.templateRegistration = std::make_shared<BaseTemplateRegistration>();
        deps.clock = clock;
        deps.paths = std::make_shared<DefaultPathResolver>(QStringLiteral("tallyra"),
                                                           [documents = m_documents] { return documents; });
    }

private:
    QString m_documents;
};

} // namespace tallyra::bench
