/*
 * Tells whether WhatsApp credentials are complete enough to use, counting whitespace-only text as
 * missing.
 */
#include "whatsapp/domain/whatsapp_credentials.h"

namespace tallyra {

namespace {
bool hasText(const std::optional<QString>& text)
{
    return text && !text->trimmed().isEmpty();
}
} // namespace

bool WhatsAppCredentials::isReady() const
{
    return enabled && hasText(accessToken) && hasText(phoneNumberId);
}

} // namespace tallyra
