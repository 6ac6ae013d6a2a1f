/*
 * Turns the days and the optional entity type into a filter, awaits the audit service's list and
 * returns the events together with the same two days they were asked for.
 */
#include "reports/application/audit_trail_service.h"

#include "audit/domain/audit_service_port.h"

namespace tallyra {

QCoro::Task<AuditTrailReport> AuditTrailService::generateForDays(std::optional<ChangeEventEntityType> entityType,
                                                                 QDate firstDay, QDate lastDay)
{
    const ChangeEventFilter filter = ChangeEventFilter::days(entityType, firstDay, lastDay);
    auto list = m_audit->listAll(filter);
    std::vector<ChangeEvent> events = co_await std::move(list);
    co_return AuditTrailReport{firstDay, lastDay, std::move(events)};
}

} // namespace tallyra
