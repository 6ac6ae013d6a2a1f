/*
 * Turns a failed database open into a redacted report and hands it to the shared sender, which
 * posts it or queues it. The reporter's own methods only copy members into a free coroutine or
 * forward to the sender, so a report on its way does not need the reporter to live on. Gathering,
 * redacting and stamping the identity happen inside one guarded block, and delivery follows only
 * when that block succeeds.
 */
#include "telemetry/application/database_error_reporter.h"

#include "db/database_open_failure.h"
#include "telemetry/domain/bearer_token.h"

namespace tallyra {

namespace {

struct Identity {
    QString productSlug;
    QString appVersion;
    int schemaVersion;
};

// Everything comes by value, so the coroutine frame owns it across each co_await.
QCoro::Task<void> reportFailure(std::shared_ptr<ErrorReportSender> sender, std::shared_ptr<const PiiRedactor> redactor,
                                Identity identity, DatabaseOpenFailure failure)
{
    // Declared outside the try because delivery needs both after it; `payload` holds a value
    // whenever the block ends normally.
    std::optional<DatabaseErrorPayload> payload;
    std::optional<QString> token;
    try {
        token = co_await sender->readBearerToken();
        const QString installationId = co_await sender->readInstallationId();
        // One read of the token serves both the tenant and the authorization header; without a
        // token the report still goes, with no tenant.
        const std::optional<QString> tenant = token ? tenantFromBearerToken(*token) : std::nullopt;
        OpenFailureFields fields{.exceptionType = failure.exceptionType(),
                                 .exceptionMessage = failure.exceptionMessage(),
                                 .failingTable = failure.failingTable(),
                                 .failingColumn = failure.failingColumn(),
                                 .failingSql = failure.failingSql(),
                                 .stackTrace = failure.stackTrace()};
        payload = DatabaseErrorPayload::fromFailure(std::move(fields), identity.schemaVersion, installationId,
                                                    sender->nowUtc(), tenant);
        // fromFailure copies the texts as they are, so redaction has to come before deliver, which
        // may also put the report in the queue.
        payload->exceptionMessage = redactor->redact(payload->exceptionMessage);
        if (payload->failingSql)
            payload->failingSql = redactor->redact(*payload->failingSql);
        payload->stackTrace = redactor->redact(payload->stackTrace);
        // Replaces the slug and version that fromFailure took from the program itself with those
        // given to the constructor.
        payload->productSlug = identity.productSlug;
        payload->appVersion = identity.appVersion;
        payload->schemaVersion = identity.schemaVersion;
    } catch (...) {
        // A report that cannot even be made is dropped.
        co_return;
    }
    co_await sender->deliver(std::move(*payload), std::move(token));
}

} // namespace

// The sender must be owned by a shared_ptr: its coroutines call shared_from_this, which throws
// otherwise.
DatabaseErrorReporter::DatabaseErrorReporter(std::shared_ptr<HttpClient> httpClient, QUrl baseUrl,
                                             QString productSlug, QString appVersion, int schemaVersion,
                                             BearerTokenReader bearerTokenReader,
                                             InstallationIdReader installationIdReader,
                                             std::shared_ptr<ReportQueue> queue, std::chrono::milliseconds timeout,
                                             std::shared_ptr<const Clock> clock, PiiRedactor redactor)
    : m_sender(std::make_shared<ErrorReportSender>(std::move(httpClient), std::move(baseUrl),
                                                   std::move(bearerTokenReader), std::move(installationIdReader),
                                                   std::move(queue), timeout, std::move(clock)))
    , m_productSlug(std::move(productSlug))
    , m_appVersion(std::move(appVersion))
    , m_schemaVersion(schemaVersion)
    , m_redactor(std::make_shared<const PiiRedactor>(std::move(redactor)))
{
}

DatabaseErrorReporter::~DatabaseErrorReporter() = default;

QCoro::Task<void> DatabaseErrorReporter::report(DatabaseOpenFailure failure)
{
    // Not a coroutine itself: the members are copied into the arguments before it returns.
    return reportFailure(m_sender, m_redactor, Identity{m_productSlug, m_appVersion, m_schemaVersion}, std::move(failure));
}

QCoro::Task<void> DatabaseErrorReporter::drainQueue()
{
    return m_sender->drainQueue();
}

} // namespace tallyra
