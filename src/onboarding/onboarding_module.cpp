#include "onboarding/onboarding_module.h"

#include "db/sqlite/executor.h"
#include "onboarding/account_services.h"
#include "onboarding/application/terms_service.h"
#include "onboarding/infrastructure/drift_terms_acceptance_repository.h"
#include "onboarding/infrastructure/http_terms_api.h"
#include "platform/qt_http_client.h"
#include "shared/application/cached_future.h"
#include "shared/lifecycle/closing_list.h"

namespace tallyra {

OnboardingModule::OnboardingModule(Deps deps) : m_deps(std::move(deps))
{
    if (!m_deps.makeHttpClient)
        m_deps.makeHttpClient = [] { return std::make_shared<QtHttpClient>(); };
}

OnboardingModule::~OnboardingModule() = default;

std::shared_ptr<HttpClient> OnboardingModule::httpClient()
{
    if (!m_httpClient) {
        m_httpClient = m_deps.makeHttpClient();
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
        m_acceptanceRepository = std::make_shared<DriftTermsAcceptanceRepository>(m_deps.database);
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
    auto& slot = m_currentTerms[productCode];
    if (!slot) {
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

} // namespace tallyra

namespace tallyra {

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
