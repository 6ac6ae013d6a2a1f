/*
 * Limits how the portal is read, in two independent ways that share only the kind of clock they
 * use. The breaker counts qualifying failures and, at the threshold, refuses reads until a
 * cool-down has passed. The limiter allows a fixed number of reads per time window. Neither has a
 * timer: expiry is noticed at the next call.
 */
#include "arca/application/circuit_breaker.h"

#include "arca/domain/arca_error.h"
#include "platform/clock.h"

namespace tallyra {

CircuitBreaker::CircuitBreaker(std::shared_ptr<const Clock> clock, int threshold, qint64 cooldownSeconds)
    : m_clock(std::move(clock))
    , m_threshold(threshold)
    , m_cooldownSeconds(cooldownSeconds)
{
}

// Also changes state, since an expired cool-down is ended here. Opened at 12:00:00 with 60
// seconds, it is open at 12:00:59 and closed at 12:01:00.
bool CircuitBreaker::isOpen()
{
    if (m_openedAt && m_clock->nowUtc() >= m_openedAt->addSecs(m_cooldownSeconds)) {
        // The cool-down is over: closed again with a clean count.
        m_openedAt.reset();
        m_failures = 0;
    }
    return m_openedAt.has_value();
}

void CircuitBreaker::throwIfOpen()
{
    if (isOpen())
        throw ScrapingError::layoutChanged(QStringLiteral("CircuitBreaker is open — scraping paused during cooldown."));
}

void CircuitBreaker::recordSuccess()
{
    // Clears the count only; a breaker that is already open stays so until its cool-down ends.
    m_failures = 0;
}

void CircuitBreaker::recordFailure(const std::exception_ptr& failure)
{
    if (!isCountingFailure(failure))
        return;
    ++m_failures;
    // With a threshold of 3 the third failure opens it; a fourth one recorded while open starts
    // the cool-down again from its own time.
    if (m_failures >= m_threshold)
        m_openedAt = m_clock->nowUtc();
}

// Rethrows to sort the error by type, so the pointer must hold an exception.
bool CircuitBreaker::isCountingFailure(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const ScrapingError& error) {
        // A redirect off the portal, or one that never ends, counts too: a portal that keeps
        // sending reads astray is paused like one whose pages changed.
        return error.hasTag(QStringLiteral("ScrapingLayoutChanged"))
            || error.hasTag(QStringLiteral("ScrapingAuthFailed"))
            || error.hasTag(QStringLiteral("ScrapingRedirectRefused"))
            || error.hasTag(QStringLiteral("ScrapingRedirectLoop"));
    } catch (const NetworkError& error) {
        // Other network errors do not count against the portal.
        return error.hasTag(QStringLiteral("ServerError"));
    } catch (...) {
        return false;
    }
}

RateLimiter::RateLimiter(std::shared_ptr<const Clock> clock, int maxReads, qint64 windowSeconds)
    : m_clock(std::move(clock))
    , m_maxReads(maxReads)
    , m_windowSeconds(windowSeconds)
{
}

// The window is fixed, not sliding: it starts at the first read consumed. With 5 reads per 3600
// seconds and the first at 10:00, a sixth is refused until 11:00. Checking alone consumes nothing.
void RateLimiter::check()
{
    const QDateTime now = m_clock->nowUtc();
    if (m_windowStart && now >= m_windowStart->addSecs(m_windowSeconds)) {
        m_windowStart.reset();
        m_used = 0;
    }
    if (m_used >= m_maxReads)
        throw NetworkError::timeout(
            QStringLiteral("RateLimiter: rate limit exceeded (%1/%2 per %3s). Retry after the current window expires.")
                .arg(m_used)
                .arg(m_maxReads)
                .arg(m_windowSeconds));
}

void RateLimiter::checkAndConsume()
{
    // Throws before the count goes up, so a refused read neither uses quota nor prolongs the
    // window.
    check();
    ++m_used;
    if (!m_windowStart)
        m_windowStart = m_clock->nowUtc();
}

} // namespace tallyra
