#include "telemetry/application/app_error_reporter.h"

#include "platform/clock.h"
#include "core/error.h"
#include "db/schema_version.h"
#include "shared/logging/fire_and_forget.h"
#include "shared/logging/logger.h"
#include "telemetry/domain/bearer_token.h"

#include <QMetaObject>
#include <QObject>
#include <QThread>

namespace tallyra {

namespace {

QCoro::Task<void> reportError(std::shared_ptr<ErrorReportSender> sender, std::shared_ptr<const PiiRedactor> redactor,
                              std::exception_ptr error, QString stackTrace)
{
    std::optional<DatabaseErrorPayload> payload;
    std::optional<QString> token;
    try {
        // Redaction first: cutting first could split a marker or leave a piece of what it hides.
        const QString type = exceptionTypeName(error);
        const QString message = redactor->redact(exceptionText(error)).left(AppErrorReporter::kMaxMessageLength);
        const QString stack = redactor->redact(stackTrace).left(AppErrorReporter::kMaxStackTraceLength);

        token = co_await sender->readBearerToken();
        const QString installationId = co_await sender->readInstallationId();
        const std::optional<QString> tenant = token ? tenantFromBearerToken(*token) : std::nullopt;
        payload = DatabaseErrorPayload::fromError(message, type, db::kSchemaVersion, installationId, sender->nowUtc(), stack, tenant);
    } catch (...) {
        // A report that cannot even be made is dropped.
        co_return;
    }
    co_await sender->deliver(std::move(*payload), std::move(token));
}

} // namespace

AppErrorReporter::AppErrorReporter(std::shared_ptr<HttpClient> httpClient, QUrl baseUrl,
                                   BearerTokenReader bearerTokenReader, InstallationIdReader installationIdReader,
                                   std::shared_ptr<ReportQueue> queue, std::chrono::milliseconds timeout,
                                   std::shared_ptr<const Clock> clock, PiiRedactor redactor)
    : m_sender(std::make_shared<ErrorReportSender>(
          std::move(httpClient), std::move(baseUrl), std::move(bearerTokenReader), std::move(installationIdReader),
          std::move(queue), timeout, clock ? std::move(clock) : std::make_shared<SystemClock>()))
    , m_redactor(std::make_shared<const PiiRedactor>(std::move(redactor)))
    , m_home(std::make_unique<QObject>())
{
}

AppErrorReporter::~AppErrorReporter() = default;

void AppErrorReporter::reportRuntime(std::exception_ptr error, QString stackTrace)
{
    try {
        std::shared_ptr<ErrorReportSender> sender = m_sender;
        std::shared_ptr<const PiiRedactor> redactor = m_redactor;
        if (QThread::currentThread() == m_home->thread()) {
            fireAndForget(reportError(std::move(sender), std::move(redactor), std::move(error), std::move(stackTrace)));
            return;
        }
        // The HTTP client and the queue belong to the reporter's thread; an error raised on
        // another thread is reported from there. Dropped if the reporter is gone by then.
        QMetaObject::invokeMethod(
            m_home.get(),
            [sender, redactor, error, stackTrace] { fireAndForget(reportError(sender, redactor, error, stackTrace)); },
            Qt::QueuedConnection);
    } catch (...) {
        // Called from the error handlers: it must not throw, nor report its own failure.
        Logger::get(QStringLiteral("tallyra.telemetry.app_error_reporter"))
            .fine(QStringLiteral("error not reported: ") + exceptionText(std::current_exception()));
    }
}

QCoro::Task<void> AppErrorReporter::report(std::exception_ptr error, QString stackTrace)
{
    return reportError(m_sender, m_redactor, std::move(error), std::move(stackTrace));
}

QCoro::Task<void> AppErrorReporter::drainQueue()
{
    return m_sender->drainQueue();
}

} // namespace tallyra
