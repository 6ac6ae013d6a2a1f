#pragma once

#include "audit/domain/audit_service_port.h"
#include "audit/domain/change_event_repository.h"

#include <memory>

namespace tallyra {

class Clock;

// Fills in the time and the description, validates the event and hands it to the store.
class AuditService final : public AuditServicePort {
public:
    static constexpr int kListLimit = 500;

    // The plain forms run on `database`.
    AuditService(std::shared_ptr<ChangeEventRepository> repository, std::shared_ptr<const Clock> clock,
                 db::Executor& database);

    QCoro::Task<qint64> recordEvent(RecordEventRequest request) override;
    QCoro::Task<qint64> recordEventOn(db::Executor& executor, RecordEventRequest request) override;
    QCoro::Task<std::vector<ChangeEvent>> listAll(ChangeEventFilter filter) override;
    QCoro::Task<std::vector<ChangeEvent>> listForEntity(ChangeEventEntityType entityType, qint64 entityId) override;

    // The event recordEvent would store (id 0). Throws ChangeEventValidationException.
    ChangeEvent buildEvent(const RecordEventRequest& request) const;

private:
    std::shared_ptr<ChangeEventRepository> m_repository;
    std::shared_ptr<const Clock> m_clock;
    db::Executor* m_database;
};

} // namespace tallyra
