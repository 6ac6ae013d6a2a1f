#include "client/application/clients_list_service.h"

#include "client/domain/client_repository.h"

#include <QHash>

namespace tallyra {

QList<Client> filterClients(const QList<Client>& clients, const QList<ServiceAssignment>& assignments,
                            const ClientsListFilter& filter)
{
    QHash<qint64, QSet<qint64>> open;
    QHash<qint64, QSet<qint64>> ended;
    for (const ServiceAssignment& assignment : assignments) {
        // Whether it has an end date decides, not today's date: a future end counts as ended.
        QHash<qint64, QSet<qint64>>& target = assignment.endDate() ? ended : open;
        target[assignment.clientId()].insert(assignment.serviceId());
    }
    const QSet<qint64> none;
    QList<Client> kept;
    for (const Client& client : clients) {
        const auto openIt = open.constFind(client.id());
        const auto endedIt = ended.constFind(client.id());
        if (filter.matches(client, openIt == open.constEnd() ? none : *openIt,
                           endedIt == ended.constEnd() ? none : *endedIt))
            kept.append(client);
    }
    return kept;
}

ClientsListService::ClientsListService(std::shared_ptr<ClientRepository> clients, db::Executor& executor)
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

} // namespace tallyra
