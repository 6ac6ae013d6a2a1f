#pragma once

#include "client/domain/assignment.h"
#include "client/domain/client_repository.h"
#include "client/domain/clients_list_filter.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QSet>

#include <memory>
#include <optional>

namespace tallyra {

namespace db {
class Executor;
}

// The filtered clients list of the clients screen.
class ClientsListService {
public:
    ClientsListService(std::shared_ptr<ClientReader> clients, db::Executor& executor);

    // The clients that pass the filter, in name order. An empty filter reads no assignments.
    QCoro::Task<QList<Client>> listFiltered(ClientsListFilter filter);
    // The first screen of the unfiltered list and the count of all, read before the whole list so
    // that a large register shows its first screen at once. More than the tallest screen shows.
    static constexpr int kHeadClients = 100;
    QCoro::Task<ClientsHead> listHead();
    // Starts listHead's read now, while the window is still being built; the next listHead takes
    // it over unless a change was committed meanwhile (or it failed: then it reads again).
    void readHeadAhead();
    // Every assignment, for a screen that filters loaded clients by service itself.
    QCoro::Task<QList<ServiceAssignment>> listAllAssignments();

private:
    std::shared_ptr<ClientReader> m_clients;
    db::Executor* m_executor;
    std::optional<QCoro::Task<ClientsHead>> m_headAhead;
    quint64 m_headAheadSerial = 0;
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
