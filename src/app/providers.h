#pragma once

#include "app/remote_endpoints.h"
#include "app/run_state.h"
#include "app/support_contact.h"
#include "shared/lifecycle/closing_list.h"

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace tallyra {

class AppErrorReporter;
class ArcaModule;
class AuditModule;
class CategoriesModule;
class ClientModule;
class Clock;
class DatabaseErrorReporter;
class DatabaseInit;
class DocumentsModule;
class FileOpener;
class FileRevealer;
class FlowsModule;
class LedgerModule;
class OnboardingModule;
class ProductPaths;
class ReportsModule;
class RunningMarker;
class SecureStore;
class Trash;
class ServiceCatalogModule;
class SettingsModule;
class TallyraDatabase;
class UrlOpener;
class VaultModule;
class Waiter;
class WhatsAppModule;

// The composition root: the one place that picks an implementation for every port. Created
// once at start-up, it holds the platform objects, the database and the error reporters, and
// one module per area that builds that area's objects on their first use and hands out the same
// ones for the rest of the run. At the end the HTTP clients are closed, then the database, then
// the modules go, the higher areas first. Services get their collaborators through their
// constructors; only screens, the shell and the root application read from here.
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
        // The file actions of the documents screens (default: the desktop's).
        std::shared_ptr<FileOpener> fileOpener;
        std::shared_ptr<FileRevealer> fileRevealer;
        std::shared_ptr<Trash> trash;
        // What pauses a write that waits out a busy database (default: a timer), and the
        // messaging provider's time limit per call (default: the client's own).
        std::shared_ptr<Waiter> waiter;
        std::optional<std::chrono::milliseconds> messagingTimeout;
        // Runs at the end once the HTTP clients are closed (a request still waiting fails), while
        // the database still works (tests: what the test set going finishes before it goes).
        std::function<void()> beforeEnd;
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
    // The same opener, for objects that keep it.
    std::shared_ptr<UrlOpener> sharedUrlOpener();
    std::shared_ptr<SecureStore> secureStore();

    // Database and error reports.
    TallyraDatabase& database();
    // The start-up probe; kept for the whole run (a retry runs it again on the same database).
    DatabaseInit& databaseInit();
    // Both throw StateError when the application-support folder cannot be determined.
    std::shared_ptr<DatabaseErrorReporter> databaseErrorReporter();
    std::shared_ptr<AppErrorReporter> appErrorReporter();

    // The areas, each built at its first use (with the lower ones it needs).
    AuditModule& audit();
    SettingsModule& settings();
    VaultModule& vault();
    CategoriesModule& categories();
    ServiceCatalogModule& catalogue();
    ClientModule& clients();
    LedgerModule& ledger();
    ReportsModule& reports();
    DocumentsModule& documents();
    WhatsAppModule& whatsApp();
    OnboardingModule& onboarding();
    FlowsModule& flows();
    ArcaModule& arca();

    RunFlags& runFlags() { return m_runFlags; }

private:
    QString telemetryQueueFile() const;

    std::shared_ptr<const ProductPaths> m_paths;
    std::shared_ptr<const Clock> m_clock;
    std::shared_ptr<Waiter> m_waiter;
    std::optional<std::chrono::milliseconds> m_messagingTimeout;
    RemoteEndpoints m_endpoints;
    std::shared_ptr<UrlOpener> m_urlOpener;
    std::shared_ptr<RunningMarker> m_runningMarker;
    bool m_crashDetected;
    std::shared_ptr<SecureStore> m_secureStore;
    std::function<QCoro::Task<void>()> m_databaseProbe;
    std::function<void()> m_quitApplication;
    std::function<void()> m_beforeEnd;
    std::shared_ptr<FileOpener> m_fileOpener;
    std::shared_ptr<FileRevealer> m_fileRevealer;
    std::shared_ptr<Trash> m_trash;
    RunFlags m_runFlags;
    ClosingList m_atEnd;

    // Declared first among the built objects so it is destroyed after everything that uses it.
    std::unique_ptr<TallyraDatabase> m_database;
    std::unique_ptr<DatabaseInit> m_databaseInit;
    std::shared_ptr<DatabaseErrorReporter> m_databaseErrorReporter;
    std::shared_ptr<AppErrorReporter> m_appErrorReporter;

    // Lowest first: a module is destroyed before those it uses.
    std::unique_ptr<AuditModule> m_audit;
    std::unique_ptr<SettingsModule> m_settings;
    std::unique_ptr<VaultModule> m_vault;
    std::unique_ptr<CategoriesModule> m_categories;
    std::unique_ptr<ServiceCatalogModule> m_catalogue;
    std::unique_ptr<ClientModule> m_clients;
    std::unique_ptr<LedgerModule> m_ledger;
    std::unique_ptr<ReportsModule> m_reports;
    std::unique_ptr<DocumentsModule> m_documents;
    std::unique_ptr<WhatsAppModule> m_whatsApp;
    std::unique_ptr<OnboardingModule> m_onboarding;
    std::unique_ptr<FlowsModule> m_flows;
    std::unique_ptr<ArcaModule> m_arca;
};

} // namespace tallyra
