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

    // Events of the studio's whole calendar days from `firstDay` to `lastDay`, both included
    // (none: every entity type). The days are the machine's local days, so an event at 22:30 in
    // Argentina (already the next day in UTC) belongs to its own day.
    QCoro::Task<AuditTrailReport> generateForDays(std::optional<ChangeEventEntityType> entityType, QDate firstDay,
                                                  QDate lastDay);

private:
    std::shared_ptr<AuditServicePort> m_audit;
};

} // namespace tallyra
