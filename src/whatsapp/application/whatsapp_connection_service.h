#pragma once

#include "whatsapp/domain/whatsapp_connection_info.h"

#include <QCoro/QCoroTask>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace tallyra {

class HttpClient;
class WhatsAppSecureTokenStorage;
class WhatsAppSettingsRepository;

// One read of the connection endpoint, telling a definite "no connection" (404) apart from an
// answer that says nothing (no account session, an unreadable body).
struct WhatsAppConnectionRead {
    enum class Kind { connected, notFound, unknown };
    Kind kind = Kind::unknown;
    std::optional<WhatsAppConnectionInfo> info;
};

// The client of the maker's WhatsApp linking endpoints: the sign-up address, the connection
// (and with it, once, the access token) and the unlinking. Every request carries the account's
// bearer token, goes only to an https base (or this machine), follows no redirect to another
// origin and has a time limit.
class WhatsAppConnectionService {
public:
    using BearerTokenSource = std::function<QCoro::Task<std::optional<QString>>()>;
    static constexpr std::chrono::milliseconds kTimeout{20000};

    WhatsAppConnectionService(BearerTokenSource bearerToken, std::shared_ptr<WhatsAppSettingsRepository> settings,
                              std::shared_ptr<WhatsAppSecureTokenStorage> tokens, std::shared_ptr<HttpClient> http,
                              QUrl makerApiBase, std::chrono::milliseconds timeout = kTimeout);

    // The provider's sign-up address.
    QCoro::Task<QString> getOAuthUrl();
    // The connection, or none (404, no account session, an unreadable answer).
    QCoro::Task<std::optional<WhatsAppConnectionInfo>> fetchStatus();
    QCoro::Task<WhatsAppConnectionRead> readStatus();
    // Reads the connection and stores it locally: the token in the secure store first, then the
    // identifiers. A failing token write leaves the settings as they were.
    QCoro::Task<WhatsAppConnectionInfo> fetchAndSaveLocally();
    // Unlinks on the server, then forgets the token and the identifiers.
    QCoro::Task<void> disconnect();
    // Forgets the token and the identifiers; no request.
    QCoro::Task<void> clearLocalConnection();

    // What every call's frame holds (defined in the .cpp).
    struct Shared;

private:
    std::shared_ptr<Shared> m_shared;
};

} // namespace tallyra
