/*
 * Prepares a client statement for leaving the program, as a file or as a WhatsApp message. A
 * single file and a batch share the same job builder, so folder, date and audit filters agree
 * between them. The message path writes no file: it reads the client, builds the statement if none
 * was given, sends the template's values and turns the result into a text. Its checks run in that
 * order, and a failed one ends the send.
 */
#include "reports/presentation/statement_export.h"

#include "client/application/client_service.h"
#include "core/error.h"
#include "design_system/feedback/screen_write.h"
#include "platform/clock.h"
#include "reports/application/client_statement_service.h"
#include "reports/export/csv_writing.h"
#include "reports/presentation/report_cut_off.h"
#include "shared/domain/date_functions.h"
#include "shared/domain/money.h"
#include "shared/logging/logger.h"
#include "whatsapp/application/whatsapp_send_action.h"
#include "reports/export/statement_pdfs.h"
#include "reports/export/xlsx_writing.h"

namespace tallyra {

std::shared_ptr<const RenderingExporter<ClientStatement>> statementExporter(ReportFormat format,
                                                                           std::shared_ptr<const Clock> clock)
{
    switch (format) {
    case ReportFormat::pdf:
        // A null clock is not handed on: the exporter's default constructor takes its place.
        return clock ? std::make_shared<ClientStatementPdfExporter>(std::move(clock))
                     : std::make_shared<ClientStatementPdfExporter>();
    case ReportFormat::csv:
        return std::make_shared<ClientStatementCsvExporter>();
    case ReportFormat::xlsx:
        break;
    }
    return std::make_shared<ClientStatementXlsxExporter>();
}

QString whatsAppSendUnconfiguredText()
{
    return QStringLiteral("El envío por WhatsApp no está configurado; no se envió ningún mensaje.");
}

QString statementSendResultText(const WhatsAppSendResult& result)
{
    switch (result.kind()) {
    case WhatsAppSendResult::Kind::success:
        return QStringLiteral("Extracto enviado por WhatsApp.");
    case WhatsAppSendResult::Kind::notApproved:
        return QStringLiteral("El template de WhatsApp no está aprobado todavía.");
    case WhatsAppSendResult::Kind::failure:
        return QStringLiteral("Error al enviar: ") + result.message();
    // The consent refusal leaves the switch, so its text is also what a kind outside the four
    // would get.
    case WhatsAppSendResult::Kind::blockedByConsent:
        break;
    }
    return QStringLiteral("Este cliente no tiene consentimiento de WhatsApp. Registralo desde el detalle del cliente.");
}

QStringList statementMessageValues(const QString& businessName, const QDateTime& asOf, qint64 closingCents)
{
    // The template speaks of the month ("del mes {{2}}"): the month of the statement's day, "marzo 2025".
    const QDate day = AsOfDate::cutOffDay(asOf);
    // The order is the template's: name, month, balance. A cut-off day of 15 March 2025 gives
    // "marzo 2025" as the second value.
    return {businessName, spanishMonthName(day.month()) + QLatin1Char(' ') + QString::number(day.year()),
            formatPesos(Money(closingCents))};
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
    // Only a batch's audit event carries the format among its filters; a single export's holds
    // just the client and the day.
    if (batch)
        job.filters.push_back({QStringLiteral("batchFormat"), nameOf(format)});
    return job;
}

StatementBatch statementBatch(ReportScreensDeps deps, ReportFormat format, QDate asOf)
{
    StatementBatch batch;
    batch.asOf = asOf;
    batch.settings = deps.studioSettings;
    // The captures belong to the closure and not to the coroutine's frame. They are read only
    // before the await; code added after it that reads them would need the batch to be still
    // alive.
    batch.write = [deps, format](ClientStatement statement, StudioSettings settings) -> QCoro::Task<void> {
        // Built before the statement is moved into the writer below, because the job takes the
        // client's id, name and day from it.
        ReportExportJob job = statementExportJob(statement, format, QStringLiteral("client_statement_batch"), true);
        auto exporter = statementExporter(format, deps.clock);
        auto writing = writeReportExport<ClientStatement>(deps, std::move(exporter), std::move(statement),
                                                          std::move(job), std::move(settings));
        co_await std::move(writing);
    };
    return batch;
}

namespace {

const Logger& sendLog()
{
    static const Logger logger = Logger::get(QStringLiteral("tallyra.reports.statement_send"));
    return logger;
}

} // namespace

// The parameters are taken by value and so live in the coroutine's frame: the send can go on after
// the screen that started it has closed.
QCoro::Task<StatementSendOutcome> sendStatementMessage(ReportScreensDeps deps, qint64 clientId,
                                                       std::optional<ClientStatement> statement)
{
    auto reading = deps.clients->getClient(clientId);
    auto running = runScreenRead(QStringLiteral("StatementSend.client (client %1)").arg(clientId), std::move(reading));
    const ScreenRead<Client> read = co_await std::move(running);
    const std::optional<Client>& client = read.value;
    if (!client)
        co_return StatementSendOutcome{QStringLiteral("No se pudo obtener el teléfono del cliente."), false};
    // Checked before the statement is built, so a client without a phone costs no more than the
    // client read.
    if (!client->phone())
        co_return StatementSendOutcome{client->businessName() + QStringLiteral(" no tiene número de teléfono cargado."),
                                       false};
    // Exactly one of these two is set after the try block: the failure by the handler, or the
    // result by a finished send. That is why the result can be dereferenced below once the failure
    // is ruled out.
    std::exception_ptr failure;
    std::optional<WhatsAppSendResult> result;
    try {
        if (!statement) {
            StatementRequest request = statementOfDay(studioToday(deps.clock.get()), clientId, client->businessName());
            auto building = deps.statements->getStatement(std::move(request));
            statement = co_await std::move(building);
        }
        // Thrown rather than returned, so that this refusal is logged and worded by the same path
        // as the other failures.
        if (!deps.sends)
            throw StateError(whatsAppSendUnconfiguredText());
        auto sending = deps.sends->execute(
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
    // A template not yet approved or a missing consent is a result and not an exception: it gets
    // its own text, with sent left false.
    co_return StatementSendOutcome{statementSendResultText(*result), result->kind() == WhatsAppSendResult::Kind::success};
}

} // namespace tallyra
