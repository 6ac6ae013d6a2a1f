#pragma once

#include "app/remote_endpoints.h"
#include "app/support_contact.h"

#include <QCoro/QCoroTask>
#include <QList>

#include <functional>
#include <memory>
#include <optional>

namespace tallyra {

template <typename T>
class CachedFuture;

class AppErrorReporter;
class AppPreferencesRepository;
class ApiLogRepository;
class ArcaProductionEnabledNotifier;
class AuditService;
class BackupService;
class CategoriaProviders;
class ChangeEventRepository;
class Clock;
class ClientCascadeService;
class ClientConsentService;
class ClientGroupService;
class ClientReader;
class ClientWriter;
struct ClientStores;
class DriftClientRepository;
class ClientService;
class ClientsListService;
class ConsolidatedBalanceService;
class DatabaseErrorReporter;
class DatabaseInit;
class EnableClientGroupsNotifier;
class HttpClient;
class LedgerRepository;
class LedgerService;
class NavSidebarCollapsedNotifier;
class PaletteNotifier;
class ProductPaths;
class RunFlag;
class RunningMarker;
class SecureStore;
class Service;
class DriftServiceCatalogRepository;
class ServiceCatalogReader;
class ServiceCatalogWriter;
class ServiceCatalogService;
class ShowRevertedDeletedCtaCteNotifier;
class ShowRevertedDeletedDevengamientosNotifier;
class ShowRevertedDeletedPagosNotifier;
struct StudioSettings;
class StudioSettingsRepository;
class StudioSettingsService;
class TallyraDatabase;
class ThemeModeNotifier;
class UiSizeNotifier;
class UnavailableFlowEngine;
class UnavailableFlowRepository;
class UnavailableReportsRepository;
class UnavailableSupportApi;
class UnavailableTemplateSyncService;
class UnavailableTermsService;
class UnavailableUpdateService;
class UnavailableWhatsAppMessagePort;
class UnavailableWhatsAppService;
class UrlOpener;
class VaultPresenceDetector;

// The composition root: the one place that picks an implementation for every port. Created
// once at start-up, it builds each object on its first use, hands out that same object for
// the rest of the run, and disposes of them all at the end (the HTTP clients are closed, then
// the database). Services get their collaborators through their constructors; only screens,
// the shell and the root application read from here.
class Providers {
public:
    struct Overrides {
        std::shared_ptr<const ProductPaths> paths;
        std::shared_ptr<UrlOpener> urlOpener;
        std::shared_ptr<RunningMarker> runningMarker;
        // The running marker's answer: the previous run ended without releasing it.
        bool crashDetected = false;
        // For tests: a store instead of the system keyring, a clock, and the statement of the
        // start-up probe (so its failure and a later successful retry can be played).
        std::shared_ptr<SecureStore> secureStore;
        std::shared_ptr<const Clock> clock;
        std::function<QCoro::Task<void>()> databaseProbe;
        // Ends the application (default: leaves the main event loop). Tests record it instead:
        // an exit asked outside a running loop would stop every later nested loop at once.
        std::function<void()> quitApplication;
    };

    // Reads the remote endpoints from the product folder's settings file, once.
    explicit Providers(Overrides overrides);
    ~Providers();
    Providers(const Providers&) = delete;
    Providers& operator=(const Providers&) = delete;

    // Platform and settings.
    const ProductPaths& paths() const { return *m_paths; }
    std::shared_ptr<const ProductPaths> sharedPaths() const { return m_paths; }
    std::shared_ptr<const Clock> clock() const { return m_clock; }
    const RemoteEndpoints& endpoints() const { return m_endpoints; }
    const SupportContact& supportContact() const { return m_endpoints.support; }
    // Whether the previous run ended without releasing the running marker.
    bool crashDetected() const { return m_crashDetected; }
    RunningMarker* runningMarker() const { return m_runningMarker.get(); }
    // A deliberate end of the application, e.g. after a restore is staged.
    void quitApplication() const;
    UrlOpener& urlOpener();
    std::shared_ptr<SecureStore> secureStore();

    // Database and error reports.
    TallyraDatabase& database();
    // The start-up probe; kept for the whole run (a retry runs it again on the same database).
    DatabaseInit& databaseInit();
    // Both throw StateError when the application-support folder cannot be determined.
    std::shared_ptr<DatabaseErrorReporter> databaseErrorReporter();
    std::shared_ptr<AppErrorReporter> appErrorReporter();

    // Audit trail.
    std::shared_ptr<ChangeEventRepository> changeEventRepository();
    std::shared_ptr<AuditService> auditService();

    // Service catalogue and categorías.
    // Reads go to the store; writes through the audited writer.
    std::shared_ptr<ServiceCatalogReader> serviceCatalogReader();
    std::shared_ptr<ServiceCatalogWriter> serviceCatalogWriter();
    std::shared_ptr<ServiceCatalogService> serviceCatalogService();
    CachedFuture<QList<Service>>& servicesProvider();
    CategoriaProviders& categoriaProviders();

    // Clients.
    // Reads go to the store; writes through the audited writer.
    std::shared_ptr<ClientReader> clientReader();
    std::shared_ptr<ClientWriter> clientWriter();
    ClientStores clientStores();
    std::shared_ptr<ClientService> clientService();
    std::shared_ptr<ClientsListService> clientsListService();
    std::shared_ptr<ClientCascadeService> clientCascadeService();
    std::shared_ptr<ClientConsentService> clientConsentService();
    std::shared_ptr<ClientGroupService> clientGroupService();
    EnableClientGroupsNotifier& enableClientGroups();

    // Ledger.
    std::shared_ptr<LedgerRepository> ledgerRepository();
    std::shared_ptr<LedgerService> ledgerService();
    std::shared_ptr<ConsolidatedBalanceService> consolidatedBalanceService();

    // Studio settings and preferences. Each notifier starts loading at its first read.
    std::shared_ptr<StudioSettingsRepository> studioSettingsRepository();
    std::shared_ptr<StudioSettingsService> studioSettingsService();
    // Loaded at the first read; whoever saves the settings invalidates it.
    CachedFuture<StudioSettings>& studioSettings();
    std::shared_ptr<AppPreferencesRepository> appPreferencesRepository();
    UiSizeNotifier& uiSize();
    ThemeModeNotifier& themeMode();
    PaletteNotifier& palette();
    NavSidebarCollapsedNotifier& navSidebarCollapsed();
    ShowRevertedDeletedCtaCteNotifier& showRevertedDeletedCtaCte();
    ShowRevertedDeletedDevengamientosNotifier& showRevertedDeletedDevengamientos();
    ShowRevertedDeletedPagosNotifier& showRevertedDeletedPagos();
    ArcaProductionEnabledNotifier& arcaProductionEnabled();

    // API log and messaging.
    std::shared_ptr<ApiLogRepository> apiLogRepository();
    // The messaging cloud API's HTTP client: every call is recorded in the API log as
    // "meta-cloud-api", bodies cut at 4000 characters.
    std::shared_ptr<HttpClient> messagingApiHttpClient();
    UnavailableWhatsAppService& whatsAppService();
    UnavailableWhatsAppMessagePort& whatsAppMessagePort();
    // Messaging is in test mode while no live message port exists.
    bool isModosPrueba();
    UnavailableTemplateSyncService& templateSyncService();

    // Automation flows.
    UnavailableFlowRepository& flowRepository();
    UnavailableFlowEngine& flowEngine();
    RunFlag& catchupDialogShown();

    // Backups, reports and account services.
    RunFlag& autoBackupRunInSession();
    // Bound to the live database file; none when the application-support folder is unknown.
    std::shared_ptr<VaultPresenceDetector> vaultPresenceDetector();
    BackupService& backupService();
    UnavailableReportsRepository& reportsRepository();
    UnavailableSupportApi& supportApi();
    UnavailableTermsService& termsService();
    UnavailableUpdateService& updateService();
    // Only the tax-agency settings page watches it; nothing sets it.
    RunFlag& powerUserDebug();

private:
    QString telemetryQueueFile() const;
    template <typename Notifier>
    Notifier& notifier(std::unique_ptr<Notifier>& slot);

    std::shared_ptr<const ProductPaths> m_paths;
    std::shared_ptr<const Clock> m_clock;
    RemoteEndpoints m_endpoints;
    std::shared_ptr<UrlOpener> m_urlOpener;
    std::shared_ptr<RunningMarker> m_runningMarker;
    bool m_crashDetected;
    std::shared_ptr<SecureStore> m_secureStore;
    std::function<QCoro::Task<void>()> m_databaseProbe;
    std::function<void()> m_quitApplication;

    // Declared first among the built objects so it is destroyed after everything that uses it.
    std::unique_ptr<TallyraDatabase> m_database;
    std::unique_ptr<DatabaseInit> m_databaseInit;
    std::shared_ptr<HttpClient> m_databaseErrorReporterHttp;
    std::shared_ptr<DatabaseErrorReporter> m_databaseErrorReporter;
    std::shared_ptr<HttpClient> m_appErrorReporterHttp;
    std::shared_ptr<AppErrorReporter> m_appErrorReporter;

    std::shared_ptr<ChangeEventRepository> m_changeEventRepository;
    std::shared_ptr<AuditService> m_auditService;

    std::shared_ptr<DriftServiceCatalogRepository> m_serviceCatalogStore;
    std::shared_ptr<ServiceCatalogWriter> m_serviceCatalogWriter;
    std::shared_ptr<ServiceCatalogService> m_serviceCatalogService;
    std::unique_ptr<CachedFuture<QList<Service>>> m_servicesProvider;
    std::unique_ptr<UnavailableFlowRepository> m_flowRepository;
    std::unique_ptr<CategoriaProviders> m_categoriaProviders;

    std::shared_ptr<DriftClientRepository> m_clientStore;
    std::shared_ptr<ClientWriter> m_clientWriter;
    std::shared_ptr<ClientService> m_clientService;
    std::shared_ptr<ClientsListService> m_clientsListService;
    std::shared_ptr<ClientCascadeService> m_clientCascadeService;
    std::shared_ptr<ClientConsentService> m_clientConsentService;
    std::shared_ptr<ClientGroupService> m_clientGroupService;
    std::unique_ptr<EnableClientGroupsNotifier> m_enableClientGroups;

    std::shared_ptr<LedgerRepository> m_ledgerRepository;
    std::shared_ptr<LedgerService> m_ledgerService;
    std::shared_ptr<ConsolidatedBalanceService> m_consolidatedBalanceService;

    std::shared_ptr<StudioSettingsRepository> m_studioSettingsRepository;
    std::shared_ptr<StudioSettingsService> m_studioSettingsService;
    std::unique_ptr<CachedFuture<StudioSettings>> m_studioSettings;
    std::shared_ptr<AppPreferencesRepository> m_appPreferencesRepository;
    std::unique_ptr<UiSizeNotifier> m_uiSize;
    std::unique_ptr<ThemeModeNotifier> m_themeMode;
    std::unique_ptr<PaletteNotifier> m_palette;
    std::unique_ptr<NavSidebarCollapsedNotifier> m_navSidebarCollapsed;
    std::unique_ptr<ShowRevertedDeletedCtaCteNotifier> m_showRevertedDeletedCtaCte;
    std::unique_ptr<ShowRevertedDeletedDevengamientosNotifier> m_showRevertedDeletedDevengamientos;
    std::unique_ptr<ShowRevertedDeletedPagosNotifier> m_showRevertedDeletedPagos;
    std::unique_ptr<ArcaProductionEnabledNotifier> m_arcaProductionEnabled;

    std::shared_ptr<ApiLogRepository> m_apiLogRepository;
    std::shared_ptr<HttpClient> m_messagingApiHttpClient;
    std::unique_ptr<UnavailableWhatsAppService> m_whatsAppService;
    std::unique_ptr<UnavailableWhatsAppMessagePort> m_whatsAppMessagePort;
    std::unique_ptr<UnavailableTemplateSyncService> m_templateSyncService;

    std::unique_ptr<UnavailableFlowEngine> m_flowEngine;
    std::unique_ptr<RunFlag> m_catchupDialogShown;

    std::unique_ptr<RunFlag> m_autoBackupRunInSession;
    std::optional<std::shared_ptr<VaultPresenceDetector>> m_vaultPresenceDetector;
    std::unique_ptr<BackupService> m_backupService;
    std::unique_ptr<UnavailableReportsRepository> m_reportsRepository;
    std::unique_ptr<UnavailableSupportApi> m_supportApi;
    std::unique_ptr<UnavailableTermsService> m_termsService;
    std::unique_ptr<UnavailableUpdateService> m_updateService;
    std::unique_ptr<RunFlag> m_powerUserDebug;
};

} // namespace tallyra
