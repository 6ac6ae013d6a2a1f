/*
 * Builds the request for a one-day statement, works out the last instant a statement reads, and
 * reduces a statement to the lines a file prints. The last step goes over the entries three times:
 * live ids, then cancelling pairs, then running balances.
 */
#include "reports/domain/client_statement.h"

#include <QSet>

namespace tallyra {

StatementRequest statementOfDay(const QDate& day, qint64 clientId, QString clientName)
{
    StatementRequest request;
    request.asOf = AsOfDate::ofDay(day);
    request.clientId = clientId;
    request.clientName = std::move(clientName);
    return request;
}

std::optional<QDateTime> statementCutOff(const StatementRequest& request)
{
    std::optional<QDateTime> cutOff;
    if (request.asOf.value().isValid())
        cutOff = request.asOf.value();
    if (request.lastDay) {
        // "Hasta" takes in its whole day, as the cut-off does.
        const QDateTime end = AsOfDate::ofDay(*request.lastDay).value();
        if (!cutOff || end < *cutOff)
            cutOff = end;
    }
    return cutOff;
}

QList<StatementFileLine> statementFileLines(const ClientStatement& statement)
{
    QSet<qint64> liveIds;
    for (const ClientStatementEntry& line : statement.entries) {
        if (line.entry.isLive())
            liveIds.insert(line.entry.id);
    }
    // Pairs whose two rows are both listed cancel out and are left out together.
    QSet<qint64> cancelled;
    // Each original is paired with one reversal. If entry 2 reverts 1 and entry 3 then reverts 2,
    // entries 1 and 2 drop out while 3 stays listed, because 2 is already taken.
    for (const ClientStatementEntry& line : statement.entries) {
        const LedgerEntry& e = line.entry;
        if (e.isLive() && e.type == EntryType::reversal && e.revertsEntryId && liveIds.contains(*e.revertsEntryId)
            && !cancelled.contains(*e.revertsEntryId)) {
            cancelled.insert(*e.revertsEntryId);
            cancelled.insert(e.id);
        }
    }
    QList<StatementFileLine> lines;
    Money balance = statement.openingBalance;
    for (const ClientStatementEntry& line : statement.entries) {
        if (!line.entry.isLive() || cancelled.contains(line.entry.id))
            continue;
        balance = balance + line.entry.amount;
        // The balance is recomputed over the lines kept: opening 100, a charge of 50 and a
        // cancelled pair of -30 and +30 give one line with 150. Each result points into
        // `statement.entries`, so the statement must outlive the list and stay unmodified.
        lines.append(StatementFileLine{&line, balance});
    }
    return lines;
}

} // namespace tallyra
