#pragma once

#include "audit/domain/change_event_entity_type.h"
#include "reports/domain/report_results.h"

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

namespace tallyra {

class AuditServicePort;

// The change history of a period ("Historial de cambios"): the 500 newest events.
class AuditTrailService {
public:
    explicit AuditTrailService(std::shared_ptr<AuditServicePort> audit) : m_audit(std::move(audit)) {}

    // Events from `from` up to and including `to` (none: every entity type).
    QCoro::Task<AuditTrailReport> generate(std::optional<ChangeEventEntityType> entityType, QDateTime from,
                                           QDateTime to);
    // Whole local calendar days, the first and the last included, bounded in UTC.
    QCoro::Task<AuditTrailReport> generateForDays(std::optional<ChangeEventEntityType> entityType, QDate firstDay,
                                                  QDate lastDay);

private:
    std::shared_ptr<AuditServicePort> m_audit;
};

} // namespace tallyra
