/*
 * Wires the onboarding objects together, building each on first request and keeping it in a member
 * for later calls. The constructor fills in defaults for optional dependencies, so the builders
 * can use those without checks. Shared pieces such as the HTTP client and the terms service are
 * reached through their accessors, which gives their users the same instance. checkForUpdates
 * connects the feed to the updater, and the updater reports into the shared status object. The
 * accessors take no lock.
 */
#include "onboarding/onboarding_module.h"

#include "db/sqlite/executor.h"
#include "onboarding/account_services.h"
#include "onboarding/application/terms_service.h"
#include "onboarding/application/update_check.h"
#include "onboarding/application/update_service.h"
#include "onboarding/application/update_status.h"
#include "onboarding/infrastructure/release_key.h"
#include "onboarding/infrastructure/download_service.h"
#include "onboarding/infrastructure/file_storage.h"
#include "onboarding/infrastructure/signature_verifier.h"
#include "onboarding/infrastructure/update_executor_windows.h"
#include "onboarding/infrastructure/sqlite_terms_acceptance_repository.h"
#include "onboarding/infrastructure/http_terms_api.h"
#include "platform/process_launcher.h"
#include "platform/qt_http_client.h"
#include "shared/application/cached_future.h"
#include "shared/lifecycle/closing_list.h"

#include <QCoreApplication>
#include <QCoro/QCoroTimer>
#include <QDir>

namespace tallyra {

// Each default applies only where its entry was left empty, so single parts can be replaced. The
// download inactivity limit is not settled here: updateService falls back to the download
// service's own limit.
OnboardingModule::OnboardingModule(Deps deps) : m_deps(std::move(deps))
{
    if (!m_deps.makeHttpClient)
        m_deps.makeHttpClient = [] { return std::make_shared<QtHttpClient>(); };
    if (!m_deps.temporaryFolder)
        m_deps.temporaryFolder = [] { return QDir::tempPath(); };
    if (!m_deps.launcher)
        m_deps.launcher = std::make_shared<QtProcessLauncher>();
    if (m_deps.releasePublicKeyPem.isEmpty())
        m_deps.releasePublicKeyPem = releasePublicKeyPem();
    if (!m_deps.wait)
        m_deps.wait = [](std::chrono::milliseconds duration) { return QCoro::sleepFor(duration); };
    if (!m_deps.quitApplication)
        m_deps.quitApplication = [] { QCoreApplication::exit(0); };
}

// Defined here because the header only forward declares AccountServices and UpdateStatus, and a
// unique_ptr needs the complete type to delete its object.
OnboardingModule::~OnboardingModule() = default;

std::shared_ptr<HttpClient> OnboardingModule::httpClient()
{
    if (!m_httpClient) {
        m_httpClient = m_deps.makeHttpClient();
        // The closing list gets a weak pointer, so it does not prolong the client's life. If the
        // client is already gone at the end, the lock fails and nothing is closed. Registering
        // inside this branch adds one entry per client.
        std::weak_ptr<HttpClient> client = m_httpClient;
        m_deps.atEnd.add([client] {
            if (auto alive = client.lock())
                alive->close();
        });
    }
    return m_httpClient;
}

std::shared_ptr<TermsApiPort> OnboardingModule::termsApi()
{
    if (!m_termsApi)
        m_termsApi = std::make_shared<HttpTermsApi>(httpClient(), m_deps.makerApi);
    return m_termsApi;
}

std::shared_ptr<TermsAcceptanceRepository> OnboardingModule::termsAcceptanceRepository()
{
    if (!m_acceptanceRepository)
        m_acceptanceRepository = std::make_shared<SqliteTermsAcceptanceRepository>(m_deps.database);
    return m_acceptanceRepository;
}

std::shared_ptr<TermsService> OnboardingModule::termsService()
{
    if (!m_termsService)
        m_termsService = std::make_shared<TermsService>(termsAcceptanceRepository(), termsApi());
    return m_termsService;
}

CachedFuture<CurrentTerms>& OnboardingModule::currentTerms(const QString& productCode)
{
    // For a product seen for the first time, operator[] inserts a null pointer, which the check
    // below fills. The caller gets a reference to the pointed-to object, not to the slot, so it
    // stays valid when the hash grows.
    auto& slot = m_currentTerms[productCode];
    if (!slot) {
        // The loader captures the service by shared pointer and the code by value, so a later load
        // depends neither on this module nor on the caller's string.
        std::shared_ptr<TermsService> service = termsService();
        slot = std::make_shared<CachedFuture<CurrentTerms>>(
            [service, productCode] { return service->loadCurrent(productCode); });
    }
    return *slot;
}

CachedFuture<std::optional<TermsAcceptance>>& OnboardingModule::localTermsAcceptance()
{
    if (!m_localAcceptance) {
        std::shared_ptr<TermsService> service = termsService();
        m_localAcceptance = std::make_shared<CachedFuture<std::optional<TermsAcceptance>>>(
            [service] { return service->getLocalAcceptance(); });
    }
    return *m_localAcceptance;
}

UpdateStatus& OnboardingModule::updateStatus()
{
    if (!m_updateStatus)
        m_updateStatus = std::make_unique<UpdateStatus>();
    return *m_updateStatus;
}

std::shared_ptr<UpdateService> OnboardingModule::updateService()
{
    if (!m_updateService) {
        // The callbacks below keep this raw pointer. m_updateStatus is declared before
        // m_updateService, so the module drops its reference to the updater before it destroys the
        // status. Callers must not let the updater report after the module is gone.
        UpdateStatus* status = &updateStatus();
        // Download and executor share one wait function, so replacing it in the dependencies
        // controls the pauses of both.
        m_updateService = std::make_shared<UpdateService>(UpdateService::Deps{
            .download = std::make_shared<DownloadService>(
                httpClient(), m_deps.wait, m_deps.downloadInactivity.value_or(DownloadService::kInactivityLimit)),
            .verifier = std::make_shared<SignatureVerifier>(m_deps.releasePublicKeyPem),
            .executor = std::make_shared<UpdateExecutorWindows>(m_deps.launcher, m_deps.wait, m_deps.quitApplication),
            .storage = std::make_shared<FileStorage>(m_deps.temporaryFolder),
            .onState = [status](UpdateState state) { status->setState(state); },
            .onInfo = [status](const UpdateInfo& info) { status->setInfo(info); },
        });
    }
    return m_updateService;
}

std::shared_ptr<UpdateCheck> OnboardingModule::updateCheck()
{
    if (!m_updateCheck)
        m_updateCheck = std::make_shared<UpdateCheck>(httpClient(), m_deps.updatesFeed);
    return m_updateCheck;
}

QCoro::Task<void> OnboardingModule::checkForUpdates()
{
    // Returning before the accessors are called means that no check, updater or client gets built
    // for an empty feed address.
    if (m_deps.updatesFeed.isEmpty())
        co_return;
    // These local shared pointers keep the check and the updater alive across the await.
    std::shared_ptr<UpdateCheck> check = updateCheck();
    std::shared_ptr<UpdateService> service = updateService();
    auto asking = check->latest();
    const std::optional<UpdateInfo> info = co_await std::move(asking);
    if (info)
        service->onUpdateAvailable(*info);
}

} // namespace tallyra

namespace tallyra {

// The HTTP client is passed as a function, which leaves the moment of building it to
// AccountServices. The captured this stays valid because the module owns m_account, and as the
// last member declared it is destroyed before the others.
AccountServices& OnboardingModule::account()
{
    if (!m_account) {
        m_account = std::make_unique<AccountServices>(AccountServices::Deps{
            .database = m_deps.database,
            .makerApi = m_deps.makerApi,
            .httpClient = [this] { return httpClient(); },
            .clock = m_deps.clock,
            .accountToken = m_deps.accountToken,
            .installationId = m_deps.installationId,
            .studioSettings = m_deps.studioSettings,
            .crashDetected = m_deps.crashDetected,
        });
    }
    return *m_account;
}

} // namespace tallyra
