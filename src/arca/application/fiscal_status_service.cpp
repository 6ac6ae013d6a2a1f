#include "arca/application/fiscal_status_service.h"

#include "arca/domain/arca_error.h"
#include "platform/clock.h"
#include "shared/logging/logger.h"

#include <typeinfo>

namespace tallyra {

namespace {

const Logger& log()
{
    static const Logger logger = Logger::get(QStringLiteral("tallyra.arca.fiscal_status"));
    return logger;
}

enum class FailureKind { stored, notStored };

// Failures the portal is to blame for are stored; the CAPTCHA (the user can clear it by hand),
// transport failures and anything else are not. The test is on the exact class.
FailureKind kindOf(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const ArcaError& error) {
        if (typeid(error) == typeid(ScrapingError))
            return error.hasTag(QStringLiteral("ScrapingCaptchaDetected")) ? FailureKind::notStored
                                                                           : FailureKind::stored;
        // A request that got no answer says nothing of the portal: only its answers are stored.
        if (typeid(error) == typeid(NetworkError))
            return error.hasTag(QStringLiteral("NetworkTimeout")) || error.hasTag(QStringLiteral("NetworkUnreachable"))
                        || error.hasTag(QStringLiteral("NetworkConnectionLost"))
                       ? FailureKind::notStored
                       : FailureKind::stored;
        return FailureKind::notStored;
    } catch (...) {
        return FailureKind::notStored;
    }
}

// The last figures stay; the row says when the read failed and in which environment.
QCoro::Task<void> storeFailure(FiscalStatusService::Deps deps, qint64 clientId)
{
    QCoro::Task<std::optional<FiscalStatus>> readingLast = deps.store->getForClient(clientId);
    const std::optional<FiscalStatus> last = co_await std::move(readingLast);
    FiscalStatus failed{.id = 0,
                        .clientId = clientId,
                        .ccmaDebt = last ? last->ccmaDebt : Money(0),
                        .tributosDebt = last ? last->tributosDebt : Money(0),
                        .fetchedAt = deps.clock->nowUtc(),
                        .scrapeOk = false,
                        .environment = deps.environment,
                        .ownerUserId = std::nullopt};
    QCoro::Task<void> storing = deps.store->upsert(failed);
    co_await std::move(storing);
}

} // namespace

FiscalStatusService::FiscalStatusService(Deps deps)
    : m_deps(std::move(deps))
    , m_breaker(std::make_shared<CircuitBreaker>(m_deps.clock))
    , m_limiter(std::make_shared<RateLimiter>(m_deps.clock))
{
}

QCoro::Task<FiscalStatus> FiscalStatusService::pull(qint64 clientId)
{
    // What the pull needs outlives a service dropped while it runs.
    const Deps deps = m_deps;
    const std::shared_ptr<CircuitBreaker> breaker = m_breaker;
    const std::shared_ptr<RateLimiter> limiter = m_limiter;

    if (!deps.clientCuit)
        throw StateError(QStringLiteral("the portal reader has no way to read a client's CUIT"));
    QCoro::Task<std::optional<Cuit>> readingCuit = deps.clientCuit(clientId);
    const std::optional<Cuit> cuit = co_await std::move(readingCuit);
    if (!cuit)
        throw ScrapingError::missingCuit(clientId);
    // A full window refuses before the password is opened; a read is counted only once the
    // password opened (a locked vault or no stored password reads nothing and uses up nothing).
    limiter->check();
    QCoro::Task<SecretText> readingPassword = deps.claveFiscal->decrypt(clientId);
    const SecretText password = co_await std::move(readingPassword);
    limiter->checkAndConsume();

    const std::shared_ptr<FiscalStatusPort> scraper = deps.scraper;
    const ArcaEnvironment environment = deps.environment;
    const Cuit loginCuit = *cuit;
    std::function<QCoro::Task<FiscalStatus>()> action = [scraper, password, loginCuit, clientId, environment] {
        return scraper->scrape(password, loginCuit, clientId, environment);
    };
    std::exception_ptr failure;
    std::optional<FiscalStatus> status;
    try {
        QCoro::Task<FiscalStatus> reading = breaker->run<FiscalStatus>(std::move(action));
        status.emplace(co_await std::move(reading));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) {
        QCoro::Task<void> storing = deps.store->upsert(*status);
        co_await std::move(storing);
        co_return *status;
    }
    if (kindOf(failure) == FailureKind::stored) {
        try {
            QCoro::Task<void> storing = storeFailure(deps, clientId);
            co_await std::move(storing);
        } catch (...) {
            // The portal's failure is what the user must see; the store's is logged.
            log().warning(QStringLiteral("the failed portal read of client %1 could not be recorded").arg(clientId),
                          std::current_exception());
        }
    } else {
        log().info(QStringLiteral("portal read of client %1 failed; nothing stored").arg(clientId), failure);
    }
    std::rethrow_exception(failure);
}

} // namespace tallyra
