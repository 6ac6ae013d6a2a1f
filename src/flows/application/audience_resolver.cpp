#include "flows/application/audience_resolver.h"

#include "client/domain/client_repository.h"
#include "db/sqlite/executor.h"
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

// The clients the filter keeps, with what their members are built from.
struct Matched {
    QHash<qint64, ClientServices> services;
    QList<Client> clients;
    ConsolidationMap consolidatedFor;
    QList<qint64> ids;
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

    // Thousands of clients and assignments sorted out in memory: on the database worker, so the
    // window keeps turning (a run holds the worker anyway).
    auto matching = executor.run([clients, assignments, audience, monthStart](db::SqliteConnection&) {
        Matched matched;
        QHash<qint64, ClientServices>& services = matched.services;
        for (const ServiceAssignment& assignment : assignments) {
            ClientServices& own = services[assignment.clientId()];
            (assignment.endDate() ? own.ended : own.open).insert(assignment.serviceId());
            if (countsForMonth(assignment, monthStart))
                own.recurringThisMonth.push_back(assignment);
        }
        const ClientServices none;
        const bool folding = audience.recipientMode() == RecipientMode::principalsAndUngrouped;
        for (const Client& client : clients) {
            if (folding && client.parentId())
                continue;
            const auto found = services.constFind(client.id());
            const ClientServices& own = found == services.cend() ? none : *found;
            if (audience.filter().matches(client, own.open, own.ended))
                matched.clients.push_back(client);
        }
        if (folding) {
            // Linked accounts from the clients already read, in their order (by name).
            QHash<qint64, QList<qint64>> children;
            for (const Client& client : clients) {
                if (client.parentId())
                    children[*client.parentId()].push_back(client.id());
            }
            for (const Client& client : matched.clients) {
                const auto found = children.constFind(client.id());
                if (found != children.cend())
                    matched.consolidatedFor.insert(client.id(), *found);
            }
        }
        matched.ids.reserve(matched.clients.size());
        for (const Client& client : matched.clients)
            matched.ids.push_back(client.id());
        return matched;
    });
    Matched matched = co_await matching;
    auto balancesRead = m_balances->balancesOf(executor, matched.ids, matched.consolidatedFor);
    const QHash<qint64, Money> balances = co_await std::move(balancesRead);

    auto building = executor.run([matched = std::move(matched), balances, audience](db::SqliteConnection&) {
        ResolvedAudience resolved;
        resolved.consolidatedFor = matched.consolidatedFor;
        for (const Client& client : matched.clients) {
            const Money owed = balances.value(client.id(), Money(0));
            if (!keeps(audience.balance(), owed))
                continue;
            const auto found = matched.services.constFind(client.id());
            resolved.members.push_back(AudienceMember{
                client, owed, found == matched.services.cend() ? QList<ServiceAssignment>() : found->recurringThisMonth});
        }
        return resolved;
    });
    ResolvedAudience resolved = co_await building;
    co_return resolved;
}

} // namespace tallyra
