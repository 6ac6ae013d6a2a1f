/*
 * Turns the shared credentials into two readers, each of which asks for them at every call and
 * hands out a single field.
 */
#include "whatsapp/application/template_credential_readers.h"

#include "shared/application/cached_future.h"
#include "whatsapp/domain/whatsapp_credentials.h"

namespace tallyra {

TemplateCredentialReaders TemplateCredentialReaders::over(CachedFuture<WhatsAppCredentials>& credentials)
{
    CachedFuture<WhatsAppCredentials>* shared = &credentials;
    TemplateCredentialReaders readers;
    readers.wabaId = [shared]() -> QCoro::Task<std::optional<QString>> {
        auto load = shared->get();
        // Held as a local value, so the field returned does not depend on the cache after the
        // await.
        const WhatsAppCredentials current = co_await std::move(load);
        co_return current.wabaId;
    };
    readers.accessToken = [shared]() -> QCoro::Task<std::optional<QString>> {
        auto load = shared->get();
        const WhatsAppCredentials current = co_await std::move(load);
        co_return current.accessToken;
    };
    return readers;
}

bool isBlank(const std::optional<QString>& value)
{
    // Only a missing or zero-length value counts; the text is not trimmed.
    return !value || value->isEmpty();
}

} // namespace tallyra
