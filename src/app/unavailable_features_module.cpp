#include "app/unavailable_features_module.h"

#include "app/unavailable_features.h"
#include "db/sqlite/executor.h"
#include "platform/qt_http_client.h"
#include "settings/settings_module.h"
#include "shared/api_log/logging_http_client.h"
#include "shared/lifecycle/closing_list.h"

namespace tallyra {

namespace {

template <typename Placeholder>
Placeholder& placeholder(std::unique_ptr<Placeholder>& slot)
{
    if (!slot)
        slot = std::make_unique<Placeholder>();
    return *slot;
}

} // namespace

UnavailableFeaturesModule::UnavailableFeaturesModule(Deps deps)
    : m_deps(std::move(deps))
{
}

UnavailableFeaturesModule::~UnavailableFeaturesModule() = default;

std::shared_ptr<HttpClient> UnavailableFeaturesModule::messagingApiHttpClient()
{
    if (!m_messagingApiHttpClient) {
        m_messagingApiHttpClient =
            std::make_shared<LoggingHttpClient>(std::make_shared<QtHttpClient>(), m_deps.settings.apiLogRepository(),
                                                m_deps.database, QStringLiteral("meta-cloud-api"), 4000, m_deps.clock);
        m_deps.atEnd.add([client = m_messagingApiHttpClient] { client->close(); });
    }
    return m_messagingApiHttpClient;
}

UnavailableWhatsAppService& UnavailableFeaturesModule::whatsAppService()
{
    return placeholder(m_whatsAppService);
}

UnavailableWhatsAppMessagePort& UnavailableFeaturesModule::whatsAppMessagePort()
{
    return placeholder(m_whatsAppMessagePort);
}

bool UnavailableFeaturesModule::isModosPrueba()
{
    return whatsAppMessagePort().isModosPrueba();
}

UnavailableTemplateSyncService& UnavailableFeaturesModule::templateSyncService()
{
    return placeholder(m_templateSyncService);
}

UnavailableFlowRepository& UnavailableFeaturesModule::flowRepository()
{
    if (!m_flowRepository)
        m_flowRepository = std::make_unique<UnavailableFlowRepository>(m_deps.database);
    return *m_flowRepository;
}

UnavailableFlowEngine& UnavailableFeaturesModule::flowEngine()
{
    return placeholder(m_flowEngine);
}

UnavailableSupportApi& UnavailableFeaturesModule::supportApi()
{
    return placeholder(m_supportApi);
}

UnavailableTermsService& UnavailableFeaturesModule::termsService()
{
    return placeholder(m_termsService);
}

UnavailableUpdateService& UnavailableFeaturesModule::updateService()
{
    return placeholder(m_updateService);
}

} // namespace tallyra
