#pragma once

#include "whatsapp/application/whatsapp_settings_repository.h"

#include <memory>

namespace tallyra {

class SecureStore;

// The access token under "whatsapp.access_token" in the secure store, and nowhere else.
class SecureWhatsAppTokenStorage final : public WhatsAppSecureTokenStorage {
public:
    static QString key(); // "whatsapp.access_token"

    explicit SecureWhatsAppTokenStorage(std::shared_ptr<SecureStore> store);

    QCoro::Task<std::optional<QString>> readAccessToken() override;
    QCoro::Task<void> writeAccessToken(QString token) override;
    QCoro::Task<void> deleteAccessToken() override;

private:
    std::shared_ptr<SecureStore> m_store;
};

} // namespace tallyra
