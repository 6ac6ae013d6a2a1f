/*
 * Keeps the access token as one entry in the secure store. Reading, writing and deleting each hand
 * back the store's own task, and all three go through key() so that they reach the same entry.
 */
#include "whatsapp/infrastructure/secure_whatsapp_token_storage.h"

#include "platform/secure_store.h"

namespace tallyra {

QString SecureWhatsAppTokenStorage::key()
{
    return QStringLiteral("whatsapp.access_token");
}

SecureWhatsAppTokenStorage::SecureWhatsAppTokenStorage(std::shared_ptr<SecureStore> store) : m_store(std::move(store))
{
}

QCoro::Task<std::optional<QString>> SecureWhatsAppTokenStorage::readAccessToken()
{
    return m_store->read(key());
}

QCoro::Task<void> SecureWhatsAppTokenStorage::writeAccessToken(QString token)
{
    return m_store->write(key(), std::move(token));
}

QCoro::Task<void> SecureWhatsAppTokenStorage::deleteAccessToken()
{
    return m_store->remove(key());
}

} // namespace tallyra
