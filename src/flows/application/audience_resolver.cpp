#include "flows/application/audience_resolver.h"

#include "client/domain/client_repository.h"
#include "db/sqlite/executor.h"
#include "ledger/application/consolidated_balance_service.h"

#include <QHash>
#include <QSet>

#include <algorithm>

namespace tallyra {

namespace {

// A client's services as the filter sees them: with an open assignment, with an ended one.
struct ClientServices {
    QSet<qint64> open;
    QSet<qint64> ended;
};

// The clients the filter keeps, with what their members are built from.
struct Matched {
    QList<Client> clients;
    ConsolidationMap consolidatedFor;
    QList<qint64> ids;
};

} // namespace

ClientAudienceResolver::ClientAudienceResolver(std::shared_ptr<ClientReader> clients,
                                               std::shared_ptr<ConsolidatedBalanceService> balances)
    : m_clients(std::move(clients)), m_balances(std::move(balances))
{
}

QCoro::Task<ResolvedAudience> ClientAudienceResolver::resolve(db::Executor& executor, Audience audience,
                                                              QDateTime date)
{
    Q_UNUSED(date); // the month matters to the actions, not to who is in the audience
    auto clientsRead = m_clients->listClients(executor);
    const QList<Client> clients = co_await std::move(clientsRead);
    // Only a filter on a service looks at the assignments.
    QList<ServiceAssignment> assignments;
    if (audience.filter().serviceIdHas()) {
        auto assignmentsRead = m_clients->listAllAssignments(executor);
        assignments = co_await std::move(assignmentsRead);
    }

    // Thousands of clients and assignments sorted out in memory: on the database worker, so the
    // window keeps turning (a run holds the worker anyway).
    auto matching = executor.run([clients, assignments, audience](db::SqliteConnection&) {
        Matched matched;
        QHash<qint64, ClientServices> services;
        for (const ServiceAssignment& assignment : assignments) {
            ClientServices& own = services[assignment.clientId()];
            (assignment.endDate() ? own.ended : own.open).insert(assignment.serviceId());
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
            resolved.members.push_back(AudienceMember{client, owed});
        }
        return resolved;
    });
    ResolvedAudience resolved = co_await building;
    co_return resolved;
}

} // namespace tallyra
