#pragma once

#include "reports/domain/report_results.h"
#include "reports/export/report_exporter.h"

namespace tallyra {

// The change history's files ("Historial de cambios"): a plain A4 document without studio header
// or footer, and a CSV with every field quoted.
QByteArray renderAuditTrailPdf(const AuditTrailReport& report);
QString renderAuditTrailCsv(const AuditTrailReport& report);

class AuditTrailPdfExporter final : public RenderingExporter<AuditTrailReport> {
public:
    QByteArray render(const AuditTrailReport& report, const StudioSettings& settings) const override;
};

class AuditTrailCsvExporter final : public RenderingExporter<AuditTrailReport> {
public:
    QByteArray render(const AuditTrailReport& report, const StudioSettings& settings) const override;
};

} // namespace tallyra
