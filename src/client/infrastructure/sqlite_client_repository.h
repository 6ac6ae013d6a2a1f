#pragma once

#include "client/domain/client_repository.h"

namespace tallyra {

struct AssignmentRow;
struct ClientRow;

// The SQLite store of the client register (tables clients and service_assignment). It keeps no
// state: every statement goes to the executor it is given. Each write that takes more than one
// statement (validation reads, the write, the duplicate-CUIT lookup) runs in one transaction of
// that executor, a savepoint when the caller already opened one. It records no audit events.
class SqliteClientRepository final : public ClientRepository {
public:
    SqliteClientRepository() = default;

    QCoro::Task<QList<Client>> listClients(db::Executor& executor) override;
    QCoro::Task<ClientsHead> listClientsHead(db::Executor& executor, int limit) override;
    QCoro::Task<QList<ClientLink>> listClientLinks(db::Executor& executor) override;
    QCoro::Task<QList<ClientIdentity>> listClientIdentities(db::Executor& executor) override;
    QCoro::Task<Client> getClient(db::Executor& executor, qint64 clientId) override;
    QCoro::Task<QList<Client>> listClientsByIds(db::Executor& executor, QList<qint64> clientIds) override;
    QCoro::Task<std::optional<Client>> findByCuit(db::Executor& executor, Cuit cuit,
                                                  std::optional<qint64> excludeId = std::nullopt) override;
    QCoro::Task<qint64> createClient(db::Executor& executor, Client client) override;
    QCoro::Task<void> updateClient(db::Executor& executor, Client client) override;

    QCoro::Task<void> setParentId(db::Executor& executor, qint64 clientId, std::optional<qint64> parentId) override;
    QCoro::Task<QList<Client>> findChildrenOf(db::Executor& executor, qint64 clientId) override;
    QCoro::Task<std::vector<std::pair<qint64, QList<Client>>>> findAllChildrenIn(db::Executor& executor,
                                                                                 QList<qint64> parentIds) override;
    QCoro::Task<std::optional<Client>> findParentOf(db::Executor& executor, qint64 clientId) override;
    QCoro::Task<bool> hasChildren(db::Executor& executor, qint64 clientId) override;
    QCoro::Task<qint64> countLinkedChildren(db::Executor& executor) override;

    QCoro::Task<QList<ServiceAssignment>> listAssignmentsByClient(db::Executor& executor, qint64 clientId) override;
    QCoro::Task<QList<ServiceAssignment>> listAllAssignments(db::Executor& executor) override;
    QCoro::Task<QList<ServiceAssignment>> listAssignmentsByIds(db::Executor& executor,
                                                               QList<qint64> assignmentIds) override;
    QCoro::Task<ServiceAssignment> getAssignment(db::Executor& executor, qint64 assignmentId) override;
    QCoro::Task<qint64> createAssignment(db::Executor& executor, ServiceAssignment assignment) override;
    QCoro::Task<void> updateAssignment(db::Executor& executor, ServiceAssignment assignment) override;
    QCoro::Task<void> endAssignment(db::Executor& executor, qint64 assignmentId, QDateTime endDate) override;
    QCoro::Task<void> endAssignmentInCascade(db::Executor& executor, QDateTime endDate, qint64 assignmentId,
                                             QString motivo) override;

    // Row mapping, shared with readers that select client or assignment rows themselves.
    static Client clientFromRow(const ClientRow& row);
    static Client clientFromRow(ClientRow&& row);
    static ServiceAssignment assignmentFromRow(const AssignmentRow& row);

private:
    QCoro::Task<qint64> createClientIn(db::Executor& tx, Client client);
    QCoro::Task<void> updateClientIn(db::Executor& tx, Client client);
    QCoro::Task<qint64> createAssignmentIn(db::Executor& tx, ServiceAssignment assignment);
};

} // namespace tallyra
