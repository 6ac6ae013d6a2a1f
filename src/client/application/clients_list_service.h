#pragma once

#include "client/domain/assignment.h"
#include "client/domain/clients_list_filter.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QSet>

#include <memory>

namespace tallyra {

namespace db {
class Executor;
}

class ClientReader;

// The filtered clients list of the clients screen.
class ClientsListService {
public:
    ClientsListService(std::shared_ptr<ClientReader> clients, db::Executor& executor);

    // The clients that pass the filter, in name order. An empty filter reads no assignments.
    QCoro::Task<QList<Client>> listFiltered(ClientsListFilter filter);
    // Every assignment, for a screen that filters loaded clients by service itself.
    QCoro::Task<QList<ServiceAssignment>> listAllAssignments();

private:
    std::shared_ptr<ClientReader> m_clients;
    db::Executor* m_executor;
};

// Each client's assigned service ids: without an end date (open) and with one (ended).
struct ClientServiceIds {
    QHash<qint64, QSet<qint64>> open;
    QHash<qint64, QSet<qint64>> ended;

    static ClientServiceIds from(const QList<ServiceAssignment>& assignments);
    // Whether the client passes the filter.
    bool passes(const ClientsListFilter& filter, const Client& client) const;
};

// Keeps the clients the filter accepts, given every assignment (one pass over them builds each
// client's open and ended service ids). Shared with the automation audiences.
QList<Client> filterClients(const QList<Client>& clients, const QList<ServiceAssignment>& assignments,
                            const ClientsListFilter& filter);

} // namespace tallyra
