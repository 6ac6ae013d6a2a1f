#include "reports/application/audit_trail_service.h"

#include "audit/domain/audit_service_port.h"
#include "shared/domain/local_day_range.h"

namespace tallyra {

QCoro::Task<AuditTrailReport> AuditTrailService::generate(std::optional<ChangeEventEntityType> entityType,
                                                          QDateTime from, QDateTime to)
{
    const ChangeEventFilter filter = ChangeEventFilter::between(entityType, from, to);
    auto list = m_audit->listAll(filter);
    std::vector<ChangeEvent> events = co_await std::move(list);
    co_return AuditTrailReport{from, to, std::move(events)};
}

QCoro::Task<AuditTrailReport> AuditTrailService::generateForDays(std::optional<ChangeEventEntityType> entityType,
                                                                 QDate firstDay, QDate lastDay)
{
    auto report = generate(entityType, localDayStartUtc(firstDay), localDayEndUtc(lastDay));
    co_return co_await std::move(report);
}

} // namespace tallyra
