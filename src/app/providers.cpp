#include "app/providers.h"

#include "app/account_identity.h"
#include "app/database_init.h"
#include "app/preference_adapters.h"
#include "app/run_state.h"
#include "app/unavailable_features.h"
#include "audit/application/audit_service.h"
#include "audit/decorators/audit_name_lookup.h"
#include "audit/decorators/audited_categoria_repository.h"
#include "audit/decorators/audited_client_repository.h"
#include "audit/decorators/audited_service_catalog_repository.h"
#include "audit/decorators/audited_subcategoria_repository.h"
#include "audit/infrastructure/drift_change_event_repository.h"
#include "categories/application/categoria_providers.h"
#include "categories/infrastructure/drift_categoria_repository.h"
#include "categories/infrastructure/drift_subcategoria_repository.h"
#include "client/application/client_cascade_service.h"
#include "client/application/client_consent_service.h"
#include "client/application/client_group_service.h"
#include "client/application/client_service.h"
#include "client/application/clients_list_service.h"
#include "client/application/enable_client_groups_notifier.h"
#include "client/infrastructure/drift_client_repository.h"
#include "schema/tallyra_database.h"
#include "db/disk_open.h"
#include "ledger/application/consolidated_balance_service.h"
#include "ledger/application/ledger_service.h"
#include "ledger/infrastructure/drift_ledger_repository.h"
#include "platform/clock.h"
#include "platform/keychain_secure_store.h"
#include "platform/product_paths.h"
#include "platform/qt_http_client.h"
#include "platform/url_opener.h"
#include "service_catalog/application/services_provider.h"
#include "service_catalog/infrastructure/drift_service_catalog_repository.h"
#include "settings/api_log/drift_api_log_repository.h"
#include "settings/application/preference_notifiers.h"
#include "settings/application/studio_settings_service.h"
#include "settings/backup/application/backup_service.h"
#include "settings/backup/infrastructure/drift_vault_presence_detector.h"
#include "settings/backup/infrastructure/settings_backup_sources.h"
#include "settings/infrastructure/drift_app_preferences_repository.h"
#include "settings/infrastructure/drift_studio_settings_repository.h"
#include "shared/api_log/logging_http_client.h"
#include "core/error.h"
#include "shared/lifecycle/running_marker.h"
#include "shared/logging/logger.h"
#include "telemetry/application/app_error_reporter.h"
#include "telemetry/application/database_error_reporter.h"
#include "telemetry/domain/report_identity.h"
#include "telemetry/infrastructure/telemetry_queue.h"

#include <QCoreApplication>

namespace tallyra {

namespace {

// The clients as the subcategorías switch needs them.
QCoro::Task<QList<SubcategoriaDependentClient>> dependentClients(std::shared_ptr<ClientReader> clients,
                                                                 TallyraDatabase* database)
{
    auto list = clients->listClients(*database);
    const QList<Client> all = co_await std::move(list);
    QList<SubcategoriaDependentClient> result;
    result.reserve(all.size());
    for (const Client& client : all) {
        SubcategoriaDependentClient dependent;
        dependent.id = client.id();
        dependent.businessName = client.businessName();
        dependent.subcategoriaId = client.subcategoriaId();
        result.append(std::move(dependent));
    }
    co_return result;
}

// A failed first read stays in the notifier's error state; nobody awaits it here.
QCoro::Task<void> buildQuietly(EnableClientGroupsNotifier* notifier)
{
    try {
        auto build = notifier->build();
        co_await std::move(build);
    } catch (...) {
        Logger::get(QStringLiteral("tallyra.app.providers"))
            .fine(QStringLiteral("client groups switch not read: ") + exceptionText(std::current_exception()));
    }
}

void closeQuietly(const std::shared_ptr<HttpClient>& client)
{
    if (client)
        client->close();
}

} // namespace

Providers::Providers(Overrides overrides)
    : m_paths(overrides.paths ? std::move(overrides.paths) : std::make_shared<SystemProductPaths>())
    , m_clock(overrides.clock ? std::move(overrides.clock) : std::make_shared<SystemClock>())
    , m_endpoints(RemoteEndpoints::load(RemoteEndpoints::settingsFilePath(*m_paths)))
    , m_urlOpener(std::move(overrides.urlOpener))
    , m_runningMarker(std::move(overrides.runningMarker))
    , m_crashDetected(overrides.crashDetected)
    , m_secureStore(std::move(overrides.secureStore))
    , m_databaseProbe(std::move(overrides.databaseProbe))
    , m_quitApplication(std::move(overrides.quitApplication))
{
}

void Providers::quitApplication() const
{
    if (m_quitApplication)
        m_quitApplication();
    else
        QCoreApplication::exit(0);
}

Providers::~Providers()
{
    closeQuietly(m_databaseErrorReporterHttp);
    closeQuietly(m_appErrorReporterHttp);
    closeQuietly(m_messagingApiHttpClient);
    if (m_database)
        m_database->close();
}

template <typename Notifier>
Notifier& Providers::notifier(std::unique_ptr<Notifier>& slot)
{
    if (!slot) {
        slot = std::make_unique<Notifier>(appPreferencesRepository(), database());
        slot->load();
    }
    return *slot;
}

// --- Platform ---

UrlOpener& Providers::urlOpener()
{
    if (!m_urlOpener)
        m_urlOpener = std::make_shared<DesktopUrlOpener>();
    return *m_urlOpener;
}

std::shared_ptr<SecureStore> Providers::secureStore()
{
    if (!m_secureStore)
        m_secureStore = std::make_shared<KeychainSecureStore>();
    return m_secureStore;
}

// --- Database and error reports ---

TallyraDatabase& Providers::database()
{
    if (!m_database)
        m_database = std::make_unique<TallyraDatabase>(openOnDiskDatabase(m_paths));
    return *m_database;
}

DatabaseInit& Providers::databaseInit()
{
    if (!m_databaseInit) {
        DatabaseInit::Probe probe = m_databaseProbe ? m_databaseProbe : DatabaseInit::selectOne(database());
        m_databaseInit = std::make_unique<DatabaseInit>(std::move(probe));
    }
    return *m_databaseInit;
}

QString Providers::telemetryQueueFile() const
{
    if (m_paths->applicationSupportDir().isEmpty())
        throw StateError(QStringLiteral("the application-support folder cannot be determined"));
    return TelemetryQueue::defaultFilePath(*m_paths);
}

std::shared_ptr<DatabaseErrorReporter> Providers::databaseErrorReporter()
{
    if (!m_databaseErrorReporter) {
        auto queue = std::make_shared<TelemetryQueue>(telemetryQueueFile());
        auto http = std::make_shared<QtHttpClient>();
        m_databaseErrorReporter = std::make_shared<DatabaseErrorReporter>(
            http, m_endpoints.makerApi, reportProductSlug(), reportAppVersion(), reportSchemaVersion(),
            makeBearerTokenReader(secureStore()), makeInstallationIdReader(), std::move(queue), kErrorReportTimeout,
            m_clock);
        m_databaseErrorReporterHttp = std::move(http);
    }
    return m_databaseErrorReporter;
}

std::shared_ptr<AppErrorReporter> Providers::appErrorReporter()
{
    if (!m_appErrorReporter) {
        auto queue = std::make_shared<TelemetryQueue>(telemetryQueueFile());
        auto http = std::make_shared<QtHttpClient>();
        m_appErrorReporter = std::make_shared<AppErrorReporter>(http, m_endpoints.makerApi,
                                                                makeBearerTokenReader(secureStore()),
                                                                makeInstallationIdReader(), std::move(queue),
                                                                kErrorReportTimeout, m_clock);
        m_appErrorReporterHttp = std::move(http);
    }
    return m_appErrorReporter;
}

// --- Audit trail ---

std::shared_ptr<ChangeEventRepository> Providers::changeEventRepository()
{
    if (!m_changeEventRepository)
        m_changeEventRepository = std::make_shared<DriftChangeEventRepository>();
    return m_changeEventRepository;
}

std::shared_ptr<AuditService> Providers::auditService()
{
    if (!m_auditService)
        m_auditService = std::make_shared<AuditService>(changeEventRepository(), m_clock, database());
    return m_auditService;
}

// --- Service catalogue and categorías ---

std::shared_ptr<ServiceCatalogReader> Providers::serviceCatalogReader()
{
    if (!m_serviceCatalogStore)
        m_serviceCatalogStore = std::make_shared<DriftServiceCatalogRepository>();
    return m_serviceCatalogStore;
}

std::shared_ptr<ServiceCatalogWriter> Providers::serviceCatalogWriter()
{
    if (!m_serviceCatalogWriter) {
        serviceCatalogReader();
        m_serviceCatalogWriter =
            std::make_shared<AuditedServiceCatalogRepository>(m_serviceCatalogStore, auditService());
    }
    return m_serviceCatalogWriter;
}

std::shared_ptr<ServiceCatalogService> Providers::serviceCatalogService()
{
    if (!m_serviceCatalogService)
        m_serviceCatalogService = std::make_shared<ServiceCatalogService>(serviceCatalogReader(), serviceCatalogWriter(),
                                                                          database());
    return m_serviceCatalogService;
}

CachedFuture<QList<Service>>& Providers::servicesProvider()
{
    if (!m_servicesProvider)
        m_servicesProvider = makeServicesProvider(serviceCatalogService());
    return *m_servicesProvider;
}

CategoriaProviders& Providers::categoriaProviders()
{
    if (!m_categoriaProviders) {
        auto categorias = std::make_shared<DriftCategoriaRepository>(m_clock);
        auto subcategorias = std::make_shared<DriftSubcategoriaRepository>(m_clock);
        auto service = std::make_shared<CategoriaService>(
            categorias, std::make_shared<AuditedCategoriaRepository>(categorias, auditService()), subcategorias,
            std::make_shared<AuditedSubcategoriaRepository>(subcategorias, auditService(),
                                                            categoriaNameLookupOn(categorias)),
            database());
        SubcategoriaDependencySources sources;
        sources.listClients = [clients = clientReader(), database = &database()] {
            return dependentClients(clients, database);
        };
        sources.listFlows = [flows = &flowRepository()] { return flows->listAll(); };
        m_categoriaProviders = std::make_unique<CategoriaProviders>(
            std::move(service), std::make_shared<StoredEnableSubcategorias>(appPreferencesRepository(), database()),
            std::move(sources));
    }
    return *m_categoriaProviders;
}

// --- Clients ---

std::shared_ptr<ClientReader> Providers::clientReader()
{
    if (!m_clientStore)
        m_clientStore = std::make_shared<DriftClientRepository>();
    return m_clientStore;
}

std::shared_ptr<ClientWriter> Providers::clientWriter()
{
    if (!m_clientWriter) {
        clientReader();
        // The client-name lookup reads the plain store: the decorator's own reads need no audit.
        m_clientWriter = std::make_shared<AuditedClientRepository>(m_clientStore, auditService(),
                                                                   serviceNameLookupOn(serviceCatalogReader()),
                                                                   clientNameLookupOn(m_clientStore));
    }
    return m_clientWriter;
}

ClientStores Providers::clientStores()
{
    return ClientStores(clientReader(), clientWriter());
}

std::shared_ptr<ClientService> Providers::clientService()
{
    if (!m_clientService)
        m_clientService = std::make_shared<ClientService>(clientStores(), database());
    return m_clientService;
}

std::shared_ptr<ClientsListService> Providers::clientsListService()
{
    if (!m_clientsListService)
        m_clientsListService = std::make_shared<ClientsListService>(clientReader(), database());
    return m_clientsListService;
}

std::shared_ptr<ClientCascadeService> Providers::clientCascadeService()
{
    if (!m_clientCascadeService)
        m_clientCascadeService = std::make_shared<ClientCascadeService>(clientStores(), serviceCatalogReader(),
                                                                        database(), m_clock);
    return m_clientCascadeService;
}

std::shared_ptr<ClientConsentService> Providers::clientConsentService()
{
    if (!m_clientConsentService)
        m_clientConsentService = std::make_shared<ClientConsentService>(clientStores(), database(), m_clock);
    return m_clientConsentService;
}

std::shared_ptr<ClientGroupService> Providers::clientGroupService()
{
    if (!m_clientGroupService)
        m_clientGroupService = std::make_shared<ClientGroupService>(clientStores(), database());
    return m_clientGroupService;
}

EnableClientGroupsNotifier& Providers::enableClientGroups()
{
    if (!m_enableClientGroups) {
        m_enableClientGroups = std::make_unique<EnableClientGroupsNotifier>(
            std::make_shared<StoredEnableClientGroups>(appPreferencesRepository(), database()));
        buildQuietly(m_enableClientGroups.get());
    }
    return *m_enableClientGroups;
}

// --- Ledger ---

std::shared_ptr<LedgerRepository> Providers::ledgerRepository()
{
    if (!m_ledgerRepository)
        m_ledgerRepository = std::make_shared<DriftLedgerRepository>();
    return m_ledgerRepository;
}

std::shared_ptr<LedgerService> Providers::ledgerService()
{
    if (!m_ledgerService)
        m_ledgerService = std::make_shared<LedgerService>(ledgerRepository(), clientReader(),
                                                          serviceCatalogReader(), m_clock, database());
    return m_ledgerService;
}

std::shared_ptr<ConsolidatedBalanceService> Providers::consolidatedBalanceService()
{
    if (!m_consolidatedBalanceService)
        m_consolidatedBalanceService = std::make_shared<ConsolidatedBalanceService>(ledgerRepository(),
                                                                                    clientReader(), database());
    return m_consolidatedBalanceService;
}

// --- Studio settings and preferences ---

std::shared_ptr<StudioSettingsRepository> Providers::studioSettingsRepository()
{
    if (!m_studioSettingsRepository)
        m_studioSettingsRepository = std::make_shared<DriftStudioSettingsRepository>(m_clock);
    return m_studioSettingsRepository;
}

std::shared_ptr<StudioSettingsService> Providers::studioSettingsService()
{
    if (!m_studioSettingsService)
        m_studioSettingsService = std::make_shared<StudioSettingsService>(studioSettingsRepository(), m_paths, database());
    return m_studioSettingsService;
}

CachedFuture<StudioSettings>& Providers::studioSettings()
{
    if (!m_studioSettings) {
        m_studioSettings = std::make_unique<CachedFuture<StudioSettings>>(
            [service = studioSettingsService()] { return service->load(); });
    }
    return *m_studioSettings;
}

std::shared_ptr<AppPreferencesRepository> Providers::appPreferencesRepository()
{
    if (!m_appPreferencesRepository)
        m_appPreferencesRepository = std::make_shared<DriftAppPreferencesRepository>(m_clock);
    return m_appPreferencesRepository;
}

UiSizeNotifier& Providers::uiSize()
{
    return notifier(m_uiSize);
}

ThemeModeNotifier& Providers::themeMode()
{
    return notifier(m_themeMode);
}

PaletteNotifier& Providers::palette()
{
    return notifier(m_palette);
}

NavSidebarCollapsedNotifier& Providers::navSidebarCollapsed()
{
    return notifier(m_navSidebarCollapsed);
}

ShowRevertedDeletedCtaCteNotifier& Providers::showRevertedDeletedCtaCte()
{
    return notifier(m_showRevertedDeletedCtaCte);
}

ShowRevertedDeletedDevengamientosNotifier& Providers::showRevertedDeletedDevengamientos()
{
    return notifier(m_showRevertedDeletedDevengamientos);
}

ShowRevertedDeletedPagosNotifier& Providers::showRevertedDeletedPagos()
{
    return notifier(m_showRevertedDeletedPagos);
}

ArcaProductionEnabledNotifier& Providers::arcaProductionEnabled()
{
    return notifier(m_arcaProductionEnabled);
}

// --- API log and messaging ---

std::shared_ptr<ApiLogRepository> Providers::apiLogRepository()
{
    if (!m_apiLogRepository)
        m_apiLogRepository = std::make_shared<DriftApiLogRepository>();
    return m_apiLogRepository;
}

std::shared_ptr<HttpClient> Providers::messagingApiHttpClient()
{
    if (!m_messagingApiHttpClient)
        m_messagingApiHttpClient =
            std::make_shared<LoggingHttpClient>(std::make_shared<QtHttpClient>(), apiLogRepository(), database(),
                                                QStringLiteral("meta-cloud-api"), 4000, m_clock);
    return m_messagingApiHttpClient;
}

UnavailableWhatsAppService& Providers::whatsAppService()
{
    if (!m_whatsAppService)
        m_whatsAppService = std::make_unique<UnavailableWhatsAppService>();
    return *m_whatsAppService;
}

UnavailableWhatsAppMessagePort& Providers::whatsAppMessagePort()
{
    if (!m_whatsAppMessagePort)
        m_whatsAppMessagePort = std::make_unique<UnavailableWhatsAppMessagePort>();
    return *m_whatsAppMessagePort;
}

bool Providers::isModosPrueba()
{
    return whatsAppMessagePort().isModosPrueba();
}

UnavailableTemplateSyncService& Providers::templateSyncService()
{
    if (!m_templateSyncService)
        m_templateSyncService = std::make_unique<UnavailableTemplateSyncService>();
    return *m_templateSyncService;
}

// --- Automation flows ---

UnavailableFlowRepository& Providers::flowRepository()
{
    if (!m_flowRepository)
        m_flowRepository = std::make_unique<UnavailableFlowRepository>(database());
    return *m_flowRepository;
}

UnavailableFlowEngine& Providers::flowEngine()
{
    if (!m_flowEngine)
        m_flowEngine = std::make_unique<UnavailableFlowEngine>();
    return *m_flowEngine;
}

RunFlag& Providers::catchupDialogShown()
{
    if (!m_catchupDialogShown)
        m_catchupDialogShown = std::make_unique<RunFlag>(false);
    return *m_catchupDialogShown;
}

// --- Backups, reports and account services ---

RunFlag& Providers::autoBackupRunInSession()
{
    if (!m_autoBackupRunInSession)
        m_autoBackupRunInSession = std::make_unique<RunFlag>(false);
    return *m_autoBackupRunInSession;
}

std::shared_ptr<VaultPresenceDetector> Providers::vaultPresenceDetector()
{
    if (!m_vaultPresenceDetector) {
        if (m_paths->applicationSupportDir().isEmpty())
            m_vaultPresenceDetector = std::shared_ptr<VaultPresenceDetector>();
        else
            m_vaultPresenceDetector = std::make_shared<DriftVaultPresenceDetector>(databaseFilePath(*m_paths));
    }
    return *m_vaultPresenceDetector;
}

BackupService& Providers::backupService()
{
    if (!m_backupService) {
        m_backupService = std::make_unique<BackupService>(
            database(), m_paths, std::make_shared<StudioSettingsBackupFolder>(studioSettingsService()),
            std::make_shared<AppPreferencesAutoBackup>(appPreferencesRepository(), database()), m_clock,
            vaultPresenceDetector());
    }
    return *m_backupService;
}

UnavailableReportsRepository& Providers::reportsRepository()
{
    if (!m_reportsRepository)
        m_reportsRepository = std::make_unique<UnavailableReportsRepository>();
    return *m_reportsRepository;
}

UnavailableSupportApi& Providers::supportApi()
{
    if (!m_supportApi)
        m_supportApi = std::make_unique<UnavailableSupportApi>();
    return *m_supportApi;
}

UnavailableTermsService& Providers::termsService()
{
    if (!m_termsService)
        m_termsService = std::make_unique<UnavailableTermsService>();
    return *m_termsService;
}

UnavailableUpdateService& Providers::updateService()
{
    if (!m_updateService)
        m_updateService = std::make_unique<UnavailableUpdateService>();
    return *m_updateService;
}

RunFlag& Providers::powerUserDebug()
{
    if (!m_powerUserDebug)
        m_powerUserDebug = std::make_unique<RunFlag>(false);
    return *m_powerUserDebug;
}

} // namespace tallyra
