#pragma once

#include "reports/application/client_statement_service.h"
#include "reports/domain/client_statement.h"
#include "reports/presentation/report_export.h"

#include <QStringList>

#include <memory>

namespace tallyra {

class Clock;
class WhatsAppSendResult;

// The statement's exporter for a format; the PDF's "Generado el" reads `clock` (none: the system clock).
std::shared_ptr<const RenderingExporter<ClientStatement>> statementExporter(ReportFormat format,
                                                                           std::shared_ptr<const Clock> clock);

// The refusal of a screen built without the template sends.
QString whatsAppSendUnconfiguredText();

// The snack-bar text of a statement send's result.
QString statementSendResultText(const WhatsAppSendResult& result);

// The statement template's values: the client's name, the month of the statement's day ("marzo
// 2025") and its closing balance in pesos ("Hola <name>, te paso el extracto de tu cuenta del mes
// <month>. Tu saldo es <pesos>. …").
QStringList statementMessageValues(const QString& businessName, const QDateTime& asOf, qint64 closingCents);

// One statement file into the client's folder ("resumen-cta-cte_<yyyy-MM-dd>"), audited with
// `auditKind` and the client and date (and, for a batch, its format).
ReportExportJob statementExportJob(const ClientStatement& statement, ReportFormat format, const QString& auditKind,
                                   bool batch = false);

// A batch of statements of `asOf` as the report screens write them: the studio settings read
// once, then each client's statement as `format` into its folder, audited as a batch's. The caller
// adds the members, the stop and the progress, and runs it through ClientStatementService.
StatementBatch statementBatch(ReportScreensDeps deps, ReportFormat format, QDate asOf);

// What a statement send came to: the snack-bar text and whether it reports a message sent.
struct StatementSendOutcome {
    QString message;
    bool sent = false;
};

// Sends the client its balance by WhatsApp: the client's phone and consent, the template gate,
// then the message port. Without a statement the whole statement as of now is built first.
// Every failure becomes the text the user sees (and is logged); nothing is sent past a failure.
QCoro::Task<StatementSendOutcome> sendStatementMessage(ReportScreensDeps deps, qint64 clientId,
                                                       std::optional<ClientStatement> statement);

} // namespace tallyra
