#pragma once

#include "arca/application/circuit_breaker.h"
#include "arca/domain/arca_ports.h"

#include <functional>
#include <memory>

namespace tallyra {

class Clock;

// Reads a client's debts from the agency's portal and stores them as the client's snapshot.
// The portal is logged into with the client's own CUIT and the client's portal password.
class FiscalStatusService {
public:
    // The client's CUIT, or none when the client has none stored.
    using ClientCuitReader = std::function<QCoro::Task<std::optional<Cuit>>(qint64 clientId)>;

    struct Deps {
        std::shared_ptr<ArcaClaveFiscalRepository> claveFiscal;
        std::shared_ptr<FiscalStatusPort> scraper;
        std::shared_ptr<FiscalStatusRepository> store;
        ClientCuitReader clientCuit;
        // The production switch's environment, recorded in the rows.
        ArcaEnvironment environment = ArcaEnvironment::homo;
        std::shared_ptr<const Clock> clock;
    };

    explicit FiscalStatusService(Deps deps);

    // A client without CUIT is refused (ScrapingError.missingCuit) before the rate limiter, the
    // password and the portal. A failed read that the portal is to blame for stores the failure:
    // the last figures stay, the row is marked failed with the time and environment of the try.
    QCoro::Task<FiscalStatus> pull(qint64 clientId);

private:
    Deps m_deps;
    // Shared with pulls still running when the service goes.
    std::shared_ptr<CircuitBreaker> m_breaker;
    std::shared_ptr<RateLimiter> m_limiter;
};

} // namespace tallyra
