#include "reports/presentation/statement_export.h"

#include "reports/export/csv_writing.h"
#include "reports/export/statement_pdfs.h"
#include "reports/export/xlsx_writing.h"

namespace tallyra {

std::shared_ptr<const RenderingExporter<ClientStatement>> statementExporter(ReportFormat format)
{
    switch (format) {
    case ReportFormat::pdf:
        return std::make_shared<ClientStatementPdfExporter>();
    case ReportFormat::csv:
        return std::make_shared<ClientStatementCsvExporter>();
    case ReportFormat::xlsx:
        break;
    }
    return std::make_shared<ClientStatementXlsxExporter>();
}

StatementRequest statementAsOf(const QDateTime& asOfLocal, qint64 clientId, QString clientName)
{
    StatementRequest request;
    request.asOf = AsOfDate::endOfDay(asOfLocal);
    request.clientId = clientId;
    request.clientName = std::move(clientName);
    // The date shown is also where the statement ends: later movements stay out of it.
    request.to = request.asOf.value();
    return request;
}

ReportExportJob statementExportJob(const ClientStatement& statement, ReportFormat format, const QString& auditKind,
                                   bool batch)
{
    ReportExportJob job;
    job.format = format;
    job.kind = DocumentKind::resumenCtaCte;
    job.scope = DocumentScope::client(statement.clientId, statement.clientName);
    job.date = statement.asOf.value().toLocalTime();
    job.auditKind = auditKind;
    job.filters = {{QStringLiteral("clientId"), QString::number(statement.clientId)},
                   {QStringLiteral("asOf"), localDayIso(statement.asOf.value())}};
    if (batch)
        job.filters.push_back({QStringLiteral("batchFormat"), nameOf(format)});
    return job;
}

} // namespace tallyra
