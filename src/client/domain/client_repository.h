#pragma once

#include "client/domain/assignment.h"
#include "client/domain/client.h"

#include <QCoro/QCoroTask>
#include <QList>

#include <concepts>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace tallyra {

namespace db {
class Executor;
}

// The first clients of the register in name order, and how many there are in all.
struct ClientsHead {
    QList<Client> clients;
    qint64 total = 0;
};

// A client as a list of account groups shows it: its name and the principal it is linked to.
struct ClientLink {
    qint64 id = 0;
    QString businessName;
    std::optional<qint64> parentId;

    bool operator==(const ClientLink&) const = default;
};

// A client as a search over the whole register lists it: its name and its CUIT.
struct ClientIdentity {
    qint64 id = 0;
    QString businessName{};
    std::optional<Cuit> cuit{};
};

// Reads of the client register: clients, their one-level account links and their service
// assignments. Every operation takes the executor its statements go to: the database,
// or the handle of a transaction the caller already opened (inside a transaction body, pass the
// handle; awaiting the database itself there would deadlock).
class ClientReader {
public:
    virtual ~ClientReader();

    // Every client, by lower-cased business name.
    virtual QCoro::Task<QList<Client>> listClients(db::Executor& executor) = 0;
    // The first `limit` clients of listClients' order, and the count of all, in one read: what a
    // list shows before the whole register has been read.
    virtual QCoro::Task<ClientsHead> listClientsHead(db::Executor& executor, int limit) = 0;
    // Every client's id, name and parent in listClients' order, without mapping whole clients:
    // what a report over every account shows, or a run whose actions need only the ids.
    virtual QCoro::Task<QList<ClientLink>> listClientLinks(db::Executor& executor) = 0;
    // Every client's id, name and CUIT in listClients' order, without mapping whole clients.
    virtual QCoro::Task<QList<ClientIdentity>> listClientIdentities(db::Executor& executor) = 0;
    // ClientNotFoundException when there is no such row.
    virtual QCoro::Task<Client> getClient(db::Executor& executor, qint64 clientId) = 0;
    // The rows among the ids, in the database's order; no query for an empty list.
    virtual QCoro::Task<QList<Client>> listClientsByIds(db::Executor& executor, QList<qint64> clientIds) = 0;
    virtual QCoro::Task<std::optional<Client>> findByCuit(db::Executor& executor, Cuit cuit,
                                                          std::optional<qint64> excludeId = std::nullopt) = 0;
    virtual QCoro::Task<QList<Client>> findChildrenOf(db::Executor& executor, qint64 clientId) = 0;
    // Every requested id is a key, in input order (an empty list when it has no children).
    virtual QCoro::Task<std::vector<std::pair<qint64, QList<Client>>>> findAllChildrenIn(db::Executor& executor,
                                                                                         QList<qint64> parentIds) = 0;
    virtual QCoro::Task<std::optional<Client>> findParentOf(db::Executor& executor, qint64 clientId) = 0;
    virtual QCoro::Task<bool> hasChildren(db::Executor& executor, qint64 clientId) = 0;
    virtual QCoro::Task<qint64> countLinkedChildren(db::Executor& executor) = 0;
    // By start date, then service id.
    virtual QCoro::Task<QList<ServiceAssignment>> listAssignmentsByClient(db::Executor& executor, qint64 clientId) = 0;
    // By client id, then service id.
    virtual QCoro::Task<QList<ServiceAssignment>> listAllAssignments(db::Executor& executor) = 0;
    virtual QCoro::Task<QList<ServiceAssignment>> listAssignmentsByIds(db::Executor& executor,
                                                                       QList<qint64> assignmentIds) = 0;
    // AssignmentNotFoundException when there is no such row.
    virtual QCoro::Task<ServiceAssignment> getAssignment(db::Executor& executor, qint64 assignmentId) = 0;
};

// Writes of the client register, on the executor given (each one a savepoint of it where it
// takes more than one statement).
class ClientWriter {
public:
    virtual ~ClientWriter();

    // Validates and inserts; the client's own id is ignored. Returns the new id.
    virtual QCoro::Task<qint64> createClient(db::Executor& executor, Client client) = 0;
    // Validates and overwrites the client's own fields (never parent_id or created_at).
    virtual QCoro::Task<void> updateClient(db::Executor& executor, Client client) = 0;
    // Writes only parent_id (none unlinks).
    virtual QCoro::Task<void> setParentId(db::Executor& executor, qint64 clientId, std::optional<qint64> parentId) = 0;
    // Validates and inserts. Returns the new id.
    virtual QCoro::Task<qint64> createAssignment(db::Executor& executor, ServiceAssignment assignment) = 0;
    // Writes start and end date and the override; client, service, notes and mode never change.
    virtual QCoro::Task<void> updateAssignment(db::Executor& executor, ServiceAssignment assignment) = 0;
    // Writes only end_date, as the UTC calendar day of `endDate`.
    virtual QCoro::Task<void> endAssignment(db::Executor& executor, qint64 assignmentId, QDateTime endDate) = 0;
    // The same write as endAssignment; the reason is for the audit record only.
    virtual QCoro::Task<void> endAssignmentInCascade(db::Executor& executor, QDateTime endDate, qint64 assignmentId,
                                                     QString motivo) = 0;
};

// The whole store: what a decorator of the writes wraps.
class ClientRepository : public ClientReader, public ClientWriter {};

// The register as a service sees it: reads from the store, writes through the writer (the
// audited one in the application).
struct ClientStores {
    ClientStores(std::shared_ptr<ClientReader> readFrom, std::shared_ptr<ClientWriter> writeTo)
        : reads(std::move(readFrom)), writes(std::move(writeTo))
    {
    }
    // One store that both reads and writes.
    template <typename Store>
        requires std::derived_from<Store, ClientReader> && std::derived_from<Store, ClientWriter>
    ClientStores(const std::shared_ptr<Store>& store) : reads(store), writes(store)
    {
    }

    std::shared_ptr<ClientReader> reads;
    std::shared_ptr<ClientWriter> writes;
};

} // namespace tallyra
