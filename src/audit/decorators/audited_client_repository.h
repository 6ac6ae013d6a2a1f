#pragma once

#include "audit/decorators/audit_name_lookup.h"
#include "client/domain/client_repository.h"

#include <memory>

namespace tallyra {

class AuditServicePort;
struct RecordEventRequest;

// The client register's writes with their audit trail (reads go to the store itself). Each write
// runs its before-read, the write, its after-read, the name lookups and the audit record in
// one transaction of the executor it is given (a savepoint when that is already a
// transaction), so a change and its event are stored together or not at all. A write that
// changes nothing in the snapshot records nothing. Events carry the actor "system".
class AuditedClientRepository final : public ClientWriter {
public:
    // `serviceName` and `clientName` describe assignments ("<client> ↔ <service>"); when either
    // finds nothing the description falls back to the ids.
    AuditedClientRepository(std::shared_ptr<ClientRepository> inner, std::shared_ptr<AuditServicePort> audit,
                            AuditNameLookup serviceName, AuditNameLookup clientName);

    // Records client/created.
    QCoro::Task<qint64> createClient(db::Executor& executor, Client client) override;
    // Records client/updated, or the consent event when the consent state changed.
    QCoro::Task<void> updateClient(db::Executor& executor, Client client) override;
    // Writes and records groupLinked/groupUnlinked only when the parent changes.
    QCoro::Task<void> setParentId(db::Executor& executor, qint64 clientId, std::optional<qint64> parentId) override;
    // Records serviceAssignment/created.
    QCoro::Task<qint64> createAssignment(db::Executor& executor, ServiceAssignment assignment) override;
    // Records serviceAssignment/updated when the snapshot changed.
    QCoro::Task<void> updateAssignment(db::Executor& executor, ServiceAssignment assignment) override;
    // Always records serviceAssignment/updated ("… finalizada el yyyy-MM-dd").
    QCoro::Task<void> endAssignment(db::Executor& executor, qint64 assignmentId, QDateTime endDate) override;
    // The plain end write; records serviceAssignment/cascadedClose with the reason in the description.
    QCoro::Task<void> endAssignmentInCascade(db::Executor& executor, QDateTime endDate, qint64 assignmentId,
                                             QString motivo) override;

    // "yyyy-MM-dd" of the date's UTC calendar day.
    static QString formatDate(const QDateTime& date);

private:
    QCoro::Task<qint64> createClientIn(db::Executor& tx, Client client);
    QCoro::Task<void> updateClientIn(db::Executor& tx, Client client);
    QCoro::Task<void> setParentIdIn(db::Executor& tx, qint64 clientId, std::optional<qint64> parentId);
    QCoro::Task<qint64> createAssignmentIn(db::Executor& tx, ServiceAssignment assignment);
    QCoro::Task<void> updateAssignmentIn(db::Executor& tx, ServiceAssignment assignment);
    QCoro::Task<void> endAssignmentIn(db::Executor& tx, qint64 assignmentId, QDateTime endDate,
                                      std::optional<QString> cascadeMotivo);

    // "<client name> ↔ <service name>", or nothing when either name cannot be found.
    QCoro::Task<std::optional<QString>> assignmentDescriptor(db::Executor& tx, ServiceAssignment assignment);
    QCoro::Task<void> record(db::Executor& tx, RecordEventRequest request);

    std::shared_ptr<ClientRepository> m_inner;
    std::shared_ptr<AuditServicePort> m_audit;
    AuditNameLookup m_serviceName;
    AuditNameLookup m_clientName;
};

} // namespace tallyra
