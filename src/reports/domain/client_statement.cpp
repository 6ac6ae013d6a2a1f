#include "reports/domain/client_statement.h"

#include <QSet>

namespace tallyra {

QList<StatementFileLine> statementFileLines(const ClientStatement& statement)
{
    QSet<qint64> liveIds;
    for (const ClientStatementEntry& line : statement.entries) {
        if (line.entry.isLive())
            liveIds.insert(line.entry.id);
    }
    // Pairs whose two rows are both listed cancel out and are left out together.
    QSet<qint64> cancelled;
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
        lines.append(StatementFileLine{&line, balance});
    }
    return lines;
}

} // namespace tallyra
