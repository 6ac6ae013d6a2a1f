#include "reports/application/client_statement_service.h"

#include "core/error.h"
#include "ledger/application/ledger_service.h"
#include "ledger/domain/ledger_repository.h"
#include "ledger/domain/ledger_rules.h"

#include <QSet>

#include <algorithm>

namespace tallyra {

namespace {

bool inRange(const QDateTime& at, const StatementRequest& request)
{
    return !(request.from && at < *request.from) && !(request.to && at > *request.to);
}

// The statement's fields that come from the request alone.
ClientStatement statementFor(const StatementRequest& request)
{
    ClientStatement header;
    header.clientId = request.clientId;
    header.clientName = request.clientName;
    header.asOf = request.asOf;
    header.from = request.from;
    return header;
}

} // namespace

QCoro::Task<LedgerView> LedgerServiceAdapter::getClientLedger(qint64 clientId)
{
    auto view = m_service->getClientLedger(clientId);
    co_return co_await std::move(view);
}

ClientStatementService::ClientStatementService(std::shared_ptr<LedgerViewProvider> views,
                                               std::shared_ptr<LedgerRepository> ledger, db::Executor& database)
    : m_views(std::move(views)), m_ledger(std::move(ledger)), m_database(&database)
{
}

QCoro::Task<ClientStatement> ClientStatementService::getStatement(StatementRequest request)
{
    if (!request.consolidated) {
        auto read = m_views->getClientLedger(request.clientId);
        const LedgerView view = co_await std::move(read);
        co_return singleStatement(view, request);
    }
    if (!m_ledger)
        throw StateError(QStringLiteral("The ledger store is required for consolidated mode and must be wired in "
                                        "the composition root"));
    QList<qint64> ids{request.clientId};
    ids.append(request.childrenIds);
    auto read = m_ledger->listByClientIds(*m_database, ids);
    const EntriesByClient byClient = co_await std::move(read);
    QList<LedgerEntry> taken;
    for (const qint64 id : ids) {
        const auto found = std::find_if(byClient.cbegin(), byClient.cend(), [id](const auto& g) { return g.first == id; });
        if (found == byClient.cend())
            continue;
        const QString prefix = id == request.clientId
            ? QString()
            : QString(QStringLiteral("[")
                      + request.childrenNames.value(id, QStringLiteral("Cuenta ") + QString::number(id))
                      + QStringLiteral("] "));
        for (LedgerEntry entry : found->second) {
            entry.description = prefix + entry.description;
            taken.append(std::move(entry));
        }
    }
    co_return consolidatedStatement(taken, request);
}

ClientStatement singleStatement(const LedgerView& view, const StatementRequest& request)
{
    ClientStatement statement = statementFor(request);
    Money opening(0);
    if (request.from) {
        for (const LedgerEntryView& row : view.entries) {
            if (row.entry.isLive() && row.entry.occurredAt < *request.from)
                opening = opening + row.entry.amount;
        }
    }
    statement.openingBalance = opening;
    Money running = opening;
    statement.entries.reserve(view.entries.size());
    for (const LedgerEntryView& row : view.entries) {
        if (!inRange(row.entry.occurredAt, request))
            continue;
        if (row.entry.isLive())
            running = running + row.entry.amount;
        statement.entries.append(ClientStatementEntry{row.entry, row.isReverted, running, row.appliedToFee,
                                                      row.outstanding, row.appliedFromPayment, row.unapplied});
    }
    statement.closingBalance = running;
    return statement;
}

ClientStatement consolidatedStatement(const QList<LedgerEntry>& principalAndChildrenEntries,
                                      const StatementRequest& request)
{
    QList<LedgerEntry> entries = principalAndChildrenEntries;
    std::stable_sort(entries.begin(), entries.end(), [](const LedgerEntry& a, const LedgerEntry& b) {
        return a.occurredAt != b.occurredAt ? a.occurredAt < b.occurredAt : a.id < b.id;
    });
    const QSet<qint64> reverted = entriesReverting(entries);
    ClientStatement statement = statementFor(request);
    Money running(0);
    if (request.from) {
        for (const LedgerEntry& entry : entries) {
            if (entry.occurredAt < *request.from)
                running = running + entry.amount;
        }
    }
    statement.openingBalance = running;
    for (const LedgerEntry& entry : entries) {
        if (!inRange(entry.occurredAt, request))
            continue;
        running = running + entry.amount;
        ClientStatementEntry line;
        line.entry = entry;
        line.isReverted = reverted.contains(entry.id);
        line.runningBalance = running;
        statement.entries.append(std::move(line));
    }
    statement.closingBalance = running;
    return statement;
}

} // namespace tallyra
