#pragma once

#include "whatsapp/domain/whatsapp_credentials.h"

#include <QCoro/QCoroTask>

#include <memory>

namespace tallyra {

class WhatsAppSecureTokenStorage;
class WhatsAppSettingsRepository;

// Joins the stored identifiers and the secure store's token into the credentials that tell
// whether the studio can talk to the messaging provider.
class WhatsAppService {
public:
    WhatsAppService(std::shared_ptr<WhatsAppSettingsRepository> settings,
                    std::shared_ptr<WhatsAppSecureTokenStorage> tokens);

    // Fails when either read fails.
    QCoro::Task<WhatsAppCredentials> load();

private:
    std::shared_ptr<WhatsAppSettingsRepository> m_settings;
    std::shared_ptr<WhatsAppSecureTokenStorage> m_tokens;
};

} // namespace tallyra
