/*
 * Leaves a trace of a report export once its outcome is known. After a successful write,
 * recordReportExport packs the details into a JSON payload and sends it to the audit service,
 * swallowing whatever is thrown on the way. After a failed write, forgetFailedExport gives back
 * the reserved file name instead.
 */
#include "reports/export/audit_export_decorator.h"

#include "audit/domain/audit_service_port.h"
#include "documents/documents_module.h"
#include "documents/domain/document_writer.h"
#include "shared/logging/logger.h"

#include <nlohmann/json.hpp>

namespace tallyra {

namespace {

Logger exportLogger()
{
    return Logger::get(QStringLiteral("tallyra.reports.export"));
}

} // namespace

// The audit service is held by reference across the co_await, so the caller must keep it alive
// until the task ends. The other arguments are the coroutine's own copies.
QCoro::Task<void> recordReportExport(AuditServicePort& audit, QString kind, ReportFormat format, QString path,
                                     ExportFilters filters)
{
    try {
        nlohmann::ordered_json filterMap = nlohmann::ordered_json::object();
        for (const auto& [key, value] : filters) {
            // A filter without a value keeps its key and is written as JSON null, so it stays
            // distinct from an empty text.
            filterMap[key.toStdString()] = value ? nlohmann::ordered_json(value->toStdString()) : nlohmann::ordered_json();
        }
        nlohmann::ordered_json after = nlohmann::ordered_json::object();
        after["kind"] = kind.toStdString();
        after["format"] = nameOf(format).toStdString();
        after["path"] = path.toStdString();
        after["filters"] = std::move(filterMap);
        RecordEventRequest request;
        request.entityType = ChangeEventEntityType::report;
        request.entityId = 0;
        request.eventType = ChangeEventType::exported;
        request.after = Payload(std::move(after));
        request.actor = QStringLiteral("report_exporter");
        auto record = audit.recordEvent(std::move(request));
        co_await std::move(record);
    } catch (...) {
        // The file is written; only its trace in the history is missing.
        exportLogger().warning(QStringLiteral("The %1 export (%2) was written but not recorded in the audit trail")
                                   .arg(kind, nameOf(format)),
                               std::current_exception());
    }
}

void forgetFailedExport(const QString& path, std::exception_ptr error)
{
    // The log line is written only when the writer reports that it did release a reservation.
    if (documentFileWriter()->releaseUnwrittenReservation(path))
        exportLogger().info(QStringLiteral("Released the name reserved for a failed export"), error);
}

} // namespace tallyra
