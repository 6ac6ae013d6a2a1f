#pragma once

#include "whatsapp/domain/message_template.h"
#include "whatsapp/domain/whatsapp_credentials.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>

namespace tallyra {

namespace db {
class Executor;
}

class TemplateRepository;
class WhatsAppCloudApi;

// Deletes a template at the provider (when the provider holds it and the link has a token and an
// account id) and then locally through the audited store.
class TemplateDeletionService {
public:
    using CredentialsLoader = std::function<QCoro::Task<WhatsAppCredentials>()>;

    // `database` outlives the service.
    TemplateDeletionService(std::shared_ptr<TemplateRepository> store, std::shared_ptr<WhatsAppCloudApi> api,
                            db::Executor& database, CredentialsLoader loadCredentials);

    // Raises the provider's errors (nothing local is deleted then) and the store's.
    QCoro::Task<void> deleteEverywhere(MessageTemplate messageTemplate);

private:
    std::shared_ptr<TemplateRepository> m_store;
    std::shared_ptr<WhatsAppCloudApi> m_api;
    db::Executor& m_database;
    CredentialsLoader m_loadCredentials;
};

} // namespace tallyra
