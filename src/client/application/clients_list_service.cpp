/*
 * Produces the clients screen's list in two ways: a short head of the register, and the full list
 * narrowed by a filter. Filtering first groups the assignments into sets of service ids per
 * client, then puts each client to the filter with its own sets. The head can be started early and
 * waits in m_headAhead beside the database's change serial, which listHead compares before it uses
 * that result.
 */
#include "client/application/clients_list_service.h"

#include "client/domain/client_repository.h"
#include "db/sqlite/executor.h"

#include <QHash>

namespace tallyra {

ClientServiceIds ClientServiceIds::from(const QList<ServiceAssignment>& assignments)
{
    ClientServiceIds ids;
    for (const ServiceAssignment& assignment : assignments) {
        // Whether it has an end date decides, not today's date: a future end counts as ended.
        QHash<qint64, QSet<qint64>>& target = assignment.endDate() ? ids.ended : ids.open;
        // The set absorbs repeats. A client whose service 4 has one ended and one open assignment
        // has 4 in both maps.
        target[assignment.clientId()].insert(assignment.serviceId());
    }
    return ids;
}

bool ClientServiceIds::passes(const ClientsListFilter& filter, const Client& client) const
{
    // A client absent from a map is still put to the filter, with this empty set in place of its
    // own.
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

QCoro::Task<ClientsHead> ClientsListService::listHead()
{
    // Emptied before the first await, so an early read serves one call at most; a second call made
    // meanwhile starts its own.
    std::optional<QCoro::Task<ClientsHead>> ahead = std::exchange(m_headAhead, std::nullopt);
    if (ahead && m_executor->database().changeSerial() == m_headAheadSerial) {
        std::optional<ClientsHead> head;
        // The retry stands after the handler because co_await is not allowed inside a catch block.
        try {
            head.emplace(co_await std::move(*ahead));
        } catch (...) {
            // Read again below: the database may have opened since (a retried start).
        }
        if (head)
            co_return std::move(*head);
    }
    QCoro::Task<ClientsHead> read = m_clients->listClientsHead(*m_executor, kHeadClients);
    co_return co_await std::move(read);
}

void ClientsListService::readHeadAhead()
{
    // Taken before the read starts, so a change landing during it also counts: serial 7 here and 8
    // in listHead means reading again.
    m_headAheadSerial = m_executor->database().changeSerial();
    m_headAhead.emplace(m_clients->listClientsHead(*m_executor, kHeadClients));
}

QCoro::Task<QList<ServiceAssignment>> ClientsListService::listAllAssignments()
{
    QList<ServiceAssignment> assignments = co_await m_clients->listAllAssignments(*m_executor);
    co_return assignments;
}

} // namespace tallyra
