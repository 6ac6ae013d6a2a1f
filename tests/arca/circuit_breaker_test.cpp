/*
 * Drives the breaker and the rate limiter against a clock that the tests advance by hand, so the
 * edges of the cool-down and of the window are hit to the second without waiting. Breaker checks
 * go through one helper that runs a single action and turns its result, or the error that came
 * out, into text. Comparing that text tells a refusal by the breaker from a failure of the action
 * itself.
 */
#include "arca/application/circuit_breaker.h"
#include "arca/domain/arca_error.h"
#include "platform/clock.h"
#include "platform/http_client.h"
#include "support/qt_printers.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

using namespace tallyra;

namespace {

std::shared_ptr<ManualClock> breakerClock()
{
    return std::make_shared<ManualClock>(QDateTime(QDate(2025, 6, 2), QTime(9, 0), Qt::UTC));
}

// One breaker run whose action fails with `failure` (or answers 7 when null); gives the technical
// text of what came out.
QString runThrough(CircuitBreaker& breaker, std::exception_ptr failure)
{
    // The captured failure lives in the closure, not in the coroutine frame, so the closure has to
    // stay alive until the task has finished.
    std::function<QCoro::Task<int>()> action = [failure]() -> QCoro::Task<int> {
        if (failure)
            std::rethrow_exception(failure);
        co_return 7;
    };
    try {
        return QString::number(test::runTask(breaker.run<int>(std::move(action))));
    } catch (const Error& error) {
        // An exception that is not an Error leaves this helper and fails the calling test.
        return error.toString();
    }
}

template <typename E>
std::exception_ptr asPointer(E error)
{
    // The static type E decides what is stored, so callers pass the concrete error; through a base
    // type the object would be sliced and the breaker would judge the wrong kind.
    return std::make_exception_ptr(std::move(error));
}

} // namespace

TEST(CircuitBreakerTest, OnlyFailuresThatPointAtThePortalCount)
{
    const struct {
        const char* name;
        std::exception_ptr failure;
        bool counts;
    } cases[] = {
        {"changed layout", asPointer(ScrapingError::layoutChanged(QStringLiteral("x"))), true},
        {"refused login", asPointer(ScrapingError::authFailed(QStringLiteral("x"))), true},
        {"server error", asPointer(NetworkError::serverError(503, QStringLiteral("x"))), true},
        {"redirect off the portal", asPointer(ScrapingError::redirectRefused(QStringLiteral("https://x"))), true},
        {"answer too large", asPointer(NetworkError::answerTooLarge(QStringLiteral("x"))), false},
        {"CAPTCHA", asPointer(ScrapingError::captchaDetected()), false},
        {"rate limit", asPointer(NetworkError::timeout(QStringLiteral("x"))), false},
        {"transport failure", asPointer(HttpTransportException(QStringLiteral("reset"))), false},
        {"no stored password", asPointer(ScrapingError::noCredentials(4)), false},
        {"anything else", asPointer(StateError(QStringLiteral("x"))), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CircuitBreaker breaker(breakerClock());
        // Runs exactly up to the threshold: a counting failure has just opened the breaker, while
        // any other must leave the count at 0, not merely below the limit.
        for (int i = 0; i < CircuitBreaker::kFailureThreshold; ++i)
            runThrough(breaker, c.failure);
        EXPECT_EQ(breaker.isOpen(), c.counts);
        EXPECT_EQ(breaker.failureCount(), c.counts ? CircuitBreaker::kFailureThreshold : 0);
    }
}

TEST(CircuitBreakerTest, OpensOnTheFifthConsecutiveFailureAndClosesAfterTheCooldown)
{
    const std::shared_ptr<ManualClock> clock = breakerClock();
    CircuitBreaker breaker(clock);
    const std::exception_ptr serverError = asPointer(NetworkError::serverError(500, QStringLiteral("down")));

    // Four failures, a success and four more failures make eight, but never five in a row. A
    // breaker that ignored the success would open at the first failure after it.
    for (int i = 0; i < 4; ++i)
        runThrough(breaker, serverError);
    EXPECT_EQ(runThrough(breaker, nullptr), QStringLiteral("7"));
    EXPECT_EQ(breaker.failureCount(), 0) << "a success starts the count again";

    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(runThrough(breaker, serverError),
                  QStringLiteral("NetworkError(ServerError: status=500 detail=down)"));
    EXPECT_FALSE(breaker.isOpen());
    runThrough(breaker, serverError);
    EXPECT_TRUE(breaker.isOpen());

    const QString open = QStringLiteral(
        "ScrapingError(ScrapingLayoutChanged: CircuitBreaker is open — scraping paused during cooldown.)");
    // This action would answer 7 if it ran, so the refusal text can only come from the breaker.
    EXPECT_EQ(runThrough(breaker, nullptr), open) << "the action is not run while open";
    EXPECT_EQ(breaker.failureCount(), CircuitBreaker::kFailureThreshold) << "the refusal itself is not counted";
    // One second short of the cool-down still refuses; the next second reaches it exactly, and the
    // action runs again.
    clock->advanceSeconds(CircuitBreaker::kCooldownSeconds - 1);
    EXPECT_EQ(runThrough(breaker, nullptr), open);
    clock->advanceSeconds(1);
    EXPECT_EQ(runThrough(breaker, serverError), QStringLiteral("NetworkError(ServerError: status=500 detail=down)"));
    EXPECT_FALSE(breaker.isOpen());
    EXPECT_EQ(breaker.failureCount(), 1) << "the cool-down starts a fresh count";
}

TEST(RateLimiterTest, FiveReadsPerFixedWindowFromTheFirstRead)
{
    const std::shared_ptr<ManualClock> clock = breakerClock();
    RateLimiter limiter(clock);
    auto tryRead = [&limiter]() -> QString {
        try {
            limiter.checkAndConsume();
            return QStringLiteral("ok");
        } catch (const NetworkError& error) {
            return error.technicalDetail();
        }
    };
    EXPECT_EQ(tryRead(), QStringLiteral("ok"));
    // In seconds from the first read: one read at 0, four at 50, a refusal at 59. At 60 five reads
    // pass again, where a sliding window would still hold the four from 50 and allow just one.
    clock->advanceSeconds(50);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(tryRead(), QStringLiteral("ok"));
    clock->advanceSeconds(9);
    EXPECT_EQ(tryRead(),
              QStringLiteral("NetworkTimeout: RateLimiter: rate limit exceeded (5/5 per 60s). Retry after the "
                             "current window expires."));
    // The window began with the first read, sixty seconds ago: not sliding with the later ones.
    clock->advanceSeconds(1);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(tryRead(), QStringLiteral("ok"));
    EXPECT_NE(tryRead(), QStringLiteral("ok"));
}
