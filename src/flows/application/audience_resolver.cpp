#include "flows/application/audience_resolver.h"

#include "client/domain/client_repository.h"
#include "ledger/application/consolidated_balance_service.h"

#include <QHash>
#include <QSet>

#include <algorithm>

namespace tallyra {

namespace {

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
                                               std::shared_ptr<ConsolidatedBalanceService> balances)
    : m_clients(std::move(clients)), m_balances(std::move(balances))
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
    if (folding) {
        // Linked accounts from the clients already read, in their order (by name).
        QHash<qint64, QList<qint64>> children;
        for (const Client& client : clients) {
            if (client.parentId())
                children[*client.parentId()].push_back(client.id());
        }
        for (const Client& client : matching) {
            const auto found = children.constFind(client.id());
            if (found != children.cend())
                resolved.consolidatedFor.insert(client.id(), *found);
        }
    }
    QList<qint64> matchingIds;
    matchingIds.reserve(matching.size());
    for (const Client& client : matching)
        matchingIds.push_back(client.id());
    auto balancesRead = m_balances->balancesOf(executor, matchingIds, resolved.consolidatedFor);
    const QHash<qint64, Money> balances = co_await std::move(balancesRead);

    for (const Client& client : matching) {
        const Money owed = balances.value(client.id(), Money(0));
        if (keeps(audience.balance(), owed))
            resolved.members.push_back(AudienceMember{client, owed, servicesOf(client).recurringThisMonth});
    }
    co_return resolved;
}

} // namespace tallyra
