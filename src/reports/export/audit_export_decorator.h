#pragma once

#include "reports/export/report_exporter.h"

#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace tallyra {

class AuditServicePort;

// What an export covered, in the order the audit event lists it; a value may be null.
using ExportFilters = std::vector<std::pair<QString, std::optional<QString>>>;

// Records an "exported" event of entity type report (actor "report_exporter") with the kind,
// format, path and filters. Never fails: a failure is logged as a warning with its cause.
QCoro::Task<void> recordReportExport(AuditServicePort& audit, QString kind, ReportFormat format, QString path,
                                     ExportFilters filters);
// Called when the inner export failed: the name reserved for it is released.
void forgetFailedExport(const QString& path, std::exception_ptr error);

// Wraps the exporter of one report and format: writes the file through it, then records the
// export in the audit trail. A failed export records nothing and reaches the caller unchanged;
// a failed record never fails the export.
template <typename T>
class AuditExportDecorator final : public ReportExporter<T> {
public:
    AuditExportDecorator(std::shared_ptr<ReportExporter<T>> inner, std::shared_ptr<AuditServicePort> audit,
                         QString kind, ExportFilters filters)
        : m_inner(std::move(inner)), m_audit(std::move(audit)), m_kind(std::move(kind)), m_filters(std::move(filters))
    {
    }

    // The options are not passed on: the inner exporter uses its own defaults.
    QCoro::Task<QString> exportReport(ReportFormat format, T report, StudioSettings settings, QString path,
                                      ExportOptions options = {}) override
    {
        std::optional<QString> written;
        std::exception_ptr failure;
        try {
            auto write = m_inner->exportReport(format, std::move(report), std::move(settings), path);
            written = co_await std::move(write);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            forgetFailedExport(path, failure);
            std::rethrow_exception(failure);
        }
        auto record = recordReportExport(*m_audit, m_kind, format, *written, m_filters);
        co_await std::move(record);
        co_return *written;
    }

private:
    std::shared_ptr<ReportExporter<T>> m_inner;
    std::shared_ptr<AuditServicePort> m_audit;
    QString m_kind;
    ExportFilters m_filters;
};

} // namespace tallyra
