#include "flows/application/audience_resolver.h"

#include "client/domain/client_repository.h"
#include "ledger/application/consolidated_balance_service.h"
#include "ledger/domain/ledger_repository.h"
#include "ledger/domain/ledger_rules.h"

#include <QHash>
#include <QSet>

#include <algorithm>

namespace tallyra {

namespace {

constexpr qsizetype kClientsPerRead = 500;

struct ClientServices {
    QSet<qint64> open;
    QSet<qint64> ended;
    QList<ServiceAssignment> recurringThisMonth;
};

// Active on the month's first day: started on or before it, and not ended by it (the end date is
// exclusive).
bool countsForMonth(const ServiceAssignment& assignment, const QDateTime& monthStart)
{
    return assignment.mode() == AssignmentMode::recurring && assignment.startDate() <= monthStart
        && (!assignment.endDate() || *assignment.endDate() > monthStart);
}

} // namespace

ClientAudienceResolver::ClientAudienceResolver(std::shared_ptr<ClientReader> clients,
                                               std::shared_ptr<LedgerRepository> ledger,
                                               std::shared_ptr<ConsolidatedBalanceService> balances)
    : m_clients(std::move(clients)), m_ledger(std::move(ledger)), m_balances(std::move(balances))
{
}

QCoro::Task<ResolvedAudience> ClientAudienceResolver::resolve(db::Executor& executor, Audience audience,
                                                              QDateTime date)
{
    const QDate day = date.date();
    const QDateTime monthStart(QDate(day.year(), day.month(), 1), QTime(0, 0), Qt::UTC);

    auto clientsRead = m_clients->listClients(executor);
    const QList<Client> clients = co_await std::move(clientsRead);
    auto assignmentsRead = m_clients->listAllAssignments(executor);
    const QList<ServiceAssignment> assignments = co_await std::move(assignmentsRead);

    QHash<qint64, ClientServices> services;
    for (const ServiceAssignment& assignment : assignments) {
        ClientServices& own = services[assignment.clientId()];
        (assignment.endDate() ? own.ended : own.open).insert(assignment.serviceId());
        if (countsForMonth(assignment, monthStart))
            own.recurringThisMonth.push_back(assignment);
    }

    const ClientServices none;
    const auto servicesOf = [&](const Client& client) -> const ClientServices& {
        const auto found = services.constFind(client.id());
        return found == services.cend() ? none : *found;
    };
    const bool folding = audience.recipientMode() == RecipientMode::principalsAndUngrouped;
    QList<Client> matching;
    for (const Client& client : clients) {
        if (folding && client.parentId())
            continue;
        const ClientServices& own = servicesOf(client);
        if (audience.filter().matches(client, own.open, own.ended))
            matching.push_back(client);
    }

    ResolvedAudience resolved;
    QHash<qint64, Money> balances;
    if (folding) {
        for (const Client& client : matching) {
            auto childrenRead = m_clients->findChildrenOf(executor, client.id());
            const QList<Client> children = co_await std::move(childrenRead);
            if (!children.isEmpty()) {
                QList<qint64> ids;
                ids.reserve(children.size());
                for (const Client& child : children)
                    ids.push_back(child.id());
                resolved.consolidatedFor.insert(client.id(), ids);
            }
            auto balanceRead = m_balances->balanceFor(executor, client.id(), audience.recipientMode());
            balances.insert(client.id(), co_await std::move(balanceRead));
        }
    } else {
        // A read per chunk of matching clients: the same live entries as one read per client,
        // in far fewer trips to the worker (and within SQLite's limit of bound values).
        for (qsizetype from = 0; from < matching.size(); from += kClientsPerRead) {
            QList<qint64> ids;
            for (qsizetype i = from; i < std::min(matching.size(), from + kClientsPerRead); ++i)
                ids.push_back(matching[i].id());
            auto entriesRead = m_ledger->listByClientIds(executor, ids);
            const EntriesByClient entries = co_await std::move(entriesRead);
            for (const auto& [clientId, own] : entries)
                balances.insert(clientId, balance(own));
        }
    }

    for (const Client& client : matching) {
        const Money owed = balances.value(client.id(), Money(0));
        if (keeps(audience.balance(), owed))
            resolved.members.push_back(AudienceMember{client, owed, servicesOf(client).recurringThisMonth});
    }
    co_return resolved;
}

} // namespace tallyra
