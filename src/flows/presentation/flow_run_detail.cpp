/*
 * Turns the stored results and outgoing messages of one run into the rows a screen shows, with
 * their texts, counts and summary line. runMemberRows is the entry point: it pairs each result
 * with the message for the same action and client, then adds the messages that no result covers.
 * Where a message exists it decides the row's state, and the result only lends its error text.
 * countRows tallies the finished rows and runSummaryText words that tally. The functions keep no
 * state between calls and work only from what they are given.
 */
#include "flows/presentation/flow_run_detail.h"

#include "flows/presentation/run_labels.h"
#include "shared/domain/date_functions.h"
#include "shared/domain/number_text.h"

namespace tallyra {

// Stored text is kept only when it already opens with the standard wording; any other error, or
// none, gives way to the general advice.
QString unknownOutcomeText(const std::optional<QString>& stored)
{
    static const QString prefix = QStringLiteral("Resultado desconocido");
    if (stored && stored->startsWith(prefix))
        return *stored;
    // messageRow cuts the closing sentence off by exact match, so a change to its wording must be
    // made there too.
    return QStringLiteral("Resultado desconocido: no se sabe si el mensaje llegó y puede que el cliente ya lo tenga. "
                          "Consultá con el cliente antes de reenviarlo.");
}

// Gives no advice to resend, in step with offeredRow, which offers no resend for a held message
// that had left the toSend state.
QString heldOutcomeText()
{
    return QStringLiteral("Pendiente: el resultado de este envío todavía no quedó registrado. Tallyra lo conserva y "
                          "lo registra en cuanto la base de datos lo permita.");
}

QString stoppedBeforeSendingText()
{
    // The last sentence is also matched word for word in messageRow.
    return QStringLiteral("Pendiente: el envío se detuvo antes de este mensaje y todavía no salió. Podés reenviarlo.");
}

QString reachedElsewhereText(const QString& period)
{
    return QStringLiteral("Otra ejecución de este flujo ya le envió el mensaje de %1; este no se reenvía.").arg(period);
}

QString runPeriodLabel(const QDateTime& scheduledFor)
{
    // The month is read in UTC, so a run scheduled for 1 March 01:00 UTC is labelled March even
    // where local time is still 28 February.
    const QDate day = scheduledFor.toUTC().date();
    return spanishMonthName(day.month()) + QLatin1Char(' ') + QString::number(day.year());
}

namespace {

RunRowState rowStateOf(OutgoingState state)
{
    switch (state) {
    case OutgoingState::toSend:
        return RunRowState::toSend;
    case OutgoingState::sending:
        return RunRowState::sending;
    case OutgoingState::sent:
        return RunRowState::succeeded;
    case OutgoingState::failed:
        return RunRowState::failed;
    case OutgoingState::unknown:
        // Leaves the switch for the return below, so a value outside the enumerators also reads as
        // unknown rather than as sent or failed.
        break;
    }
    return RunRowState::unknown;
}

RunRowState rowStateOf(FlowRunActionStatus status)
{
    switch (status) {
    case FlowRunActionStatus::succeeded:
        return RunRowState::succeeded;
    case FlowRunActionStatus::failed:
        return RunRowState::failed;
    case FlowRunActionStatus::skipped:
        break;
    }
    return RunRowState::skipped;
}

// A member's row from its message: the message knows more than the result written before it
// (a queued member has no result yet; one sent again by hand is on its way again).
RunMemberRow offeredRow(const OutgoingMessage& message, const std::optional<QString>& resultError, QString label,
                        bool pending, QString cuit)
{
    RunMemberRow row;
    row.label = std::move(label);
    row.cuit = std::move(cuit);
    row.clientId = message.clientId;
    if (pending) {
        // Held back by this session, which is still running: nothing was cut off by a close.
        row.state = RunRowState::pending;
        // For a pending message the state only separates one that never left, which may be offered
        // again, from one whose send had begun, where a resend could reach the client twice.
        const bool neverSent = message.state == OutgoingState::toSend;
        row.subtitle = neverSent ? stoppedBeforeSendingText() : heldOutcomeText();
        if (neverSent)
            row.resendableId = message.id;
        return row;
    }
    row.state = rowStateOf(message.state);
    // The message's own error wins; the result's is the fallback, and is empty for a message
    // without a result.
    const std::optional<QString> error = message.error ? message.error : resultError;
    switch (row.state) {
    case RunRowState::toSend:
        row.subtitle = QStringLiteral("Por enviar");
        break;
    case RunRowState::sending:
        row.subtitle = QStringLiteral("Enviando…");
        break;
    case RunRowState::failed:
        row.subtitle = error ? humaniseError(*error) : QString();
        break;
    case RunRowState::unknown:
        row.subtitle = unknownOutcomeText(error);
        break;
    // A sent message needs no subtitle. The other two states cannot come from rowStateOf for a
    // message, and pending rows have already returned above.
    case RunRowState::succeeded:
    case RunRowState::skipped:
    case RunRowState::pending:
        break;
    }
    if (message.resendable())
        row.resendableId = message.id;
    return row;
}

// The row of a message as it stands; one whose client another run of the flow already reached
// says so in place of the advice to send it again, and offers nothing.
RunMemberRow messageRow(const OutgoingMessage& message, const std::optional<QString>& resultError, QString label,
                        const FlowRunDetail& detail, QString cuit)
{
    RunMemberRow row =
        offeredRow(message, resultError, std::move(label), detail.pending.contains(message.id), std::move(cuit));
    // An id of 0 means nothing is offered. Such rows keep their text even when another run reached
    // the client, since they hold no offer to withdraw.
    if (row.resendableId == 0 || !detail.reachedElsewhere.contains(message.id))
        return row;
    row.resendableId = 0;
    // What remains of the old subtitle follows the new sentence. A text ending "todavía no salió.
    // Podés reenviarlo." keeps "todavía no salió." and loses the advice that would contradict it.
    QString own = row.subtitle;
    for (const QString& advice :
         {QStringLiteral(" Podés reenviarlo."), QStringLiteral(" Consultá con el cliente antes de reenviarlo.")}) {
        if (own.endsWith(advice))
            own.chop(advice.size());
    }
    row.subtitle = reachedElsewhereText(runPeriodLabel(detail.run.scheduledFor()));
    if (!own.isEmpty())
        row.subtitle += QLatin1Char(' ') + own;
    return row;
}

// "20-12345678-6" of a client the detail loaded with a CUIT; empty otherwise.
QString cuitOf(const FlowRunDetail& detail, qint64 clientId)
{
    const auto client = detail.clients.constFind(clientId);
    if (client == detail.clients.cend() || !client->cuit())
        return QString();
    return client->cuit()->toString();
}

} // namespace

QList<RunMemberRow> runMemberRows(const FlowRunDetail& detail)
{
    QList<RunMemberRow> rows;
    // An upper bound, since a matched message shares its result's row: 5 results and 4 messages, 3
    // of them matched one to one, give 6 rows.
    rows.reserve(detail.results.size() + detail.outgoing.size());
    // The pointers refer into detail.outgoing, which must stay unchanged while the map is in use.
    // If two messages share a key the later one replaces the earlier, which still gets its own row
    // in the last loop.
    QHash<std::pair<qint64, qint64>, const OutgoingMessage*> byMember; // (action, client) → message
    byMember.reserve(detail.outgoing.size());
    for (const OutgoingMessage& message : detail.outgoing)
        byMember.insert({message.actionId, message.clientId}, &message);
    QSet<qint64> shown;
    for (const FlowRunActionResult& result : detail.results) {
        const EntityScope scope = parseEntityScope(result.entityScope);
        QString label = formatEntityScope(scope, detail.assignments, detail.clients, detail.services);
        const auto* client = std::get_if<ClientScope>(&scope);
        // Only a client scope can match a message; a missing key yields a null pointer and falls
        // through to the plain result row.
        if (const OutgoingMessage* message = client ? byMember.value({result.actionId, client->clientId}) : nullptr) {
            shown.insert(message->id);
            rows.append(
                messageRow(*message, result.errorMessage, std::move(label), detail, cuitOf(detail, message->clientId)));
            continue;
        }
        RunMemberRow row;
        row.label = std::move(label);
        row.state = rowStateOf(result.status);
        if (client) {
            row.clientId = client->clientId;
            row.cuit = cuitOf(detail, client->clientId);
        } else if (const auto* pair = std::get_if<ClientAssignmentScope>(&scope)) {
            // A client assignment row gets the CUIT, but its clientId is left unset here.
            row.cuit = cuitOf(detail, pair->clientId);
        }
        // An error takes precedence over a skip reason; with neither, the subtitle stays empty.
        if (result.errorMessage)
            row.subtitle = humaniseError(*result.errorMessage);
        else if (result.reason)
            row.subtitle = skipReasonLabel(*result.reason);
        rows.append(std::move(row));
    }
    // Messages not yet shown, such as queued members without a result, follow the result rows in
    // their stored order.
    for (const OutgoingMessage& message : detail.outgoing) {
        if (shown.contains(message.id))
            continue;
        rows.append(messageRow(
            message, std::nullopt,
            formatEntityScope(ClientScope{message.clientId}, detail.assignments, detail.clients, detail.services),
            detail, cuitOf(detail, message.clientId)));
    }
    return rows;
}

// Each row adds to exactly one count, according to its state.
RunRowCounts countRows(const QList<RunMemberRow>& rows)
{
    RunRowCounts counts;
    for (const RunMemberRow& row : rows) {
        switch (row.state) {
        case RunRowState::toSend:
            ++counts.toSend;
            break;
        case RunRowState::sending:
            ++counts.sending;
            break;
        case RunRowState::succeeded:
            ++counts.succeeded;
            break;
        case RunRowState::failed:
            ++counts.failed;
            break;
        case RunRowState::unknown:
            ++counts.unknown;
            break;
        case RunRowState::skipped:
            ++counts.skipped;
            break;
        case RunRowState::pending:
            ++counts.pending;
            break;
        }
    }
    return counts;
}

// The OK, error and skipped counts appear even at zero; the others only when above zero. With 3
// succeeded, 1 failed, 1 unknown and 2 skipped, the unknown part stands between the errors and the
// skipped.
QString runSummaryText(const RunRowCounts& counts)
{
    QString text =
        QStringLiteral("Resumen: %1 OK · %2 con error").arg(formatCount(counts.succeeded), formatCount(counts.failed));
    if (counts.unknown > 0)
        text += QStringLiteral(" · %1 con resultado desconocido").arg(formatCount(counts.unknown));
    text += QStringLiteral(" · %1 salteados").arg(formatCount(counts.skipped));
    if (counts.inFlight() > 0)
        text += QStringLiteral(" · %1 por enviar").arg(formatCount(counts.inFlight()));
    if (counts.pending > 0)
        text += QStringLiteral(" · %1 pendientes").arg(formatCount(counts.pending));
    return text;
}

} // namespace tallyra
