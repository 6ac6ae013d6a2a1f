#pragma once

#include "onboarding/application/account_readers.h"
#include "onboarding/domain/terms.h"

#include <QHash>
#include <QUrl>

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
class TermsAcceptanceRepository;
class TermsApiPort;
class StudioSettingsService;
class TermsService;

// The account's onboarding services: today the terms and conditions. Each object is built at its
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

    std::shared_ptr<HttpClient> httpClient();
    std::shared_ptr<TermsApiPort> termsApi();
    std::shared_ptr<TermsAcceptanceRepository> termsAcceptanceRepository();
    std::shared_ptr<TermsService> termsService();
    // The current terms of one product, kept (with a failure) until invalidated.
    CachedFuture<CurrentTerms>& currentTerms(const QString& productCode);
    // The stored acceptance, kept until invalidated.
    CachedFuture<std::optional<TermsAcceptance>>& localTermsAcceptance();
    AccountServices& account();

private:
    Deps m_deps;
    std::shared_ptr<HttpClient> m_httpClient;
    std::shared_ptr<TermsApiPort> m_termsApi;
    std::shared_ptr<TermsAcceptanceRepository> m_acceptanceRepository;
    std::shared_ptr<TermsService> m_termsService;
    QHash<QString, std::shared_ptr<CachedFuture<CurrentTerms>>> m_currentTerms;
    std::shared_ptr<CachedFuture<std::optional<TermsAcceptance>>> m_localAcceptance;
    std::unique_ptr<AccountServices> m_account;
};

} // namespace tallyra
