#pragma once

#include "arca/domain/arca_ports.h"

#include <QHash>

#include <functional>
#include <memory>

namespace tallyra {

class Clock;

// Hands out agency tickets: a stored one while it has more than five minutes left, otherwise
// one login per service at a time, shared by every caller that arrives while it runs.
class WsaaTokenCache final : public ArcaAuthPort {
public:
    // Login ticket request text → base64 CMS.
    using Signer = std::function<QCoro::Task<QString>(QString request)>;
    using Login = std::function<QCoro::Task<LoginTicket>(QString cms, ArcaEnvironment environment)>;

    struct Deps {
        std::shared_ptr<WsaaTokenRepository> store;
        Signer sign;
        Login login;
        ArcaEnvironment environment = ArcaEnvironment::homo;
        // The studio's CUIT: every ticket is for it, whatever a caller passes.
        Cuit cuit;
        std::shared_ptr<const Clock> clock;
    };

    explicit WsaaTokenCache(Deps deps);
    ~WsaaTokenCache() override;

    QCoro::Task<AuthToken> tokenFor(QString service, Cuit cuit,
                                    std::optional<QString> currentUser = std::nullopt) override;

    // A ticket is kept for 12 hours from its login, or less when the agency says so.
    static constexpr qint64 kTicketLifetimeSeconds = 43200;

private:
    struct SharedLogin;
    QCoro::Task<void> runLogin(QString key, QString service, std::optional<QString> currentUser,
                               std::shared_ptr<SharedLogin> shared);

    Deps m_deps;
    QHash<QString, std::shared_ptr<SharedLogin>> m_inFlight;
    // Logins still running hold this; they stop touching the cache once it is gone.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace tallyra
