// Responsiveness of the statement page on the studio-sized data set (5,000 clients, ~200,000
// entries, plus clients with 1,000 and 5,000 entries): the picker's list, the preview of the long
// accounts, a PDF export and a batch of 20 PDF statements, each with the event loop's longest
// stall (a 5-ms timer). Exits 1 when a stall passes 50 ms (100 ms for the 5,000-entry preview, as
// for the current-account tab). Run it offscreen:
//   QT_QPA_PLATFORM=offscreen build/bench/report_screens_bench [--keep <data home>]
// With --keep the populated file stays in <data home>/tallyra/tallyra.db, where the application
// finds it when XDG_DATA_HOME is that folder.

#include "bench_data.h"
#include "event_loop_probe.h"

#include "audit/domain/audit_service_port.h"
#include "client/application/client_group_service.h"
#include "client/application/client_service.h"
#include "client/infrastructure/drift_client_repository.h"
#include "db/disk_open.h"
#include "documents/infrastructure/default_path_resolver.h"
#include "ledger/application/ledger_service.h"
#include "ledger/infrastructure/drift_ledger_repository.h"
#include "platform/clock.h"
#include "reports/application/client_statement_service.h"
#include "reports/infrastructure/drift_reports_repository.h"
#include "reports/presentation/pages/client_statement_page.h"
#include "reports/presentation/pages/reports_pages.h"
#include "reports/presentation/whatsapp_send_action.h"
#include "schema/tallyra_database.h"
#include "service_catalog/infrastructure/drift_service_catalog_repository.h"
#include "whatsapp/application/whatsapp_message_port.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>

using namespace tallyra;
using namespace tallyra::bench;

namespace {

// The export events go nowhere: only the screens' time is measured.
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

QCoro::Task<StudioSettings> studio()
{
    StudioSettings settings;
    settings.name = QStringLiteral("Estudio Contable Benchmark");
    co_return settings;
}

// Runs the loop until `done` holds, with the longest stall meanwhile; -1 when it never held.
double measure(const std::function<bool()>& done)
{
    StallMeter meter;
    meter.start();
    QElapsedTimer limit;
    limit.start();
    while (!done() && limit.elapsed() < kGiveUpMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const double stall = meter.stopMs();
    return done() ? stall : -1;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QTemporaryDir scratch;
    QString home = scratch.path();
    const QStringList args = app.arguments();
    const qsizetype keep = args.indexOf(QStringLiteral("--keep"));
    if (keep > 0 && keep + 1 < args.size())
        home = args[keep + 1];
    const QString productDir = home + QStringLiteral("/tallyra");
    QDir().mkpath(productDir);
    const QString documents = scratch.path() + QStringLiteral("/Documents");

    auto database = std::make_unique<TallyraDatabase>(openDatabaseFile(productDir + QStringLiteral("/tallyra.db")));
    auto catalogue = std::make_shared<DriftServiceCatalogRepository>();
    const DataSet data = populateNoted(*database, *catalogue);
    const qint64 studioAccount = await(populateAccount(*database, data.serviceIds, 1000));
    const qint64 longAccount = await(populateAccount(*database, data.serviceIds, 5000));

    auto clients = std::make_shared<DriftClientRepository>();
    auto clock = std::make_shared<SystemClock>();
    auto ledgerStore = std::make_shared<DriftLedgerRepository>();
    auto ledger = std::make_shared<LedgerService>(ledgerStore, clients, catalogue, clock, *database);
    auto statements = std::make_shared<ClientStatementService>(std::make_shared<LedgerServiceAdapter>(ledger),
                                                               ledgerStore, *database);
    ReportScreensDeps deps;
    deps.clients = std::make_shared<ClientService>(clients, *database);
    deps.groups = std::make_shared<ClientGroupService>(ClientStores(clients, clients), *database);
    deps.reports = std::make_shared<DriftReportsRepository>(*database, statements);
    deps.statements = statements;
    deps.paths = std::make_shared<DefaultPathResolver>(QStringLiteral("tallyra"), [documents] { return documents; });
    deps.audit = std::make_shared<DiscardingAudit>();
    deps.studioSettings = studio;
    // No template gate: the bench measures drawing and sends nothing.
    deps.messagePort = std::make_shared<LoggingMessageAdapter>();
    deps.templateRegistration = std::make_shared<BaseTemplateRegistration>();
    deps.clock = clock;

    int failures = 0;
    auto report = [&failures](const char* what, double stall, double goal = 50) {
        std::printf("%-48s longest stall %8.1f ms (goal %.0f)\n", what, stall, goal);
        if (stall < 0 || stall > goal)
            ++failures;
    };
    {
        ClientStatementPage page(deps, std::nullopt);
        page.resize(1400, 900);
        page.show();
        report("client list (5,001 clients)",
               measure([&] { return page.clientListState() == ClientStatementPage::LoadState::data; }));
        page.toggleClient(studioAccount);
        report("preview of 1,000 entries",
               measure([&] { return page.statementState() != ClientStatementPage::LoadState::loading; }));
        page.clearSelection();
        page.toggleClient(longAccount);
        report("preview of 5,000 entries",
               measure([&] { return page.statementState() != ClientStatementPage::LoadState::loading; }), 100);
        page.exportAs(ReportFormat::pdf);
        report("PDF of 5,000 entries", measure([&] { return !page.isExporting(); }));
        page.clearSelection();
        const QList<Client> visible = page.visibleClients();
        for (int i = 0; i < 20 && i < visible.size(); ++i)
            page.toggleClient(visible[i].id());
        measure([&] { return page.statementState() != ClientStatementPage::LoadState::loading; });
        bool started = false;
        page.batchExport(ReportFormat::pdf);
        started = page.isBatchRunning();
        report("batch of 20 PDF statements", started ? measure([&] { return !page.isBatchRunning(); }) : -1);
    }
    database->close();
    return failures == 0 ? 0 : 1;
}
