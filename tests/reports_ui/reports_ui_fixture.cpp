/*
 * Builds the world the report page tests run in: services over an on-disk database in a temporary
 * home, a clock set by hand, and fakes for the audit trail, template gate and message port. The
 * constructor wires repositories into services, and deps() hands the same objects to the pages, so
 * what a test adds through addClient, addFee or addPayment is what the pages read. Tasks are run
 * to completion with runTask, so the helpers return plain values. Pages borrow pointers into the
 * fixture, which therefore has to outlive them.
 */
#include "reports_ui_fixture.h"

#include "reports/application/aging_report_service.h"
#include "reports/application/report_services.h"

#include "audit/infrastructure/sqlite_change_event_repository.h"
#include "support/detached_work.h"
#include "support/fixed_categorias.h"
#include "categories/application/categoria_service.h"
#include "categories/infrastructure/sqlite_categoria_repository.h"
#include "categories/infrastructure/sqlite_subcategoria_repository.h"
#include "db/disk_open.h"
#include "design_system/feedback/snack_bar.h"
#include "ledger/infrastructure/sqlite_ledger_repository.h"
#include "reports/application/group_report_service.h"
#include "reports/infrastructure/sqlite_reports_repository.h"
#include "service_catalog/infrastructure/sqlite_service_catalog_repository.h"
#include "support/run_task.h"
#include "support/studio_time.h"

#include <QPushButton>
#include <QTimeZone>

namespace tallyra::test {

namespace {

// Being a coroutine, it stores the exception in the task, so a caller meets the failure when it
// awaits the settings and not when it asks for them.
QCoro::Task<StudioSettings> settingsOrFailure(bool fail)
{
    if (fail)
        throw StateError(QStringLiteral("los datos del estudio no se pudieron leer"));
    StudioSettings settings;
    settings.name = QStringLiteral("Estudio Contable Pérez & Asociados");
    co_return settings;
}

} // namespace

// The id returned is the count after the push, so the first event gets 1. A refused write leaves
// the recorded events as they were.
QCoro::Task<qint64> RecordingAudit::recordEvent(RecordEventRequest request)
{
    if (failWrites)
        throw StateError(QStringLiteral("audit store is read-only"));
    recorded.push_back(std::move(request));
    co_return qint64(recorded.size());
}

// Ignores the executor, so an event recorded inside a transaction stays recorded here even if that
// transaction rolls back.
QCoro::Task<qint64> RecordingAudit::recordEventOn(db::Executor&, RecordEventRequest request)
{
    auto record = recordEvent(std::move(request));
    co_return co_await std::move(record);
}

// Always empty, even after events were recorded; tests read the recorded vector instead.
QCoro::Task<std::vector<ChangeEvent>> RecordingAudit::listAll(ChangeEventFilter)
{
    co_return std::vector<ChangeEvent>{};
}

QCoro::Task<std::vector<ChangeEvent>> RecordingAudit::listForEntity(ChangeEventEntityType, qint64)
{
    co_return std::vector<ChangeEvent>{};
}

QCoro::Task<QString> SelectivePathResolver::getRoot()
{
    auto reading = m_inner->getRoot();
    co_return co_await std::move(reading);
}

QCoro::Task<QString> SelectivePathResolver::resolveFor(DocumentFormat format, DocumentKind kind, QDateTime date,
                                                       DocumentScope scope, DocumentNameParts parts)
{
    // Checked before the inner resolver is asked, so a refused client never reaches it. An unset
    // refuseClient turns nobody away.
    if (refuseClient && scope.clientId() == refuseClient)
        throw DocumentsException(QStringLiteral("la carpeta del cliente no admite escritura"));
    auto resolving = m_inner->resolveFor(format, kind, date, scope, std::move(parts));
    co_return co_await std::move(resolving);
}

// Members are built in declaration order, so m_home exists before the database opens inside it,
// and the clock and client repository exist before the body hands them to services.
ReportsUiFixture::ReportsUiFixture()
    : m_database(std::make_unique<TallyraDatabase>(openOnDiskDatabase(m_home.sharedPaths())))
    // 09:00 of 31 March on the studio's clock, so the pages' "today" and the files named after it
    // are that day wherever the suite runs.
    , m_clock(std::make_shared<ManualClock>(atStudioTime(QDate(2025, 3, 31), QTime(9, 0))))
    , m_clients(std::make_shared<SqliteClientRepository>())
{
    m_clientService = std::make_shared<ClientService>(m_clients, *m_database);
    m_groups = std::make_shared<ClientGroupService>(ClientStores(m_clients, m_clients), *m_database);
    // One ledger repository serves the ledger, the statements and the group report, so a movement
    // written through the first is read by the other two.
    auto ledgerStore = std::make_shared<SqliteLedgerRepository>();
    m_ledger = std::make_shared<LedgerService>(ledgerStore, m_clients, std::make_shared<SqliteServiceCatalogRepository>(),
                                               m_clock, *m_database);
    m_statements = std::make_shared<ClientStatementService>(ledgerStore, *m_database);
    m_reports = std::make_shared<SqliteReportsRepository>(*m_database);
    m_groupReport = std::make_shared<GroupReportService>(m_clients, ledgerStore, *m_database);
    m_storedAudit = std::make_shared<AuditService>(std::make_shared<SqliteChangeEventRepository>(), m_clock, *m_database);
    const QString documents = m_home.paths().documentsDir();
    // The real resolver is wrapped so a test can refuse one client's folder; the lambda holds its
    // own copy of the path and does not depend on the fixture.
    m_paths = std::make_shared<SelectivePathResolver>(
        std::make_shared<DefaultPathResolver>(QStringLiteral("tallyra"), [documents] { return documents; }));
    auto service = std::make_shared<CategoriaService>(std::make_shared<SqliteCategoriaRepository>(m_clock),
                                                      std::make_shared<SqliteSubcategoriaRepository>(m_clock),
                                                      *m_database);
    m_categorias = std::make_unique<CategoriaProviders>(std::move(service), std::make_shared<FixedSubcategoriasPreference>(),
                                                        noSubcategoriaDependents());
    const QList<Categoria> categorias = runTask(m_categorias->categoriasProvider().get());
    // The first categoría is kept for addClient to assign. With an empty list the id stays 0 and
    // the name empty.
    m_categoriaId = categorias.isEmpty() ? 0 : categorias.first().id();
    m_categoriaName = categorias.isEmpty() ? QString() : categorias.first().nombre();
    std::shared_ptr<ClientService> clients = m_clientService;
    m_allClients = std::make_unique<CachedFuture<QList<Client>>>([clients] { return clients->listClients(); });
}

ReportsUiFixture::~ReportsUiFixture()
{
    // Has to come before close(): here the database is still open and no member has been destroyed
    // yet, so work that is still finishing finds both.
    finishDetachedWork();
    m_database->close();
}

QString ReportsUiFixture::documentsRoot() const
{
    // Must agree with the root the wrapped resolver uses, because tests look for exported files
    // below this path.
    return m_home.paths().documentsDir() + QStringLiteral("/Brivant/tallyra");
}

// Replaces the balances, monthly, monthly summary and aging services only. Statements and the
// group report read the ledger repository directly and keep what deps() gave them.
void readReportsFrom(ReportScreensDeps& deps, std::shared_ptr<ReportsRepository> reports)
{
    deps.balances = std::make_shared<BalancesReportService>(reports);
    deps.monthly = std::make_shared<MonthlyReportService>(reports);
    deps.monthlySummary = std::make_shared<MonthlySummaryService>(reports);
    // The aging read takes just the date, so the list of integers passed with it is dropped here.
    deps.aging = std::make_shared<AgingReportService>(
        [reports](QDateTime asOf, QList<int>) { return reports->aging(asOf); }, AgingReportService::studioBoundaries());
}

// Each call makes a new send action and template registration but shares everything else, so pages
// built from separate calls see the same data, gate and port.
ReportScreensDeps ReportsUiFixture::deps()
{
    ReportScreensDeps deps;
    deps.clients = m_clientService;
    deps.groups = m_groups;
    readReportsFrom(deps, m_reports);
    deps.statements = m_statements;
    deps.groupReport = m_groupReport;
    deps.paths = m_paths;
    deps.audit = m_audit;
    // The flag is read on each call, so a test can switch studioSettingsFail after the page has
    // been built.
    deps.studioSettings = [this] { return settingsOrFailure(studioSettingsFail); };
    deps.templateGate = m_gate;
    deps.sends = std::make_shared<WhatsAppSendAction>(m_gate, m_port, m_clock);
    deps.templateRegistration = std::make_shared<BaseTemplateRegistration>();
    deps.clock = m_clock;
    // This and allClients are raw pointers to objects the fixture owns, and the lambdas capture
    // the fixture itself.
    deps.categorias = &m_categorias->categoriasProvider();
    deps.allClients = m_allClients.get();
    deps.navigate = [this](const QString& location) { m_navigations << location; };
    deps.goBack = [] { return false; };
    return deps;
}

// Writes through the repository and not through ClientService. An absent cuit or phone leaves that
// field at its default.
qint64 ReportsUiFixture::addClient(const QString& name, ClientStatus status, std::optional<QString> cuit,
                                   std::optional<QString> phone, WhatsAppConsentState consent)
{
    ClientFields fields;
    fields.businessName = name;
    fields.categoriaId = m_categoriaId;
    fields.status = status;
    if (cuit)
        fields.cuit = Cuit::parse(*cuit);
    if (phone)
        fields.phone = PhoneNumber::parse(*phone);
    fields.whatsappConsentState = consent;
    return runTask(m_clients->createClient(*m_database, Client(fields)));
}

// The fee is dated midnight UTC of the day and its period comes from the same day: 10 January 2025
// gives 2025-01-10 00:00Z and "2025-01".
qint64 ReportsUiFixture::addFee(qint64 clientId, qint64 cents, const QDate& day, const QString& description)
{
    return runTask(m_ledger->accrueManualFee(Money(cents), clientId, description,
                                             QDateTime(day, QTime(0, 0), QTimeZone::utc()),
                                             day.toString(QStringLiteral("yyyy-MM"))));
}

// The day travels as ISO text, without a time or zone. The fixed description "Pago" reappears in
// exported rows.
qint64 ReportsUiFixture::addPayment(qint64 clientId, qint64 cents, const QDate& day)
{
    return runTask(m_ledger->registerPayment(cents, clientId, QStringLiteral("Pago"),
                                             day.toString(QStringLiteral("yyyy-MM-dd"))));
}

QString currentSnackBar(QWidget* widget)
{
    SnackBar* bar = SnackBarHost::of(widget)->current();
    return bar ? bar->request().message : QString();
}

// Does nothing when no bar or no action button is there, so a test has to check the effect of the
// click.
void triggerSnackBarAction(QWidget* widget)
{
    SnackBar* bar = SnackBarHost::of(widget)->current();
    if (!bar)
        return;
    if (auto* action = bar->findChild<QPushButton*>(QStringLiteral("snackBarAction")))
        action->click();
}

} // namespace tallyra::test
