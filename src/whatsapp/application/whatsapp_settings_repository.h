#pragma once

#include "whatsapp/domain/whatsapp_credentials.h"

#include <QCoro/QCoroTask>

namespace tallyra {

// The single stored row of the studio's WhatsApp link.
class WhatsAppSettingsRepository {
public:
    virtual ~WhatsAppSettingsRepository() = default;
    // Disabled and not verified, with no ids, while nothing is stored.
    virtual QCoro::Task<WhatsAppPersistedSettings> load() = 0;
    virtual QCoro::Task<void> save(WhatsAppPersistedSettings settings) = 0;
};

// The messaging access token, kept only in the operating system's secure store.
class WhatsAppSecureTokenStorage {
public:
    virtual ~WhatsAppSecureTokenStorage() = default;
    virtual QCoro::Task<std::optional<QString>> readAccessToken() = 0;
    // Replaces any earlier token.
    virtual QCoro::Task<void> writeAccessToken(QString token) = 0;
    // Removing an absent token is no error.
    virtual QCoro::Task<void> deleteAccessToken() = 0;
};

} // namespace tallyra
