#include "flows/application/audience_resolver.h"

#include "client/application/clients_list_service.h"
#include "client/domain/client_repository.h"
#include "db/sqlite/executor.h"
#include "ledger/application/consolidated_balance_service.h"

#include <QHash>

#include <algorithm>
#include <utility>

namespace tallyra {

namespace {

// The clients the filter keeps, with what their members are built from.
struct Matched {
    QList<Client> clients;
    ConsolidationMap consolidatedFor;
    QList<qint64> ids;
};

// Each principal's linked accounts among `rows`, in the rows' order (by name).
template <typename Row, typename Link>
QHash<qint64, QList<qint64>> linkedAccountsOf(const QList<Row>& rows, const Link& link)
{
    QHash<qint64, QList<qint64>> children;
    for (const Row& row : rows) {
        const auto [id, parent] = link(row);
        if (parent)
            children[*parent].push_back(id);
    }
    return children;
}

// The linked accounts folded into each kept principal that has any.
void foldLinkedAccounts(Matched& matched, const QHash<qint64, QList<qint64>>& children)
{
    for (const qint64 id : std::as_const(matched.ids)) {
        const auto found = children.constFind(id);
        if (found != children.cend())
            matched.consolidatedFor.insert(id, *found);
    }
}

// Every client of `keys` (in their order) by its id alone, linked accounts folded into their
// principal where the audience asks. No client is built: the ids are all the actions need.
Matched keepEveryKey(const QList<ClientLink>& keys, const Audience& audience)
{
    Matched matched;
    const bool folding = audience.recipientMode() == RecipientMode::principalsAndUngrouped;
    matched.ids.reserve(keys.size());
    for (const ClientLink& key : keys) {
        if (!folding || !key.parentId)
            matched.ids.push_back(key.id);
    }
    if (folding)
        foldLinkedAccounts(matched, linkedAccountsOf(keys, [](const ClientLink& key) {
                               return std::pair(key.id, key.parentId);
                           }));
    return matched;
}

} // namespace

ClientAudienceResolver::ClientAudienceResolver(std::shared_ptr<ClientReader> clients,
                                               std::shared_ptr<ConsolidatedBalanceService> balances)
    : m_clients(std::move(clients)), m_balances(std::move(balances))
{
}

QCoro::Task<ResolvedAudience> ClientAudienceResolver::resolve(db::Executor& executor, Audience audience,
                                                              QDateTime date, AudienceDetail detail)
{
    Q_UNUSED(date); // the month matters to the actions, not to who is in the audience
    Matched matched;
    const bool idsOnly = detail == AudienceDetail::idsOnly;
    if (idsOnly && audience.filter().isEmpty()) {
        auto keysRead = m_clients->listClientLinks(executor);
        const QList<ClientLink> keys = co_await std::move(keysRead);
        auto keeping = executor.run([keys, audience](db::SqliteConnection&) { return keepEveryKey(keys, audience); });
        matched = co_await keeping;
    } else {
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
            const ClientServiceIds services = ClientServiceIds::from(assignments);
            const bool folding = audience.recipientMode() == RecipientMode::principalsAndUngrouped;
            for (const Client& client : clients) {
                if (!(folding && client.parentId()) && services.passes(audience.filter(), client))
                    matched.clients.push_back(client);
            }
            matched.ids.reserve(matched.clients.size());
            for (const Client& client : matched.clients)
                matched.ids.push_back(client.id());
            // Linked accounts from the clients already read: no second read.
            if (folding)
                foldLinkedAccounts(matched, linkedAccountsOf(clients, [](const Client& client) {
                                       return std::pair(client.id(), client.parentId());
                                   }));
            return matched;
        });
        matched = co_await matching;
    }

    if (audience.balance() == BalanceCondition::todos) {
        // Thousands of members: built on the worker too, so the window keeps turning.
        auto building = executor.run([matched = std::move(matched), idsOnly](db::SqliteConnection&) mutable {
            ResolvedAudience resolved;
            resolved.consolidatedFor = std::move(matched.consolidatedFor);
            resolved.memberIds = std::move(matched.ids);
            if (idsOnly)
                return resolved;
            resolved.members.reserve(matched.clients.size());
            for (Client& client : matched.clients)
                resolved.members.push_back(AudienceMember{std::move(client), std::nullopt});
            return resolved;
        });
        ResolvedAudience resolved = co_await building;
        co_return resolved;
    }
    auto balancesRead = m_balances->balancesOf(executor, matched.ids, matched.consolidatedFor);
    const QHash<qint64, Money> balances = co_await std::move(balancesRead);

    auto building = executor.run([matched = std::move(matched), balances, audience, idsOnly](db::SqliteConnection&) {
        ResolvedAudience resolved;
        resolved.consolidatedFor = matched.consolidatedFor;
        for (const qint64 id : matched.ids) {
            if (keeps(audience.balance(), balances.value(id, Money(0))))
                resolved.memberIds.push_back(id);
        }
        if (idsOnly)
            return resolved;
        for (const Client& client : matched.clients) {
            const Money owed = balances.value(client.id(), Money(0));
            if (keeps(audience.balance(), owed))
                resolved.members.push_back(AudienceMember{client, owed});
        }
        return resolved;
    });
    ResolvedAudience resolved = co_await building;
    co_return resolved;
}

} // namespace tallyra
