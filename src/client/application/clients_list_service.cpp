#include "client/application/clients_list_service.h"

#include "client/domain/client_repository.h"

#include <QHash>

namespace tallyra {

ClientServiceIds ClientServiceIds::from(const QList<ServiceAssignment>& assignments)
{
    ClientServiceIds ids;
    for (const ServiceAssignment& assignment : assignments) {
        // Whether it has an end date decides, not today's date: a future end counts as ended.
        QHash<qint64, QSet<qint64>>& target = assignment.endDate() ? ids.ended : ids.open;
        target[assignment.clientId()].insert(assignment.serviceId());
    }
    return ids;
}

bool ClientServiceIds::passes(const ClientsListFilter& filter, const Client& client) const
{
    static const QSet<qint64> none;
    const auto openIt = open.constFind(client.id());
    const auto endedIt = ended.constFind(client.id());
    return filter.matches(client, openIt == open.constEnd() ? none : *openIt,
                          endedIt == ended.constEnd() ? none : *endedIt);
}

QList<Client> filterClients(const QList<Client>& clients, const QList<ServiceAssignment>& assignments,
                            const ClientsListFilter& filter)
{
    const ClientServiceIds ids = ClientServiceIds::from(assignments);
    QList<Client> kept;
    for (const Client& client : clients) {
        if (ids.passes(filter, client))
            kept.append(client);
    }
    return kept;
}

ClientsListService::ClientsListService(std::shared_ptr<ClientReader> clients, db::Executor& executor)
    : m_clients(std::move(clients)), m_executor(&executor)
{
}

QCoro::Task<QList<Client>> ClientsListService::listFiltered(ClientsListFilter filter)
{
    QList<Client> clients = co_await m_clients->listClients(*m_executor);
    if (filter.isEmpty())
        co_return clients;
    const QList<ServiceAssignment> assignments = co_await m_clients->listAllAssignments(*m_executor);
    co_return filterClients(clients, assignments, filter);
}

QCoro::Task<QList<ServiceAssignment>> ClientsListService::listAllAssignments()
{
    QList<ServiceAssignment> assignments = co_await m_clients->listAllAssignments(*m_executor);
    co_return assignments;
}

} // namespace tallyra
