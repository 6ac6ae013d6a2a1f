/*
 * Works out what clients owe, by two routes. balanceFor reads the entries themselves, of one
 * client or of a client with its children, and adds them with balance(). balancesOf lists no
 * entries: it takes the repository's sums per client once and combines them in memory, so its cost
 * in reads does not grow with the number of clients.
 */
#include "ledger/application/consolidated_balance_service.h"

#include "client/domain/client_repository.h"
#include "ledger/domain/ledger_repository.h"
#include "ledger/domain/ledger_rules.h"
#include "core/error.h"

namespace tallyra {

ConsolidatedBalanceService::ConsolidatedBalanceService(std::shared_ptr<LedgerRepository> ledger,
                                                       std::shared_ptr<ClientReader> clients,
                                                       db::Executor& database)
    : m_ledger(std::move(ledger)), m_clients(std::move(clients)), m_database(&database)
{
}

QCoro::Task<Money> ConsolidatedBalanceService::balanceFor(qint64 clientId, RecipientMode mode)
{
    return balanceFor(*m_database, clientId, mode);
}

QCoro::Task<Money> ConsolidatedBalanceService::balanceFor(db::Executor& executor, qint64 clientId, RecipientMode mode)
{
    // A client with no children falls through to the plain read below, so this mode gives it the
    // same figure as the others.
    if (mode == RecipientMode::principalsAndUngrouped) {
        const QList<Client> children = co_await m_clients->findChildrenOf(executor, clientId);
        if (!children.isEmpty()) {
            QList<qint64> ids;
            ids.reserve(children.size() + 1);
            ids.push_back(clientId);
            for (const Client& child : children)
                ids.push_back(child.id());
            const EntriesByClient groups = co_await m_ledger->listByClientIds(executor, ids);
            Money sum(0);
            for (const auto& group : groups)
                sum = sum + balance(group.second);
            co_return sum;
        }
    }
    const QList<LedgerEntry> own = co_await m_ledger->listByClient(executor, clientId);
    co_return balance(own);
}

QCoro::Task<QHash<qint64, Money>> ConsolidatedBalanceService::balancesOf(db::Executor& executor,
                                                                         QList<qint64> clientIds,
                                                                         QMap<qint64, QList<qint64>> linked)
{
    auto read = m_ledger->getBalancesByClient(executor);
    const BalancesByClient sums = co_await std::move(read);
    // Three outcomes: an unreadable client throws, a client absent from the sums owes zero, any
    // other gets its sum. The throw leaves balancesOf without a partial result.
    const auto own = [&sums](qint64 clientId) {
        if (sums.unreadable.count(clientId) > 0)
            throw StateError(QStringLiteral("client #%1: live entries that cannot be summed (an amount outside the "
                                            "accepted range or not whole cents)")
                                 .arg(clientId));
        const auto found = sums.balances.find(clientId);
        return found == sums.balances.end() ? Money(0) : found->second;
    };
    QHash<qint64, Money> balances;
    balances.reserve(clientIds.size());
    for (const qint64 clientId : clientIds) {
        Money sum = own(clientId);
        // A client with no key in linked gets an empty list here and keeps its own sum. With 1000
        // of its own and linked accounts at 250 and -50, the result is 1200.
        for (const qint64 account : linked.value(clientId))
            sum = sum + own(account);
        balances.insert(clientId, sum);
    }
    co_return balances;
}

} // namespace tallyra
