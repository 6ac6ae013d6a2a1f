/*
 * Passes client and assignment writes to an inner store and records an audit event for them in the
 * same transaction. Each public method copies its arguments into a lambda run by
 * db::inTransaction, and the matching private body does the work in a fixed order: read before,
 * write, read after, build the request, record. Client events take their type from the consent
 * state or the parent link. Assignment events also carry a description built from two name
 * lookups, with the ids as a fallback when an assignment is ended.
 */
#include "audit/decorators/audited_client_repository.h"

#include "audit/decorators/entity_snapshots.h"
#include "audit/domain/audit_service_port.h"
#include "audit/domain/canonical_json.h"
#include "db/sqlite/executor.h"

namespace tallyra {

namespace {

// One event per write: a consent change outweighs every other field changed with it.
ChangeEventType clientUpdateEvent(WhatsAppConsentState before, WhatsAppConsentState after)
{
    // This test comes first, so a client who stays optedIn while the name changes gives updated,
    // not consentGranted.
    if (before == after)
        return ChangeEventType::updated;
    // Once the state has changed, only the new one matters: notAsked to optedIn and revoked to
    // optedIn both give consentGranted.
    switch (after) {
    case WhatsAppConsentState::optedIn:
        return ChangeEventType::consentGranted;
    case WhatsAppConsentState::revoked:
        return ChangeEventType::consentRevoked;
    case WhatsAppConsentState::notAsked:
        break;
    }
    // Reached when the state went back to notAsked, for example from revoked.
    return ChangeEventType::consentReset;
}

// Needs no lookup, so it can't fail for want of a name: client 7 and service 3 give "Asignación
// cliente#7 ↔ servicio#3". Each arg call fills the lowest placeholder still open, so the client id
// has to be given first.
QString idsDescriptor(const ServiceAssignment& assignment)
{
    return QStringLiteral("Asignación cliente#%1 ↔ servicio#%2").arg(assignment.clientId()).arg(assignment.serviceId());
}

} // namespace

// Both lookups have the same type, so swapping them compiles and sends each id to the wrong one.
// The service lookup comes first.
AuditedClientRepository::AuditedClientRepository(std::shared_ptr<ClientRepository> inner,
                                                 std::shared_ptr<AuditServicePort> audit,
                                                 AuditNameLookup serviceName, AuditNameLookup clientName)
    : m_inner(std::move(inner))
    , m_audit(std::move(audit))
    , m_serviceName(std::move(serviceName))
    , m_clientName(std::move(clientName))
{
}

QString AuditedClientRepository::formatDate(const QDateTime& date)
{
    return auditDateText(date);
}

// Writes: each one transaction (a savepoint inside the caller's).

QCoro::Task<qint64> AuditedClientRepository::createClient(db::Executor& executor, Client client)
{
    // The lambda holds copies because the body may run after this method has returned. It also
    // uses this, so the decorator must stay alive until the task finishes; the same holds for the
    // other writes below.
    return db::inTransaction(executor, [this, client](db::Executor& tx) {
        return createClientIn(tx, client);
    });
}

QCoro::Task<void> AuditedClientRepository::updateClient(db::Executor& executor, Client client)
{
    return db::inTransaction(executor, [this, client](db::Executor& tx) {
        return updateClientIn(tx, client);
    });
}

QCoro::Task<void> AuditedClientRepository::setParentId(db::Executor& executor, qint64 clientId,
                                                       std::optional<qint64> parentId)
{
    return db::inTransaction(executor, [this, clientId, parentId](db::Executor& tx) {
        return setParentIdIn(tx, clientId, parentId);
    });
}

QCoro::Task<qint64> AuditedClientRepository::createAssignment(db::Executor& executor, ServiceAssignment assignment)
{
    return db::inTransaction(executor, [this, assignment](db::Executor& tx) {
        return createAssignmentIn(tx, assignment);
    });
}

QCoro::Task<void> AuditedClientRepository::updateAssignment(db::Executor& executor, ServiceAssignment assignment)
{
    return db::inTransaction(executor, [this, assignment](db::Executor& tx) {
        return updateAssignmentIn(tx, assignment);
    });
}

QCoro::Task<void> AuditedClientRepository::endAssignment(db::Executor& executor, qint64 assignmentId,
                                                         QDateTime endDate)
{
    // An empty reason marks a plain end; the cascade variant shares the same body and passes its
    // motivo there.
    return db::inTransaction(executor, [this, assignmentId, endDate](db::Executor& tx) {
        return endAssignmentIn(tx, assignmentId, endDate, std::nullopt);
    });
}

QCoro::Task<void> AuditedClientRepository::endAssignmentInCascade(db::Executor& executor, QDateTime endDate,
                                                                  qint64 assignmentId, QString motivo)
{
    // This method takes the end date before the id, while endAssignmentIn takes the id first, so
    // the order changes in this call.
    return db::inTransaction(executor, [this, assignmentId, endDate, motivo](db::Executor& tx) {
        return endAssignmentIn(tx, assignmentId, endDate, motivo);
    });
}

// Bodies, run on the transaction's handle only.

QCoro::Task<qint64> AuditedClientRepository::createClientIn(db::Executor& tx, Client client)
{
    auto create = m_inner->createClient(tx, std::move(client));
    const qint64 id = co_await std::move(create);
    // The new id is known only now. Reading the row back makes the event show what was stored
    // rather than what was asked for.
    auto read = m_inner->getClient(tx, id);
    const Client created = co_await std::move(read);
    RecordEventRequest request = RecordEventRequest::change(ChangeEventEntityType::client, id, ChangeEventType::created,
                                                            std::nullopt, snapshotClient(created));
    co_await record(tx, std::move(request));
    co_return id;
}

QCoro::Task<void> AuditedClientRepository::updateClientIn(db::Executor& tx, Client client)
{
    // Must be read before the client is moved into the update; both reads and the event depend on
    // it.
    const qint64 id = client.id();
    auto readBefore = m_inner->getClient(tx, id);
    const Client before = co_await std::move(readBefore);
    auto update = m_inner->updateClient(tx, std::move(client));
    co_await std::move(update);
    auto readAfter = m_inner->getClient(tx, id);
    const Client after = co_await std::move(readAfter);
    const Payload beforeSnapshot = snapshotClient(before);
    const Payload afterSnapshot = snapshotClient(after);
    // This check also guards the consent events: a new consent state is recorded only if the two
    // snapshots differ.
    if (!hasDiff(beforeSnapshot, afterSnapshot))
        co_return;
    // Both consent states come from stored rows, not from the argument, so the event type reflects
    // what the write really did.
    RecordEventRequest request = RecordEventRequest::change(
        ChangeEventEntityType::client, id,
        clientUpdateEvent(before.whatsappConsentState(), after.whatsappConsentState()), beforeSnapshot, afterSnapshot);
    co_await record(tx, std::move(request));
}

QCoro::Task<void> AuditedClientRepository::setParentIdIn(db::Executor& tx, qint64 clientId,
                                                         std::optional<qint64> parentId)
{
    auto readBefore = m_inner->getClient(tx, clientId);
    const Client before = co_await std::move(readBefore);
    // Compares two optionals: two empty ones are equal, while empty and 5 differ. Returning here
    // skips the write itself, unlike the updates, which write first and then compare snapshots.
    if (before.parentId() == parentId)
        co_return;
    auto write = m_inner->setParentId(tx, clientId, parentId);
    co_await std::move(write);
    auto readAfter = m_inner->getClient(tx, clientId);
    const Client after = co_await std::move(readAfter);
    // Only the new parent picks the type: none to 8 and 5 to 8 are both groupLinked, and 8 to none
    // is groupUnlinked.
    RecordEventRequest request =
        RecordEventRequest::change(ChangeEventEntityType::client, clientId,
                                   parentId ? ChangeEventType::groupLinked : ChangeEventType::groupUnlinked,
                                   snapshotClient(before), snapshotClient(after));
    co_await record(tx, std::move(request));
}

QCoro::Task<qint64> AuditedClientRepository::createAssignmentIn(db::Executor& tx, ServiceAssignment assignment)
{
    auto create = m_inner->createAssignment(tx, std::move(assignment));
    const qint64 id = co_await std::move(create);
    auto read = m_inner->getAssignment(tx, id);
    const ServiceAssignment created = co_await std::move(read);
    auto describe = assignmentDescriptor(tx, created);
    const std::optional<QString> descriptor = co_await std::move(describe);
    RecordEventRequest request =
        RecordEventRequest::change(ChangeEventEntityType::serviceAssignment, id, ChangeEventType::created, std::nullopt,
                                   snapshotAssignment(created));
    // Stays empty when either name is missing. The ids sentence is not built here, only in
    // endAssignmentIn.
    request.overrideHumanDescription = descriptor;
    co_await record(tx, std::move(request));
    co_return id;
}

QCoro::Task<void> AuditedClientRepository::updateAssignmentIn(db::Executor& tx, ServiceAssignment assignment)
{
    const qint64 id = assignment.id();
    auto readBefore = m_inner->getAssignment(tx, id);
    const ServiceAssignment before = co_await std::move(readBefore);
    auto update = m_inner->updateAssignment(tx, std::move(assignment));
    co_await std::move(update);
    auto readAfter = m_inner->getAssignment(tx, id);
    const ServiceAssignment after = co_await std::move(readAfter);
    const Payload beforeSnapshot = snapshotAssignment(before);
    const Payload afterSnapshot = snapshotAssignment(after);
    if (!hasDiff(beforeSnapshot, afterSnapshot))
        co_return;
    // Placed after the check so that an unchanged assignment costs no lookups. It describes the
    // row after the write, so a changed client or service appears under its new name.
    auto describe = assignmentDescriptor(tx, after);
    const std::optional<QString> descriptor = co_await std::move(describe);
    RecordEventRequest request = RecordEventRequest::change(ChangeEventEntityType::serviceAssignment, id,
                                                            ChangeEventType::updated, beforeSnapshot, afterSnapshot);
    request.overrideHumanDescription = descriptor;
    co_await record(tx, std::move(request));
}

// Shared by the plain and the cascade end. There is no hasDiff check, so an end that leaves the
// snapshot as it was is still recorded.
QCoro::Task<void> AuditedClientRepository::endAssignmentIn(db::Executor& tx, qint64 assignmentId, QDateTime endDate,
                                                           std::optional<QString> cascadeMotivo)
{
    auto readBefore = m_inner->getAssignment(tx, assignmentId);
    const ServiceAssignment before = co_await std::move(readBefore);
    // A cascade close is the same write; only its record differs.
    auto end = m_inner->endAssignment(tx, assignmentId, endDate);
    co_await std::move(end);
    auto readAfter = m_inner->getAssignment(tx, assignmentId);
    const ServiceAssignment after = co_await std::move(readAfter);
    auto describe = assignmentDescriptor(tx, before);
    const std::optional<QString> descriptor = co_await std::move(describe);
    // A suffix is added below, so some text must exist even without names; the ids take their
    // place.
    QString description = descriptor.value_or(idsDescriptor(before));
    // Tests whether a reason was passed, not whether it has text: an empty motivo still gives a
    // cascade description and cascadedClose.
    if (cascadeMotivo) {
        description += QStringLiteral(" cerrada en cascada - ") + *cascadeMotivo;
    } else {
        description += QStringLiteral(" finalizada el ");
        // The date comes from the row read back, not from the endDate argument. If the stored row
        // has no end date, "?" takes its place.
        description += after.endDate() ? formatDate(*after.endDate()) : QStringLiteral("?");
    }
    RecordEventRequest request =
        RecordEventRequest::change(ChangeEventEntityType::serviceAssignment, assignmentId,
                                   cascadeMotivo ? ChangeEventType::cascadedClose : ChangeEventType::updated,
                                   snapshotAssignment(before), snapshotAssignment(after));
    request.overrideHumanDescription = description;
    co_await record(tx, std::move(request));
}

// lookUpName turns failures into nothing, so a name that can't be found shortens the description
// but doesn't undo the write. Both lookups run on tx, one after the other, and one name alone is
// not used.
QCoro::Task<std::optional<QString>> AuditedClientRepository::assignmentDescriptor(db::Executor& tx,
                                                                                  ServiceAssignment assignment)
{
    auto serviceLookup = lookUpName(m_serviceName, tx, assignment.serviceId());
    const std::optional<QString> serviceName = co_await std::move(serviceLookup);
    auto clientLookup = lookUpName(m_clientName, tx, assignment.clientId());
    const std::optional<QString> clientName = co_await std::move(clientLookup);
    if (!serviceName || !clientName)
        co_return std::nullopt;
    co_return *clientName + QStringLiteral(" ↔ ") + *serviceName;
}

// Recording on tx is what ties the event to the write. A failure here is passed on, so the change
// is not kept without its event.
QCoro::Task<void> AuditedClientRepository::record(db::Executor& tx, RecordEventRequest request)
{
    auto task = m_audit->recordEventOn(tx, std::move(request));
    co_await std::move(task);
}

} // namespace tallyra
