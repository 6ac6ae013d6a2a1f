#pragma once

#include "shared/redaction/pii_redactor.h"
#include "telemetry/application/error_report_sender.h"

#include <QCoro/QCoroTask>
#include <QUrl>

#include <chrono>
#include <memory>

namespace tallyra {

class Clock;
class DatabaseOpenFailure;
class HttpClient;
class ReportQueue;

// Reports a failed database open to the maker's API. The message, the statement and the stack
// pass through the same redaction as runtime reports: an SQLite message can quote the studio's
// data (a constraint naming a CUIT, a statement's literal).
class DatabaseErrorReporter {
public:
    DatabaseErrorReporter(std::shared_ptr<HttpClient> httpClient, QUrl baseUrl, QString productSlug,
                          QString appVersion, int schemaVersion, BearerTokenReader bearerTokenReader,
                          InstallationIdReader installationIdReader, std::shared_ptr<ReportQueue> queue,
                          std::chrono::milliseconds timeout, std::shared_ptr<const Clock> clock,
                          PiiRedactor redactor = PiiRedactor::withDefaults());
    ~DatabaseErrorReporter();

    // Sends the report, or queues it when it does not go through. Never throws.
    QCoro::Task<void> report(DatabaseOpenFailure failure);
    // Sends the queued reports of both reporters again. Never throws.
    QCoro::Task<void> drainQueue();

private:
    std::shared_ptr<ErrorReportSender> m_sender;
    QString m_productSlug;
    QString m_appVersion;
    int m_schemaVersion;
    std::shared_ptr<const PiiRedactor> m_redactor;
};

} // namespace tallyra
