#include "telemetry/application/error_report_sender.h"

#include "platform/clock.h"
#include "platform/http_client.h"
#include "core/error.h"
#include "shared/logging/logger.h"
#include "telemetry/domain/report_queue.h"

namespace tallyra {

namespace {
// Reporting never fails its caller, and a failure to report must not raise another report:
// its cause goes to the debug log only.
void logReportingFailure(const QString& what)
{
    Logger::get(QStringLiteral("tallyra.telemetry.error_report_sender"))
        .fine(what + QStringLiteral(": ") + exceptionText(std::current_exception()));
}
} // namespace

namespace {

QUrl endpointUnder(QUrl baseUrl)
{
    QString path = baseUrl.path();
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    baseUrl.setPath(path + QStringLiteral("/api/database-error"));
    return baseUrl;
}

ReportDelivery deliveryForStatus(int status)
{
    if (status >= 200 && status <= 299)
        return ReportDelivery::sent;
    // 408 and 429 say "later", every other 4xx says the report itself will never be taken.
    if (status >= 400 && status <= 499 && status != 408 && status != 429)
        return ReportDelivery::rejected;
    return ReportDelivery::failed;
}

// The queue's view of one queued report: handled unless it should be tried again. The token
// is read on the first report of a drain and serves the rest (drains offer one at a time).
using SharedToken = std::shared_ptr<std::optional<std::optional<QString>>>;

QCoro::Task<bool> sendQueued(std::shared_ptr<ErrorReportSender> sender, SharedToken token,
                             DatabaseErrorPayload payload)
{
    if (!token->has_value()) {
        const std::optional<QString> read = co_await sender->readBearerToken();
        token->emplace(read);
    }
    const ReportDelivery delivery = co_await sender->trySend(std::move(payload), **token);
    co_return delivery != ReportDelivery::failed;
}

} // namespace

ErrorReportSender::ErrorReportSender(std::shared_ptr<HttpClient> httpClient, QUrl baseUrl,
                                     BearerTokenReader bearerTokenReader, InstallationIdReader installationIdReader,
                                     std::shared_ptr<ReportQueue> queue, std::chrono::milliseconds timeout,
                                     std::shared_ptr<const Clock> clock)
    : m_httpClient(std::move(httpClient))
    , m_endpoint(endpointUnder(std::move(baseUrl)))
    , m_bearerTokenReader(std::move(bearerTokenReader))
    , m_installationIdReader(std::move(installationIdReader))
    , m_queue(std::move(queue))
    , m_timeout(timeout)
    , m_clock(std::move(clock))
{
}

QCoro::Task<std::optional<QString>> ErrorReportSender::readBearerToken()
{
    const auto keepAlive = shared_from_this();
    if (!m_bearerTokenReader)
        co_return std::nullopt;
    try {
        co_return co_await m_bearerTokenReader();
    } catch (...) {
        logReportingFailure(QStringLiteral("bearer token unreadable, report sent without it"));
    }
    co_return std::nullopt;
}

QCoro::Task<QString> ErrorReportSender::readInstallationId()
{
    const auto keepAlive = shared_from_this();
    if (m_installationIdReader) {
        try {
            co_return co_await m_installationIdReader();
        } catch (...) {
            logReportingFailure(QStringLiteral("installation id unreadable"));
        }
    }
    co_return QStringLiteral("unknown");
}

QDateTime ErrorReportSender::nowUtc() const
{
    return m_clock->nowUtc().toUTC();
}

QCoro::Task<ReportDelivery> ErrorReportSender::trySend(DatabaseErrorPayload payload, std::optional<QString> token)
{
    const auto keepAlive = shared_from_this();
    HttpRequest request;
    request.method = QByteArrayLiteral("POST");
    request.url = m_endpoint;
    request.headers.append({QByteArrayLiteral("content-type"), QByteArrayLiteral("application/json")});
    if (token)
        request.headers.append({QByteArrayLiteral("authorization"), QByteArrayLiteral("Bearer ") + token->toUtf8()});
    request.body = payload.toJsonText();
    request.timeout = m_timeout;
    // Only the status counts: the body is never read, whatever its size.
    request.maxBodyBytes.reset();
    // The account's token goes to this address only, never to where a redirect points.
    request.redirects = HttpRedirects::none;

    try {
        auto statusOnly = [](const HttpResponse&) { return false; };
        auto noBody = [](QByteArrayView) {};
        QCoro::Task<HttpResponse> sending = m_httpClient->stream(std::move(request), statusOnly, noBody);
        const HttpResponse response = co_await std::move(sending);
        co_return deliveryForStatus(response.statusCode);
    } catch (...) {
        logReportingFailure(QStringLiteral("report not sent, queued"));
    }
    co_return ReportDelivery::failed;
}

QCoro::Task<void> ErrorReportSender::deliver(DatabaseErrorPayload payload, std::optional<QString> token)
{
    const auto keepAlive = shared_from_this();
    try {
        const ReportDelivery delivery = co_await trySend(payload, std::move(token));
        if (delivery == ReportDelivery::failed)
            co_await m_queue->enqueue(std::move(payload));
    } catch (...) {
        // Reporting never fails its caller; a report that cannot even be queued is lost.
        logReportingFailure(QStringLiteral("report lost, not even queued"));
    }
}

QCoro::Task<void> ErrorReportSender::drainQueue()
{
    const auto keepAlive = shared_from_this();
    try {
        SharedToken token = std::make_shared<std::optional<std::optional<QString>>>();
        ReportQueue::ReportHandler handler = [self = keepAlive, token](DatabaseErrorPayload payload) {
            return sendQueued(self, token, std::move(payload));
        };
        co_await m_queue->drain(std::move(handler));
    } catch (...) {
        logReportingFailure(QStringLiteral("queue not drained"));
    }
}

} // namespace tallyra
