#pragma once

#include "flows/domain/audience.h"

#include <QCoro/QCoroTask>
#include <QDateTime>

#include <memory>

namespace tallyra {

namespace db {
class Executor;
}

class ClientReader;
class ConsolidatedBalanceService;

// What the members of a resolved audience carry of each client.
enum class AudienceDetail {
    clients, // the whole client row
    idsOnly, // the ids alone (ResolvedAudience::memberIds, no members), for work that needs no more
};

// Turns an audience into its clients on a run's day, each with the balance it was judged by.
class AudienceResolver {
public:
    virtual ~AudienceResolver() = default;

    // `date`: the run's day (UTC); who is in the audience does not depend on it today. Every read
    // goes to `executor` (a run passes its transaction handle). Store errors are not caught.
    virtual QCoro::Task<ResolvedAudience> resolve(db::Executor& executor, Audience audience, QDateTime date,
                                                  AudienceDetail detail = AudienceDetail::clients) = 0;
};

// The resolver over the client register and the ledger: every client (and, for a filter on a
// service, every assignment) is loaded once and filtered in memory by the clients list's own
// filter; an empty filter keeps everyone, so for ids alone only the keys are read. The balances
// come from one grouped sum over the ledger, read only when a condition judges them.
class ClientAudienceResolver final : public AudienceResolver {
public:
    ClientAudienceResolver(std::shared_ptr<ClientReader> clients, std::shared_ptr<ConsolidatedBalanceService> balances);

    QCoro::Task<ResolvedAudience> resolve(db::Executor& executor, Audience audience, QDateTime date,
                                          AudienceDetail detail = AudienceDetail::clients) override;

private:
    std::shared_ptr<ClientReader> m_clients;
    std::shared_ptr<ConsolidatedBalanceService> m_balances;
};

} // namespace tallyra
