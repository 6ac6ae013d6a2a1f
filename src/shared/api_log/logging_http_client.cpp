#include "shared/api_log/logging_http_client.h"

#include "platform/clock.h"
#include "shared/api_log/api_log_repository.h"
#include "shared/api_log/held_api_log_rows.h"
#include "shared/logging/fire_and_forget.h"
#include "shared/logging/logger.h"

#include <QStringDecoder>

#include <algorithm>

namespace tallyra {

namespace {

Logger clientLogger()
{
    return Logger::get(QStringLiteral("tallyra.shared.api_log.logging_http_client"));
}

// The bytes that can make the first `maxChars` characters of a text and show that more follow: no
// character takes more than four bytes. Only these are decoded, whatever the body's size.
QByteArray textPrefix(const QByteArray& body, int maxChars)
{
    const qint64 bytes = qint64(std::max(maxChars, 0)) * 4 + 4;
    return bytes < body.size() ? body.left(bytes) : body;
}

// The charset named by the request's Content-Type, or UTF-8; at most the prefix that the log keeps.
QString decodeRequestBody(const HttpRequest& request, int maxChars)
{
    if (request.body.isEmpty())
        return {};
    const QByteArray body = textPrefix(request.body, maxChars);
    QByteArray charset;
    for (const auto& [name, value] : request.headers) {
        if (name.compare("content-type", Qt::CaseInsensitive) != 0)
            continue;
        for (const QByteArray& part : value.split(';')) {
            const QByteArray trimmed = part.trimmed();
            if (trimmed.toLower().startsWith("charset="))
                charset = trimmed.mid(8).trimmed().replace('"', QByteArray());
        }
        break;
    }
    if (!charset.isEmpty()) {
        QStringDecoder decoder(charset.constData());
        if (decoder.isValid())
            return decoder.decode(body);
    }
    return QString::fromUtf8(body);
}

// Background work: a write the retry gives up on is logged and goes no further.
QCoro::Task<void> writeRecord(std::shared_ptr<ApiLogRepository> repository, db::Executor* executor, ApiLogEntry entry,
                              LoggingHttpClient::WriteRetry retry)
{
    for (int failures = 1;; ++failures) {
        std::exception_ptr failure;
        try {
            auto write = repository->log(*executor, entry);
            co_await std::move(write);
            co_return;
        } catch (...) {
            failure = std::current_exception();
        }
        bool again = false;
        if (retry) {
            auto pause = retry(failure, failures);
            again = co_await std::move(pause);
        }
        if (!again) {
            clientLogger().warning(QStringLiteral("failed to record API call ") + entry.method + QLatin1Char(' ')
                                       + entry.url,
                                   failure);
            co_return;
        }
    }
}

// Rows nobody took, written one after the other.
QCoro::Task<void> writeRecords(std::shared_ptr<ApiLogRepository> repository, db::Executor* executor,
                               QList<ApiLogEntry> entries, LoggingHttpClient::WriteRetry retry)
{
    for (ApiLogEntry& entry : entries) {
        auto write = writeRecord(repository, executor, std::move(entry), retry);
        co_await std::move(write);
    }
}

} // namespace

std::optional<QString> truncateApiLogBody(const std::optional<QString>& text, int maxChars)
{
    if (!text || text->size() <= maxChars)
        return text;
    return text->left(maxChars) + QStringLiteral("…[truncated]");
}

LoggingHttpClient::LoggingHttpClient(std::shared_ptr<HttpClient> inner, std::shared_ptr<ApiLogRepository> repository,
                                     db::Executor& executor, QString source, int maxBodyChars,
                                     std::shared_ptr<const Clock> clock)
    : m_inner(std::move(inner))
    , m_repository(std::move(repository))
    , m_executor(&executor)
    , m_source(std::move(source))
    , m_maxBodyChars(maxBodyChars)
    , m_clock(clock ? std::move(clock) : std::make_shared<SystemClock>())
{
}

LoggingHttpClient::~LoggingHttpClient() = default;

void LoggingHttpClient::holdRowsIn(std::shared_ptr<HeldApiLogRows> rows)
{
    m_held = std::move(rows);
    if (!m_held)
        return;
    m_held->attach(m_repository,
                   [repository = m_repository, executor = m_executor, retry = m_retry](QList<ApiLogEntry> entries) {
                       fireAndForget(writeRecords(repository, executor, std::move(entries), retry));
                   });
}

QCoro::Task<HttpResponse> LoggingHttpClient::send(HttpRequest request)
{
    // Everything used after the await is held by the frame, not by `this`.
    const std::shared_ptr<HttpClient> inner = m_inner;
    const std::shared_ptr<ApiLogRepository> repository = m_repository;
    db::Executor* const executor = m_executor;
    const std::shared_ptr<const Clock> clock = m_clock;
    const int maxBodyChars = m_maxBodyChars;
    const WriteRetry retry = m_retry;
    const std::shared_ptr<HeldApiLogRows> held = m_held;
    // The record goes to the held rows when someone holds them by the time the call ends.
    const auto record = [held, repository, executor, retry](ApiLogEntry entry) {
        if (held && held->holding())
            held->add(std::move(entry));
        else
            fireAndForget(writeRecord(repository, executor, std::move(entry), retry));
    };

    ApiLogEntry entry;
    entry.timestamp = clock->nowUtc();
    entry.source = m_source;
    entry.method = QString::fromLatin1(request.method);
    entry.url = request.url.toString(QUrl::FullyEncoded);
    const QString requestText = decodeRequestBody(request, maxBodyChars);
    entry.requestBody = truncateApiLogBody(requestText.isEmpty() ? std::nullopt : std::optional<QString>(requestText),
                                           maxBodyChars);

    std::optional<HttpResponse> response;
    std::exception_ptr failure;
    try {
        auto call = inner->send(std::move(request));
        response.emplace(co_await std::move(call));
    } catch (...) {
        failure = std::current_exception();
    }
    entry.durationMs = entry.timestamp.msecsTo(clock->nowUtc());

    if (failure) {
        entry.error = exceptionText(failure);
        record(std::move(entry));
        std::rethrow_exception(failure);
    }
    entry.responseStatus = response->statusCode;
    // Malformed UTF-8 is stored with replacement characters; the caller still gets the bytes.
    entry.responseBody = truncateApiLogBody(QString::fromUtf8(textPrefix(response->body, maxBodyChars)), maxBodyChars);
    record(std::move(entry));
    co_return std::move(*response);
}

void LoggingHttpClient::close()
{
    m_inner->close();
}

} // namespace tallyra
