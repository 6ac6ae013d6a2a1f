/*
 * Builds the application's objects on demand and wires them together. Each accessor creates its
 * object on the first call, stores it in a member and returns that same one afterwards; asking for
 * a module therefore pulls in the lower modules its dependencies name. Dependencies passed as
 * values or references are built at once, while those wrapped in lambdas wait until they are
 * called. A member stays null until its dependencies are ready, so two accessors that needed each
 * other at once would recurse without end; a lambda on one side breaks such a cycle.
 */
#include "app/providers.h"

#include "app/account_identity.h"
#include "app/database_init.h"
#include "app/preference_adapters.h"
#include "arca/arca_module.h"
#include "settings/application/preference_notifiers.h"
#include "audit/application/audit_service.h"
#include "audit/audit_module.h"
#include "audit/decorators/audited_writes.h"
#include "categories/categories_module.h"
#include "client/client_module.h"
#include "client/domain/client_repository.h"
#include "core/error.h"
#include "app/file_manager_bus.h"
#include "documents/documents_module.h"
#include "flows/flows_module.h"
#include "platform/file_actions.h"
#include "schema/tallyra_database.h"
#include "db/disk_open.h"
#include "db/schema_version.h"
#include "ledger/ledger_module.h"
#include "onboarding/onboarding_module.h"
#include "reports/reports_module.h"
#include "platform/clock.h"
#include "platform/keychain_secure_store.h"
#include "platform/product_paths.h"
#include "platform/qt_http_client.h"
#include "platform/url_opener.h"
#include "service_catalog/service_catalog_module.h"
#include "settings/domain/app_preferences_repository.h"
#include "settings/settings_module.h"
#include "shared/lifecycle/running_marker.h"
#include "telemetry/application/app_error_reporter.h"
#include "telemetry/application/database_error_reporter.h"
#include "telemetry/domain/report_identity.h"
#include "telemetry/infrastructure/telemetry_queue.h"
#include "vault/vault_module.h"
#include "whatsapp/whatsapp_module.h"
#include "ledger/ledger_module_internals.h"
#include "settings/settings_module_internals.h"

#include <QCoreApplication>

namespace tallyra {

// Members are initialised in the order the class declares them, not the order written here. The
// paths must stay declared before the endpoints, whose settings file is located through them. That
// is also why the endpoints read the member and not the override, which has been moved from by
// then. A missing clock or paths object is replaced here, whereas the URL opener, the secure store
// and the file actions may stay null until their accessors fill them in.
Providers::Providers(Overrides overrides)
    : m_paths(overrides.paths ? std::move(overrides.paths) : std::make_shared<SystemProductPaths>())
    , m_clock(overrides.clock ? std::move(overrides.clock) : std::make_shared<SystemClock>())
    , m_waiter(std::move(overrides.waiter))
    , m_messagingTimeout(overrides.messagingTimeout)
    , m_endpoints(RemoteEndpoints::load(RemoteEndpoints::settingsFilePath(*m_paths)))
    , m_urlOpener(std::move(overrides.urlOpener))
    , m_runningMarker(std::move(overrides.runningMarker))
    , m_crashDetected(overrides.crashDetected)
    , m_secureStore(std::move(overrides.secureStore))
    , m_databaseProbe(std::move(overrides.databaseProbe))
    , m_quitApplication(std::move(overrides.quitApplication))
    , m_beforeEnd(std::move(overrides.beforeEnd))
    , m_fileOpener(std::move(overrides.fileOpener))
    , m_fileRevealer(std::move(overrides.fileRevealer))
    , m_trash(std::move(overrides.trash))
{
}

// The default asks the main event loop to leave with code 0 and returns to the caller; it doesn't
// stop the process on the spot.
void Providers::quitApplication() const
{
    if (m_quitApplication)
        m_quitApplication();
    else
        QCoreApplication::exit(0);
}

// The order matters: closing the HTTP clients first makes waiting requests fail, the hook then
// runs with a working database, and the database closes last. The modules are still alive
// throughout, since members are destroyed only after this body, in reverse order of declaration. A
// database that was never opened is not opened just to be closed.
Providers::~Providers()
{
    m_atEnd.closeAll();
    if (m_beforeEnd)
        m_beforeEnd();
    if (m_database)
        m_database->close();
}

// --- Platform ---

UrlOpener& Providers::urlOpener()
{
    if (!m_urlOpener)
        m_urlOpener = std::make_shared<DesktopUrlOpener>();
    return *m_urlOpener;
}

std::shared_ptr<UrlOpener> Providers::sharedUrlOpener()
{
    // Called for its effect: it fills the member, which would otherwise still be null if nobody
    // had asked for the opener before.
    urlOpener();
    return m_urlOpener;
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
        // With an injected probe the database accessor is not called, so this step alone does not
        // open the database file.
        DatabaseInit::Probe probe = m_databaseProbe ? m_databaseProbe : DatabaseInit::selectOne(database());
        m_databaseInit = std::make_unique<DatabaseInit>(std::move(probe));
    }
    return *m_databaseInit;
}

QString Providers::telemetryQueueFile() const
{
    // Checked before any path is derived from the folder. The exception leaves the calling
    // accessor before its member is set, so a later call tries again from the start.
    if (m_paths->applicationSupportDir().isEmpty())
        throw StateError(QStringLiteral("the application-support folder cannot be determined"));
    return TelemetryQueue::defaultFilePath(*m_paths);
}

std::shared_ptr<DatabaseErrorReporter> Providers::databaseErrorReporter()
{
    if (!m_databaseErrorReporter) {
        auto queue = std::make_shared<TelemetryQueue>(telemetryQueueFile());
        auto http = std::make_shared<QtHttpClient>();
        // Built with the schema version the program expects, a compiled-in constant, so making the
        // reporter doesn't need an open database.
        m_databaseErrorReporter = std::make_shared<DatabaseErrorReporter>(
            http, m_endpoints.makerApi, reportProductSlug(), reportAppVersion(), db::kSchemaVersion,
            makeBearerTokenReader(secureStore()), makeInstallationIdReader(), std::move(queue), kErrorReportTimeout,
            m_clock);
        // The closing list's copy of the shared pointer keeps the client alive until it is closed
        // at the end, even if the reporter were gone by then.
        m_atEnd.add([http] { http->close(); });
    }
    return m_databaseErrorReporter;
}

std::shared_ptr<AppErrorReporter> Providers::appErrorReporter()
{
    if (!m_appErrorReporter) {
        // This reporter has its own queue object and HTTP client, but the queue's file path is the
        // same one the database reporter uses. A change to the file's location or format concerns
        // both.
        auto queue = std::make_shared<TelemetryQueue>(telemetryQueueFile());
        auto http = std::make_shared<QtHttpClient>();
        m_appErrorReporter = std::make_shared<AppErrorReporter>(http, m_endpoints.makerApi,
                                                                makeBearerTokenReader(secureStore()),
                                                                makeInstallationIdReader(), std::move(queue),
                                                                kErrorReportTimeout, m_clock);
        m_atEnd.add([http] { http->close(); });
    }
    return m_appErrorReporter;
}

// --- Areas ---

AuditModule& Providers::audit()
{
    // The audit module needs only the database and the clock, so every higher module can ask for
    // it without a cycle.
    if (!m_audit)
        m_audit = std::make_unique<AuditModule>(AuditModule::Deps{.database = database(), .clock = m_clock});
    return *m_audit;
}

SettingsModule& Providers::settings()
{
    if (!m_settings)
        m_settings = std::make_unique<SettingsModule>(
            SettingsModule::Deps{.database = database(), .clock = m_clock, .paths = m_paths});
    return *m_settings;
}

namespace {

// The portal logs a client in with the client's own CUIT.
QCoro::Task<std::optional<Cuit>> storedCuitOf(std::shared_ptr<ClientReader> reader, db::Executor* database,
                                              qint64 clientId)
{
    // The coroutine takes the reader by value, so its frame keeps the reader alive while the query
    // is suspended. The database is a bare pointer and has to outlive the task.
    QCoro::Task<Client> reading = reader->getClient(*database, clientId);
    const Client client = co_await std::move(reading);
    co_return client.cuit();
}

} // namespace

ArcaModule& Providers::arca()
{
    // Reaches the largest set of other areas: settings, vault, clients and reports, each built
    // here if it isn't yet. Being declared last among the modules, this one is destroyed first, so
    // the references it holds to them stay valid.
    if (!m_arca) {
        // One plain client for every agency call, closed with the others at the end.
        auto http = std::make_shared<QtHttpClient>();
        m_atEnd.add([http] { http->close(); });
        // Points into the settings module, which outlives this one. The load is started before the
        // module exists, and the lambda below reads the value at each call, so a changed switch
        // takes effect without rebuilding anything.
        ArcaProductionEnabledNotifier* production = &settings().arcaProductionEnabled();
        production->load();
        m_arca = std::make_unique<ArcaModule>(ArcaModule::Deps{
            .database = database(),
            .clock = m_clock,
            .crypto = vault().crypto(),
            .vault = vault().state(),
            .secureStore = secureStore(),
            .http = std::move(http),
            // Test services while the switch is off, still loading or unreadable.
            .productionEnabled = [production] { return production->value().value_or(false); },
            .authTest = m_endpoints.taxAgencyAuthTest,
            .authProduction = m_endpoints.taxAgencyAuth,
            .registryTest = m_endpoints.taxAgencyTest,
            .registryProduction = m_endpoints.taxAgency,
            .dataFolder = m_paths->productDir(),
            .clients = clients().reader(),
            .documentsPaths = reports().pathResolver(),
            .documentFiles = documentFileWriter(),
            .loginSite = m_endpoints.taxAgencyLoginSite,
            .portal = m_endpoints.taxAgencyPortal,
            .audit = [this] { return std::shared_ptr<AuditServicePort>(audit().service()); },
            .clientCuit = [this](qint64 clientId) { return storedCuitOf(clients().reader(), &database(), clientId); },
        });
    }
    return *m_arca;
}

VaultModule& Providers::vault()
{
    if (!m_vault) {
        // The lambdas below capture the store and the executor directly, so reading or writing the
        // auto-lock time doesn't go back through the settings accessor. The shared pointer keeps
        // the store alive for them; the executor is the database, destroyed after the vault.
        std::shared_ptr<AppPreferencesRepository> preferences = internals(settings()).appPreferencesRepository();
        db::Executor* executor = &database();
        m_vault = std::make_unique<VaultModule>(VaultModule::Deps{
            .database = database(),
            .clock = m_clock,
            .audit = [this] { return std::shared_ptr<AuditServicePort>(audit().service()); },
            .readAutoLockSeconds = [preferences, executor] { return preferences->getVaultAutoLockSeconds(*executor); },
            .writeAutoLockSeconds = [preferences, executor](int seconds) {
                return preferences->setVaultAutoLockSeconds(*executor, seconds);
            },
            .kdf = KdfParameters::vault(),
            .timerFactory = {},
            .crypto = {},
        });
    }
    return *m_vault;
}

CategoriesModule& Providers::categories()
{
    if (!m_categories) {
        // The clients and flows sit above the categorías: asked for only when the check runs.
        SubcategoriaDependencySources dependents;
        // Capturing only the root keeps this accessor from building clients and flows. The first
        // check builds whichever is missing; later checks reach the same modules.
        dependents.listClients = [this] { return clients().subcategoriaDependents(); };
        dependents.listFlows = [this] { return flows().subcategoriaDependents(); };
        m_categories = std::make_unique<CategoriesModule>(CategoriesModule::Deps{
            .database = database(),
            .clock = m_clock,
            .decorators = auditedCategoriaWrites(audit()),
            .subcategoriasSwitch = std::make_shared<StoredEnableSubcategorias>(
                internals(settings()).appPreferencesRepository(), database()),
            .dependents = std::move(dependents),
        });
    }
    return *m_categories;
}

ServiceCatalogModule& Providers::catalogue()
{
    // The decorators handed over wrap catalogue writes with auditing, so the audit module is built
    // before the catalogue.
    if (!m_catalogue)
        m_catalogue = std::make_unique<ServiceCatalogModule>(
            ServiceCatalogModule::Deps{.database = database(), .decorateWrites = auditedServiceCatalogWrites(audit())});
    return *m_catalogue;
}

ClientModule& Providers::clients()
{
    // The catalogue is used twice, by the module itself and by the audit decorators; both calls
    // give the same instance.
    if (!m_clients)
        m_clients = std::make_unique<ClientModule>(ClientModule::Deps{
            .database = database(),
            .clock = m_clock,
            .catalogue = catalogue(),
            .decorateWrites = auditedClientWrites(audit(), catalogue()),
            .groupsSwitch = std::make_shared<StoredEnableClientGroups>(internals(settings()).appPreferencesRepository(),
                                                                       database()),
        });
    return *m_clients;
}

LedgerModule& Providers::ledger()
{
    // Asking for clients here also builds the catalogue, audit and settings modules if they are
    // missing, because the client accessor needs them.
    if (!m_ledger)
        m_ledger = std::make_unique<LedgerModule>(LedgerModule::Deps{
            .database = database(), .clock = m_clock, .clients = clients(), .catalogue = catalogue()});
    return *m_ledger;
}

ReportsModule& Providers::reports()
{
    // Takes the audit module itself, not a lambda as some other areas do, so it exists as soon as
    // reports do.
    if (!m_reports)
        m_reports = std::make_unique<ReportsModule>(ReportsModule::Deps{
            .database = database(),
            .paths = m_paths,
            .clock = m_clock,
            .clients = clients(),
            .catalogue = catalogue(),
            .ledger = ledger(),
            .audit = audit()});
    return *m_reports;
}

DocumentsModule& Providers::documents()
{
    if (!m_documents) {
        // Defaults are filled in only where no override was given. They are stored in the same
        // members, so the module gets one object per action whichever way it was chosen. The
        // opener and the revealer share the application's URL opener, so an injected one also
        // covers them.
        if (!m_fileOpener)
            m_fileOpener = std::make_shared<DesktopFileOpener>(sharedUrlOpener());
        if (!m_fileRevealer)
            m_fileRevealer = std::make_shared<DesktopFileRevealer>(fileManagerOnSessionBus(), sharedUrlOpener());
        if (!m_trash)
            m_trash = std::make_shared<QtFileTrash>();
        m_documents = std::make_unique<DocumentsModule>(DocumentsModule::Deps{
            .database = database(),
            .resolver = reports().pathResolver(),
            .clients = clients().reader(),
            .preferences = internals(settings()).appPreferencesRepository(),
            .opener = m_fileOpener,
            .revealer = m_fileRevealer,
            .trash = m_trash,
        });
    }
    return *m_documents;
}

WhatsAppModule& Providers::whatsApp()
{
    if (!m_whatsApp) {
        // The ledger is passed as a lambda, so messaging can be built without building the ledger;
        // its repository is looked up when the lambda is called. The bearer token likewise comes
        // as a reader made over the secure store. The closing list is handed in so that work
        // registered there ends before the database closes.
        m_whatsApp = std::make_unique<WhatsAppModule>(WhatsAppModule::Deps{
            .database = database(),
            .clock = m_clock,
            .apiLog = internals(settings()).apiLogRepository(),
            .secureStore = secureStore(),
            .accountBearerToken = makeBearerTokenReader(secureStore()),
            .messagingApi = m_endpoints.messagingApi,
            .makerApi = m_endpoints.makerApi,
            .atEnd = m_atEnd,
            .audit = [this] { return std::shared_ptr<AuditServicePort>(audit().service()); },
            .ledger = [this] { return internals(ledger()).repository(); },
            .waiter = m_waiter,
            .cloudApiTimeout = m_messagingTimeout,
        });
    }
    return *m_whatsApp;
}

OnboardingModule& Providers::onboarding()
{
    if (!m_onboarding) {
        // A local copy lets the lambda below hold the paths themselves and not the whole root. The
        // quit lambda does capture the root, so an injected quit action is honoured there too.
        const std::shared_ptr<const ProductPaths> paths = m_paths;
        m_onboarding = std::make_unique<OnboardingModule>(OnboardingModule::Deps{
            .database = database(),
            .makerApi = m_endpoints.makerApi,
            .atEnd = m_atEnd,
            .updatesFeed = m_endpoints.updates,
            .temporaryFolder = [paths] { return paths->temporaryDir(); },
            .quitApplication = [this] { quitApplication(); },
            .clock = m_clock,
            .accountToken = makeBearerTokenReader(secureStore()),
            .installationId = makeInstallationIdReader(),
            .studioSettings = settings().studioSettingsService(),
            .crashDetected = m_crashDetected,
        });
    }
    return *m_onboarding;
}

FlowsModule& Providers::flows()
{
    // Shows how far one call can reach. On a fresh start it sets up, in this order, the database,
    // audit, catalogue, settings, clients, ledger, messaging and then flows. Destruction doesn't
    // mirror that order but the reverse of the declarations in the class, so a new module has to
    // be declared after those it uses, whenever it happens to be built.
    if (!m_flows) {
        m_flows = std::make_unique<FlowsModule>(FlowsModule::Deps{
            .database = database(),
            .clock = m_clock,
            .clients = clients(),
            .catalogue = catalogue(),
            .ledger = ledger(),
            .whatsApp = whatsApp(),
            .audit = [this] { return std::shared_ptr<AuditServicePort>(audit().service()); },
            .waiter = m_waiter,
        });
    }
    return *m_flows;
}

} // namespace tallyra
