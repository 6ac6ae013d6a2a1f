#pragma once

#include "platform/http_client.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace tallyra {

class ApiLogRepository;
class Clock;
class HeldApiLogRows;

namespace db {
class Executor;
}

// A body as it is stored in the API log: nothing stays nothing; a text longer than
// `maxChars` UTF-16 code units becomes its first `maxChars` followed by "…[truncated]".
std::optional<QString> truncateApiLogBody(const std::optional<QString>& text, int maxChars);

// An HTTP client that records every call it passes on in the API log: start time, source,
// method, address, both bodies (cut), status, duration and, for a failed call, the error.
// Request headers are never recorded. The record is written in the background on `executor`
// (which must outlive the client): a failing write is logged and never changes the call's result.
// While the held rows it was given are held (a run sending), records go there instead, for the
// caller's next transaction to take along.
class LoggingHttpClient final : public HttpClient {
public:
    static constexpr int kDefaultMaxBodyChars = 4000;
    // After the record's `failures`-th failed write (from 1) with `error`: pauses and gives true
    // to write it again.
    using WriteRetry = std::function<QCoro::Task<bool>(std::exception_ptr error, int failures)>;

    LoggingHttpClient(std::shared_ptr<HttpClient> inner, std::shared_ptr<ApiLogRepository> repository,
                      db::Executor& executor, QString source, int maxBodyChars = kDefaultMaxBodyChars,
                      std::shared_ptr<const Clock> clock = nullptr);
    ~LoggingHttpClient() override;

    QCoro::Task<HttpResponse> send(HttpRequest request) override;
    // Closes the inner client.
    void close() override;

    // Without one a record whose write fails is only logged.
    void setWriteRetry(WriteRetry retry) { m_retry = std::move(retry); }
    // Records go to `rows` while someone holds them; those nobody takes are written as usual.
    void holdRowsIn(std::shared_ptr<HeldApiLogRows> rows);

    const QString& source() const { return m_source; }
    int maxBodyChars() const { return m_maxBodyChars; }

private:
    std::shared_ptr<HttpClient> m_inner;
    std::shared_ptr<ApiLogRepository> m_repository;
    db::Executor* m_executor;
    QString m_source;
    int m_maxBodyChars;
    std::shared_ptr<const Clock> m_clock;
    WriteRetry m_retry;
    std::shared_ptr<HeldApiLogRows> m_held;
};

} // namespace tallyra
