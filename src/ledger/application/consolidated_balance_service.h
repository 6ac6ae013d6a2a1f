#pragma once

#include "ledger/domain/recipient_mode.h"
#include "shared/domain/money.h"

#include <QCoro/QCoroTask>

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

private:
    std::shared_ptr<LedgerRepository> m_ledger;
    std::shared_ptr<ClientReader> m_clients;
    db::Executor* m_database;
};

} // namespace tallyra
