#pragma once

#include "onboarding/application/account_readers.h"
#include "onboarding/domain/terms.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace tallyra {

namespace db {
class DatabaseConnection;
}

template <typename T>
class CachedFuture;

class AccountServices;
class ClosingList;
class Clock;
class HttpClient;
class ProcessLauncher;
class UpdateCheck;
class UpdateService;
class UpdateStatus;
class TermsAcceptanceRepository;
class TermsApiPort;
class StudioSettingsService;
class TermsService;

// The account's services: the terms and conditions and the updater. Each object is built at its
// first use and the same one handed out for the rest of the run.
class OnboardingModule {
public:
    struct Deps {
        db::DatabaseConnection& database;
        QUrl makerApi;
        // The HTTP client is closed through it at the end of the run.
        ClosingList& atEnd;
        // Builds the HTTP client (default: over Qt's network access).
        std::function<std::shared_ptr<HttpClient>()> makeHttpClient = {};
        // Where the update feed lives; none checks for nothing.
        QUrl updatesFeed = {};
        // The user's temporary folder, where the installer is downloaded.
        std::function<QString()> temporaryFolder = {};
        // Ends the application once the installer has started.
        std::function<void()> quitApplication = {};
        // Starts the installer (default: the system's, with an argument list).
        std::shared_ptr<ProcessLauncher> launcher = {};
        // The release key (default: the one built in).
        QString releasePublicKeyPem = {};
        // The updater's waits between attempts and before quitting (default: the real clock).
        std::function<QCoro::Task<void>(std::chrono::milliseconds)> wait = {};
        // How long the download server may stay silent before an attempt fails (default: the
        // download's own limit).
        std::optional<std::chrono::milliseconds> downloadInactivity = {};
        // The account's profile and support desk.
        std::shared_ptr<const Clock> clock = {};
        AccountTokenReader accountToken = {};
        InstallationIdSource installationId = {};
        std::shared_ptr<StudioSettingsService> studioSettings = {};
        bool crashDetected = false;
    };

    explicit OnboardingModule(Deps deps);
    ~OnboardingModule();
    OnboardingModule(const OnboardingModule&) = delete;
    OnboardingModule& operator=(const OnboardingModule&) = delete;

    std::shared_ptr<TermsService> termsService();
    // The current terms of one product, kept (with a failure) until invalidated.
    CachedFuture<CurrentTerms>& currentTerms(const QString& productCode);
    // The stored acceptance, kept until invalidated.
    CachedFuture<std::optional<TermsAcceptance>>& localTermsAcceptance();
    AccountServices& account();

    // The pending update and the updater's progress.
    UpdateStatus& updateStatus();
    std::shared_ptr<UpdateService> updateService();
    std::shared_ptr<UpdateCheck> updateCheck();
    // Asks the feed and hands a newer release to the updater; nothing without a feed.
    QCoro::Task<void> checkForUpdates();

private:
    friend class OnboardingModuleInternals;
    // What only the wiring reaches, through OnboardingModuleInternals.
    std::shared_ptr<HttpClient> httpClient();
    std::shared_ptr<TermsApiPort> termsApi();
    std::shared_ptr<TermsAcceptanceRepository> termsAcceptanceRepository();

    Deps m_deps;
    std::shared_ptr<HttpClient> m_httpClient;
    std::shared_ptr<TermsApiPort> m_termsApi;
    std::shared_ptr<TermsAcceptanceRepository> m_acceptanceRepository;
    std::shared_ptr<TermsService> m_termsService;
    QHash<QString, std::shared_ptr<CachedFuture<CurrentTerms>>> m_currentTerms;
    std::shared_ptr<CachedFuture<std::optional<TermsAcceptance>>> m_localAcceptance;
    std::unique_ptr<UpdateStatus> m_updateStatus;
    std::shared_ptr<UpdateService> m_updateService;
    std::shared_ptr<UpdateCheck> m_updateCheck;
    std::unique_ptr<AccountServices> m_account;
};

} // namespace tallyra
