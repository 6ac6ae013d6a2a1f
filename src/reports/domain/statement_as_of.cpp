/*
 * Turns a window of ledger entries into a statement of account. statementWindow describes the read
 * a request needs, and the window that comes back goes to singleStatement or
 * consolidatedStatement. Both start from the opening balance, add the live amounts in list order
 * and close on the last running value, so the order of the entries decides the balance shown on
 * each line. Reverted marks come from one set, built by revertedAtCutOff for both kinds of
 * statement.
 */
#include "reports/domain/statement_as_of.h"

#include "ledger/domain/ledger_rules.h"

#include <algorithm>

namespace tallyra {

namespace {

// The statement's fields that come from the request alone.
ClientStatement statementFor(const StatementRequest& request, const LedgerWindow& window)
{
    ClientStatement header;
    header.clientId = request.clientId;
    header.clientName = request.clientName;
    header.asOf = request.asOf;
    header.from = request.from;
    // Without a start date nothing is left out ahead of the first line, so the sum starts at zero
    // whatever the window carries.
    header.openingBalance = request.from ? window.openingBalance : Money(0);
    return header;
}

} // namespace

LedgerWindowQuery statementWindow(const StatementRequest& request)
{
    LedgerWindowQuery query;
    query.clientIds = {request.clientId};
    if (request.consolidated) {
        // The principal is already in the list, and repeated ids are skipped: principal 3 with
        // children 7, 7 and 3 gives {3, 7}.
        for (const qint64 id : request.childrenIds) {
            if (!query.clientIds.contains(id))
                query.clientIds.append(id);
        }
    }
    query.from = request.from;
    query.to = statementCutOff(request);
    // consolidatedStatement drops entries that are not live and never reads the applications, so
    // neither is asked for on its behalf.
    query.withSoftDeleted = !request.consolidated;
    query.withApplications = !request.consolidated;
    return query;
}

QSet<qint64> revertedAtCutOff(const LedgerWindow& window)
{
    // Every listed entry is dated no later than the cut-off, so its live reverting ones count.
    QSet<qint64> reverted = entriesReverting(window.entries);
    reverted.unite(window.revertedBeforeStart);
    return reverted;
}

ClientStatement singleStatement(const StatementRequest& request, const LedgerWindow& window)
{
    ClientStatement statement = statementFor(request, window);
    const QSet<qint64> reverted = revertedAtCutOff(window);
    const LedgerIndex imputations(window.entries, window.applications);
    Money running = statement.openingBalance;
    statement.entries.reserve(window.entries.size());
    for (const LedgerEntry& entry : window.entries) {
        // A soft-deleted entry is still listed but repeats the balance before it: 1000 live, 500
        // deleted and -300 live show 1000, 1000 and 700.
        if (entry.isLive())
            running = running + entry.amount;
        ClientStatementEntry line;
        line.entry = entry;
        line.isReverted = reverted.contains(entry.id);
        line.runningBalance = running;
        if (entry.type == EntryType::feeAccrual) {
            // The remainder is floored at zero: a fee of 1000 with 400 applied leaves 600, with
            // 1200 applied it leaves 0 and not -200.
            const Money applied = imputations.appliedToFee(entry.id);
            line.appliedToFee = applied;
            line.outstanding = Money(qMax<qint64>(0, (entry.amount - applied).cents()));
        } else if (entry.type == EntryType::payment) {
            // Payments count as negative amounts, so the sign is turned before subtracting: -1000
            // with 400 applied leaves 600 unapplied.
            const Money applied = imputations.appliedFromPayment(entry.id);
            line.appliedFromPayment = applied;
            line.unapplied = Money(qMax<qint64>(0, (-entry.amount - applied).cents()));
        }
        statement.entries.append(std::move(line));
    }
    statement.closingBalance = running;
    return statement;
}

ClientStatement consolidatedStatement(const StatementRequest& request, const LedgerWindow& window)
{
    QList<LedgerEntry> entries;
    entries.reserve(window.entries.size());
    // Each entry is taken by value because its description may be rewritten, while the window is
    // const.
    for (LedgerEntry entry : window.entries) {
        if (!entry.isLive())
            continue;
        if (entry.clientId != request.clientId) {
            entry.description = QStringLiteral("[")
                + request.childrenNames.value(entry.clientId, QStringLiteral("Cuenta ") + QString::number(entry.clientId))
                + QStringLiteral("] ") + entry.description;
        }
        entries.append(std::move(entry));
    }
    // This must come before the running balance is summed. Accounts may have entries at the same
    // instant, and the id then settles which comes first.
    std::stable_sort(entries.begin(), entries.end(), [](const LedgerEntry& a, const LedgerEntry& b) {
        return a.occurredAt != b.occurredAt ? a.occurredAt < b.occurredAt : a.id < b.id;
    });
    ClientStatement statement = statementFor(request, window);
    const QSet<qint64> reverted = revertedAtCutOff(window);
    Money running = statement.openingBalance;
    statement.entries.reserve(entries.size());
    for (const LedgerEntry& entry : std::as_const(entries)) {
        running = running + entry.amount;
        ClientStatementEntry line;
        line.entry = entry;
        line.isReverted = reverted.contains(entry.id);
        line.runningBalance = running;
        statement.entries.append(std::move(line));
    }
    // With no live entries this is the opening balance unchanged.
    statement.closingBalance = running;
    return statement;
}

} // namespace tallyra
