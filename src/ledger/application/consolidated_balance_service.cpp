#include "ledger/application/consolidated_balance_service.h"

#include "client/domain/client_repository.h"
#include "ledger/domain/ledger_repository.h"
#include "ledger/domain/ledger_rules.h"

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

} // namespace tallyra
