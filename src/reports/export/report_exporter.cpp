/*
 * Names the report formats, stops a cancelled rendering by exception and hands finished bytes to
 * the document writer.
 */
#include "reports/export/report_exporter.h"

#include "documents/documents_module.h"
#include "documents/domain/document_writer.h"

namespace tallyra {

QString nameOf(ReportFormat format)
{
    switch (format) {
    case ReportFormat::pdf:
        return QStringLiteral("pdf");
    case ReportFormat::csv:
        return QStringLiteral("csv");
    case ReportFormat::xlsx:
        return QStringLiteral("xlsx");
    }
    return {};
}

QString toString(ReportFormat format)
{
    return QStringLiteral("ReportFormat.") + nameOf(format);
}

// Cancelling is cooperative: cancel() only sets a flag, and the rendering goes on until its next
// call here throws.
void ExportProgress::checkpoint() const
{
    if (isCancelled())
        throw ExportCancelledError(QStringLiteral("Exportación cancelada"));
}

void writeExportFile(const QString& path, const QByteArray& bytes)
{
    documentFileWriter()->write(path, bytes);
}

} // namespace tallyra
