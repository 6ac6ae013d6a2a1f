#pragma once

#include <QCoro/QCoroTask>
#include <QDateTime>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace tallyra {

class Clock;

// Stops portal reads for a cool-down after a run of consecutive failures that point at the
// portal itself (changed layout, refused login, server errors). Time comes from the clock, so
// the cool-down ends at the first call after it has passed.
class CircuitBreaker {
public:
    static constexpr int kFailureThreshold = 5;
    static constexpr qint64 kCooldownSeconds = 1800;

    explicit CircuitBreaker(std::shared_ptr<const Clock> clock, int threshold = kFailureThreshold,
                            qint64 cooldownSeconds = kCooldownSeconds);

    // Runs the action unless open (ScrapingError.layoutChanged, not counted); its failure is
    // counted when it is a counting one and raised again in every case.
    template <typename T>
    QCoro::Task<T> run(std::function<QCoro::Task<T>()> action)
    {
        throwIfOpen();
        std::exception_ptr failure;
        std::optional<T> result;
        try {
            QCoro::Task<T> running = action();
            result.emplace(co_await std::move(running));
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            recordFailure(failure);
            std::rethrow_exception(failure);
        }
        recordSuccess();
        co_return std::move(*result);
    }

    bool isOpen();
    int failureCount() const { return m_failures; }

    // A ScrapingError tagged ScrapingLayoutChanged or ScrapingAuthFailed, or a NetworkError tagged
    // ServerError.
    static bool isCountingFailure(const std::exception_ptr& failure);

private:
    void throwIfOpen();
    void recordSuccess();
    void recordFailure(const std::exception_ptr& failure);

    std::shared_ptr<const Clock> m_clock;
    int m_threshold;
    qint64 m_cooldownSeconds;
    int m_failures = 0;
    std::optional<QDateTime> m_openedAt;
};

// At most kMaxReads portal reads per fixed window that starts with the first read after the
// previous window ended.
class RateLimiter {
public:
    static constexpr int kMaxReads = 5;
    static constexpr qint64 kWindowSeconds = 60;

    explicit RateLimiter(std::shared_ptr<const Clock> clock, int maxReads = kMaxReads,
                         qint64 windowSeconds = kWindowSeconds);

    // Raises NetworkError.timeout when the window is used up; counts nothing.
    void check();
    // Counts one read, or raises NetworkError.timeout when the window is used up.
    void checkAndConsume();

private:
    std::shared_ptr<const Clock> m_clock;
    int m_maxReads;
    qint64 m_windowSeconds;
    int m_used = 0;
    std::optional<QDateTime> m_windowStart;
};

} // namespace tallyra
