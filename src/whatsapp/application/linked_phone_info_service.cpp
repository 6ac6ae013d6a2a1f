/*
 * Reads the linked number's information in steps, each awaited before the next: the credentials,
 * the stored access token, then the provider's answer. The first missing piece ends the read with
 * its own outcome and no information, so the provider is asked only with a phone number id and a
 * token in hand. Exceptions from the sources pass through to the caller.
 */
#include "whatsapp/application/linked_phone_info_service.h"

#include "whatsapp/application/whatsapp_phone_info_port.h"
#include "whatsapp/application/whatsapp_settings_repository.h"

namespace tallyra {

namespace {

// Copies of the sources: the caller may drop the service while the provider answers.
QCoro::Task<LinkedPhoneInfo> readWith(LinkedPhoneInfoService::Deps deps)
{
    QCoro::Task<WhatsAppCredentials> loading = deps.loadCredentials();
    const WhatsAppCredentials credentials = co_await std::move(loading);
    if (!credentials.enabled || !credentials.phoneNumberId || credentials.phoneNumberId->isEmpty())
        co_return LinkedPhoneInfo{LinkedPhoneInfo::Outcome::noActiveLink, std::nullopt};
    QCoro::Task<std::optional<QString>> reading = deps.tokens->readAccessToken();
    const std::optional<QString> token = co_await std::move(reading);
    if (!token || token->isEmpty())
        co_return LinkedPhoneInfo{LinkedPhoneInfo::Outcome::noToken, std::nullopt};
    QCoro::Task<PhoneNumberExtendedInfo> asking = deps.phoneInfo->fetchPhoneInfo(*token, *credentials.phoneNumberId);
    const PhoneNumberExtendedInfo info = co_await std::move(asking);
    co_return LinkedPhoneInfo{LinkedPhoneInfo::Outcome::read, info};
}

} // namespace

LinkedPhoneInfoService::LinkedPhoneInfoService(Deps deps)
    : m_deps(std::move(deps))
{
}

QCoro::Task<LinkedPhoneInfo> LinkedPhoneInfoService::read()
{
    // Not a coroutine itself: `m_deps` is copied into the parameter during this call, so the
    // running read no longer needs the service.
    return readWith(m_deps);
}

} // namespace tallyra
