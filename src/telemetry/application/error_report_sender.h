#pragma once

#include "telemetry/domain/database_error_payload.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace tallyra {

class Clock;
class HttpClient;
class ReportQueue;

// How long a report waits for the API's answer.
inline constexpr std::chrono::milliseconds kErrorReportTimeout = std::chrono::seconds(3);

// Gives the account's bearer token, or none.
using BearerTokenReader = std::function<QCoro::Task<std::optional<QString>>()>;
// Gives a text that identifies this installation.
using InstallationIdReader = std::function<QCoro::Task<QString>()>;

// What became of one attempt to send a report.
enum class ReportDelivery {
    sent,      // a 2xx answer
    rejected,  // refused for good (a 4xx other than 408 and 429): sending it again cannot help
    failed,    // any other answer, a timeout or no connection: worth another try later
};

// What both reporters share: reading the token and the installation id, sending one report
// to "/api/database-error", and the queue of reports not sent yet. Its coroutines keep the
// object alive until they end, so a reporter may go while one of its reports is on its way.
class ErrorReportSender : public std::enable_shared_from_this<ErrorReportSender> {
public:
    ErrorReportSender(std::shared_ptr<HttpClient> httpClient, QUrl baseUrl, BearerTokenReader bearerTokenReader,
                      InstallationIdReader installationIdReader, std::shared_ptr<ReportQueue> queue,
                      std::chrono::milliseconds timeout, std::shared_ptr<const Clock> clock);

    const QUrl& endpoint() const { return m_endpoint; }

    // Any failure gives none.
    QCoro::Task<std::optional<QString>> readBearerToken();
    // Any failure gives "unknown".
    QCoro::Task<QString> readInstallationId();
    QDateTime nowUtc() const;

    // One POST with the report as JSON, the token as "authorization" when there is one.
    QCoro::Task<ReportDelivery> trySend(DatabaseErrorPayload payload, std::optional<QString> token);
    // Sends the report; one that failed goes into the queue. Never throws.
    QCoro::Task<void> deliver(DatabaseErrorPayload payload, std::optional<QString> token);
    // Sends the queued reports again; those sent or refused for good leave the queue. Never throws.
    QCoro::Task<void> drainQueue();

private:
    std::shared_ptr<HttpClient> m_httpClient;
    QUrl m_endpoint;
    BearerTokenReader m_bearerTokenReader;
    InstallationIdReader m_installationIdReader;
    std::shared_ptr<ReportQueue> m_queue;
    std::chrono::milliseconds m_timeout;
    std::shared_ptr<const Clock> m_clock;
};

} // namespace tallyra
