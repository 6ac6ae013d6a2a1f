#include "reports/presentation/statement_export.h"

#include "client/application/client_service.h"
#include "core/error.h"
#include "design_system/feedback/screen_write.h"
#include "platform/clock.h"
#include "reports/application/client_statement_service.h"
#include "reports/export/csv_writing.h"
#include "reports/presentation/report_cut_off.h"
#include "reports/presentation/whatsapp_send_action.h"
#include "shared/logging/logger.h"
#include "reports/export/statement_pdfs.h"
#include "reports/export/xlsx_writing.h"

namespace tallyra {

std::shared_ptr<const RenderingExporter<ClientStatement>> statementExporter(ReportFormat format,
                                                                           std::shared_ptr<const Clock> clock)
{
    switch (format) {
    case ReportFormat::pdf:
        return clock ? std::make_shared<ClientStatementPdfExporter>(std::move(clock))
                     : std::make_shared<ClientStatementPdfExporter>();
    case ReportFormat::csv:
        return std::make_shared<ClientStatementCsvExporter>();
    case ReportFormat::xlsx:
        break;
    }
    return std::make_shared<ClientStatementXlsxExporter>();
}

ReportExportJob statementExportJob(const ClientStatement& statement, ReportFormat format, const QString& auditKind,
                                   bool batch)
{
    ReportExportJob job;
    job.format = format;
    job.kind = DocumentKind::resumenCtaCte;
    job.scope = DocumentScope::client(statement.clientId, statement.clientName);
    job.date = cutOffFileDate(statement.asOf.value());
    job.auditKind = auditKind;
    job.filters = {{QStringLiteral("clientId"), QString::number(statement.clientId)},
                   {QStringLiteral("asOf"), cutOffDayIso(statement.asOf.value())}};
    if (batch)
        job.filters.push_back({QStringLiteral("batchFormat"), nameOf(format)});
    return job;
}

namespace {


const Logger& sendLog()
{
    static const Logger logger = Logger::get(QStringLiteral("tallyra.reports.statement_send"));
    return logger;
}

} // namespace

QCoro::Task<StatementSendOutcome> sendStatementMessage(ReportScreensDeps deps, qint64 clientId,
                                                       std::optional<ClientStatement> statement)
{
    auto reading = deps.clients->getClient(clientId);
    auto running = runScreenRead(QStringLiteral("StatementSend.client (client %1)").arg(clientId), std::move(reading));
    const ScreenRead<Client> read = co_await std::move(running);
    const std::optional<Client>& client = read.value;
    if (!client)
        co_return StatementSendOutcome{QStringLiteral("No se pudo obtener el teléfono del cliente."), false};
    if (!client->phone())
        co_return StatementSendOutcome{client->businessName() + QStringLiteral(" no tiene número de teléfono cargado."),
                                       false};
    std::exception_ptr failure;
    std::optional<WhatsAppSendResult> result;
    try {
        if (!statement) {
            StatementRequest request = statementOfDay(studioToday(deps.clock.get()), clientId, client->businessName());
            auto building = deps.statements->getStatement(std::move(request));
            statement = co_await std::move(building);
        }
        if (!deps.templateGate || !deps.messagePort)
            throw StateError(whatsAppSendUnconfiguredText());
        WhatsAppSendAction action(deps.templateGate, deps.messagePort, deps.clock);
        auto sending = action.execute(
            CanonicalTemplate::extractoCuenta, clientId,
            statementMessageValues(client->businessName(), statement->asOf.value(), statement->closingBalance.cents()),
            client->whatsappConsentState(), client->phone()->digits(), QStringLiteral("client_statement"));
        result = co_await std::move(sending);
    } catch (...) {
        failure = std::current_exception();
        sendLog().warning(QStringLiteral("The statement of client %1 was not sent").arg(clientId), failure);
    }
    if (failure)
        co_return StatementSendOutcome{userFailureText(failure), false};
    co_return StatementSendOutcome{statementSendResultText(*result), result->kind() == WhatsAppSendResult::Kind::success};
}

} // namespace tallyra
