/*
 * Builds the credentials from two stores that are read side by side. The settings read is awaited
 * first, and its error is held back until the token read has ended too. Only then are the
 * settings' fields and the token put into one result.
 */
#include "whatsapp/application/whatsapp_service.h"

#include "whatsapp/application/whatsapp_settings_repository.h"

namespace tallyra {

WhatsAppService::WhatsAppService(std::shared_ptr<WhatsAppSettingsRepository> settings,
                                 std::shared_ptr<WhatsAppSecureTokenStorage> tokens)
    : m_settings(std::move(settings)), m_tokens(std::move(tokens))
{
}

QCoro::Task<WhatsAppCredentials> WhatsAppService::load()
{
    // Both reads start before either is awaited.
    const std::shared_ptr<WhatsAppSettingsRepository> settingsStore = m_settings;
    // These copies sit in the coroutine frame, so both stores stay alive across the awaits even if
    // the service is destroyed first.
    const std::shared_ptr<WhatsAppSecureTokenStorage> tokenStore = m_tokens;
    auto settingsRead = settingsStore->load();
    auto tokenRead = tokenStore->readAccessToken();
    // Each is awaited to its end, so neither outlives this frame half-done.
    std::optional<WhatsAppPersistedSettings> loaded;
    std::exception_ptr settingsFailure;
    try {
        loaded.emplace(co_await std::move(settingsRead));
    } catch (...) {
        settingsFailure = std::current_exception();
    }
    std::optional<QString> token = co_await std::move(tokenRead);
    // When both reads fail, the token's error has already left the coroutine at its await and the
    // settings error is dropped. Past this check `loaded` holds a value.
    if (settingsFailure)
        std::rethrow_exception(settingsFailure);
    const WhatsAppPersistedSettings& settings = *loaded;
    WhatsAppCredentials credentials;
    credentials.enabled = settings.enabled;
    credentials.accessToken = std::move(token);
    credentials.phoneNumberId = settings.phoneNumberId;
    credentials.wabaId = settings.wabaId;
    credentials.connectionVerified = settings.connectionVerified;
    co_return credentials;
}

} // namespace tallyra
