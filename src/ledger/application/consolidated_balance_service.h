#pragma once

#include "ledger/domain/recipient_mode.h"
#include "shared/domain/money.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QMap>

#include <memory>

namespace tallyra::db {
class Executor;
}

namespace tallyra {

class ClientReader;
class LedgerRepository;

// What a client owes, alone or, for a principal in mode principalsAndUngrouped, together with
// its linked accounts. Only live entries count.
class ConsolidatedBalanceService {
public:
    ConsolidatedBalanceService(std::shared_ptr<LedgerRepository> ledger, std::shared_ptr<ClientReader> clients,
                               db::Executor& database);

    QCoro::Task<Money> balanceFor(qint64 clientId, RecipientMode mode);
    // The same read on the executor given: inside a transaction body (an automation run), pass
    // its handle, since a read sent to the database itself would wait for the transaction to end.
    QCoro::Task<Money> balanceFor(db::Executor& executor, qint64 clientId, RecipientMode mode);
    // The balance of each listed client, its own live entries and those of the accounts `linked`
    // names for it, from one grouped sum over the ledger (a run over every client reads no
    // entries). A client whose rows cannot be summed fails the read, as reading them would.
    QCoro::Task<QHash<qint64, Money>> balancesOf(db::Executor& executor, QList<qint64> clientIds,
                                                 QMap<qint64, QList<qint64>> linked);

private:
    std::shared_ptr<LedgerRepository> m_ledger;
    std::shared_ptr<ClientReader> m_clients;
    db::Executor* m_database;
};

} // namespace tallyra
