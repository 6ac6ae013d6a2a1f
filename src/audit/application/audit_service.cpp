/*
 * Turns audit requests into complete change events and appends them through the repository.
 * Recording passes through buildEvent() and then append(); recordEvent() is the same path on the
 * service's own database. The listings go straight to the repository.
 */
#include "audit/application/audit_service.h"

#include "audit/domain/event_description.h"
#include "platform/clock.h"

namespace tallyra {

AuditService::AuditService(std::shared_ptr<ChangeEventRepository> repository, std::shared_ptr<const Clock> clock,
                           db::Executor& database)
    : m_repository(std::move(repository)), m_clock(std::move(clock)), m_database(&database)
{
}

// A given timestamp wins over the clock and is converted to UTC: 09:00 at UTC-3 becomes 12:00. A
// given description is used as it is, even when blank.
ChangeEvent AuditService::buildEvent(const RecordEventRequest& request) const
{
    const QDateTime when = request.timestamp ? request.timestamp->toUTC() : m_clock->nowUtc();
    QString description = request.overrideHumanDescription
                              ? *request.overrideHumanDescription
                              : describeEvent(request.entityType, request.eventType, request.before, request.after);
    return ChangeEvent({
        .id = 0,
        .ts = auditTimeOf(when),
        .actor = request.actor,
        .entityType = request.entityType,
        .entityId = request.entityId,
        .eventType = request.eventType,
        .before = request.before,
        .after = request.after,
        .humanDescription = std::move(description),
        .sourceFlowRunId = request.sourceFlowRunId,
    });
}

QCoro::Task<qint64> AuditService::recordEvent(RecordEventRequest request)
{
    return recordEventOn(*m_database, std::move(request));
}

// Writes on the caller's executor, so the event can share the caller's transaction.
QCoro::Task<qint64> AuditService::recordEventOn(db::Executor& executor, RecordEventRequest request)
{
    // Building comes first, so an event that fails validation is never appended.
    ChangeEvent event = buildEvent(request);
    auto append = m_repository->append(executor, std::move(event));
    co_return co_await std::move(append);
}

QCoro::Task<std::vector<ChangeEvent>> AuditService::listAll(ChangeEventFilter filter)
{
    // Starts at offset 0 and stops at kListLimit, 500 events; watchPage() reaches further ones.
    return m_repository->listAll(*m_database, std::move(filter), kListLimit, 0);
}

QCoro::Task<std::vector<ChangeEvent>> AuditService::listForEntity(ChangeEventEntityType entityType, qint64 entityId)
{
    return m_repository->listForEntity(*m_database, entityType, entityId);
}

} // namespace tallyra
