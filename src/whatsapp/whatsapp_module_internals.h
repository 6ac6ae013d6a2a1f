#pragma once

#include "whatsapp/application/template_credential_readers.h"
#include "whatsapp/application/variable_resolver.h"
#include "whatsapp/whatsapp_module.h"

#include <memory>

namespace tallyra {

class ChatRepository;
class HttpClient;
class SelectingMessagePort;
class TemplateRepository;
class WhatsAppCloudApiClient;
class WhatsAppSecureTokenStorage;
class WhatsAppSettingsRepository;
class WhatsappSentMessageRepository;

// What the composition root wires with beyond the module's services: the stored link and token, the
// stores, the HTTP clients and the message port. Only src/app and the other modules' wiring include
// this header (the include check refuses it elsewhere), so no screen can reach them.
class WhatsAppModuleInternals {
public:
    explicit WhatsAppModuleInternals(WhatsAppModule& module)
        : m_module(&module)
    {
    }

    std::shared_ptr<WhatsAppSettingsRepository> settingsRepository() { return m_module->settingsRepository(); }
    std::shared_ptr<WhatsAppSecureTokenStorage> tokenStorage() { return m_module->tokenStorage(); }
    // Every call is recorded in the API log as "meta-cloud-api", bodies cut at 4000 characters.
    std::shared_ptr<HttpClient> cloudApiHttpClient() { return m_module->cloudApiHttpClient(); }
    std::shared_ptr<WhatsAppCloudApiClient> cloudApiClient() { return m_module->cloudApiClient(); }
    // Live once the link is verified, test mode otherwise.
    std::shared_ptr<SelectingMessagePort> messagePort() { return m_module->messagePort(); }
    std::shared_ptr<WhatsappSentMessageRepository> sentMessageRepository() { return m_module->sentMessageRepository(); }
    // The template store with its audit trail; throws StateError without one.
    std::shared_ptr<TemplateRepository> templateRepository() { return m_module->templateRepository(); }
    // The business account id and access token of the current link, read anew at each call.
    TemplateCredentialReaders templateCredentials() { return m_module->templateCredentials(); }
    std::shared_ptr<ChatRepository> chatRepository() { return m_module->chatRepository(); }
    // Resolvers over a flow run's transaction; throws StateError without a ledger store.
    VariableResolverFactory variableResolvers() { return m_module->variableResolvers(); }

private:
    WhatsAppModule* m_module;
};

inline WhatsAppModuleInternals internals(WhatsAppModule& module)
{
    return WhatsAppModuleInternals(module);
}

} // namespace tallyra
