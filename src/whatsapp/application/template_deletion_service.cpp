#include "whatsapp/application/template_deletion_service.h"

#include "whatsapp/application/template_repository.h"
#include "whatsapp/application/whatsapp_cloud_api.h"

namespace tallyra {

namespace {

bool present(const std::optional<QString>& value)
{
    return value && !value->isEmpty();
}

} // namespace

TemplateDeletionService::TemplateDeletionService(std::shared_ptr<TemplateRepository> store,
                                                 std::shared_ptr<WhatsAppCloudApi> api, db::Executor& database,
                                                 CredentialsLoader loadCredentials)
    : m_store(std::move(store))
    , m_api(std::move(api))
    , m_database(database)
    , m_loadCredentials(std::move(loadCredentials))
{
}

QCoro::Task<void> TemplateDeletionService::deleteEverywhere(MessageTemplate messageTemplate)
{
    // Copies: the caller may let the service go while the deletion runs, and the deletion finishes.
    const std::shared_ptr<TemplateRepository> store = m_store;
    const std::shared_ptr<WhatsAppCloudApi> api = m_api;
    db::Executor& database = m_database;
    if (messageTemplate.metaId()) {
        auto load = m_loadCredentials();
        const WhatsAppCredentials credentials = co_await std::move(load);
        // Without a token or an account id the provider is not asked; the local copy still goes.
        if (present(credentials.accessToken) && present(credentials.wabaId)) {
            auto remote = api->deleteTemplate(*credentials.accessToken, messageTemplate.effectiveMetaName(),
                                              *credentials.wabaId);
            co_await std::move(remote);
        }
    }
    auto local = store->deleteTemplate(database, messageTemplate.id());
    co_await std::move(local);
}

} // namespace tallyra
