#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <optional>

namespace tallyra {

template <typename T>
class CachedFuture;
struct WhatsAppCredentials;

// What every template service needs from the stored link, read anew at each call so that a
// service sees the link in force when it runs. A failed load of the credentials is raised.
struct TemplateCredentialReaders {
    using Reader = std::function<QCoro::Task<std::optional<QString>>()>;

    // The business account id; may be absent.
    Reader wabaId;
    // The access token; may be absent.
    Reader accessToken;

    // Readers over the shared credentials, which must outlive them.
    static TemplateCredentialReaders over(CachedFuture<WhatsAppCredentials>& credentials);
};

// An absent or blank value counts as none.
bool isBlank(const std::optional<QString>& value);

} // namespace tallyra
