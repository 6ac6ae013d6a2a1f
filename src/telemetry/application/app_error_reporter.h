#pragma once

#include "shared/redaction/pii_redactor.h"
#include "telemetry/application/error_report_sender.h"

#include <QCoro/QCoroTask>
#include <QUrl>

#include <chrono>
#include <exception>
#include <memory>

class QObject;

namespace tallyra {

class Clock;
class HttpClient;
class ReportQueue;

// Reports runtime errors that nobody caught: redacted of personal data, then cut to
// 10000 UTF-16 code units (message) and 50000 (stack trace).
class AppErrorReporter {
public:
    static constexpr qsizetype kMaxMessageLength = 10000;
    static constexpr qsizetype kMaxStackTraceLength = 50000;

    AppErrorReporter(std::shared_ptr<HttpClient> httpClient, QUrl baseUrl, BearerTokenReader bearerTokenReader,
                     InstallationIdReader installationIdReader, std::shared_ptr<ReportQueue> queue,
                     std::chrono::milliseconds timeout = kErrorReportTimeout,
                     std::shared_ptr<const Clock> clock = nullptr,
                     PiiRedactor redactor = PiiRedactor::withDefaults());
    ~AppErrorReporter();
    AppErrorReporter(const AppErrorReporter&) = delete;
    AppErrorReporter& operator=(const AppErrorReporter&) = delete;

    // Starts a report and returns at once; callable from any thread (the report itself runs on
    // the thread that built the reporter). An empty stack trace means there was none.
    void reportRuntime(std::exception_ptr error, QString stackTrace);
    // The same report, for a caller that waits for it to be sent or queued. Never throws.
    QCoro::Task<void> report(std::exception_ptr error, QString stackTrace);
    // Sends the queued reports of both reporters again. Never throws.
    QCoro::Task<void> drainQueue();

private:
    std::shared_ptr<ErrorReportSender> m_sender;
    std::shared_ptr<const PiiRedactor> m_redactor;
    std::unique_ptr<QObject> m_home;
};

} // namespace tallyra
