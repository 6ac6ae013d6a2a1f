#pragma once

#include "audit/domain/change_event.h"
#include "audit/domain/change_event_filter.h"

#include <QCoro/QCoroTask>
#include <QDateTime>

#include <optional>
#include <vector>

namespace tallyra::db {
class Executor;
}

namespace tallyra {

// What a writer tells the audit trail. Build it in its own statement, then co_await
// recordEvent(request): a braced list inside a co_await expression trips GCC 12.
struct RecordEventRequest {
    ChangeEventEntityType entityType = ChangeEventEntityType::client;
    qint64 entityId = 0; // 0 for a system-level event
    ChangeEventType eventType = ChangeEventType::created;
    std::optional<Payload> before{};
    std::optional<Payload> after{};
    QString actor = QStringLiteral("system");
    // Used as given (a blank one is refused); without it the standard description is used.
    std::optional<QString> overrideHumanDescription{};
    std::optional<qint64> sourceFlowRunId{};
    // The clock's current time when absent.
    std::optional<QDateTime> timestamp{};

    // A change of one entity, with its snapshots before and after (none for a creation or a removal).
    static RecordEventRequest change(ChangeEventEntityType entityType, qint64 entityId, ChangeEventType eventType,
                                     std::optional<Payload> before, std::optional<Payload> after,
                                     std::optional<QString> description = std::nullopt)
    {
        RecordEventRequest request;
        request.entityType = entityType;
        request.entityId = entityId;
        request.eventType = eventType;
        request.before = std::move(before);
        request.after = std::move(after);
        request.overrideHumanDescription = std::move(description);
        return request;
    }
};

// The one way into the audit trail for every writer of the system.
class AuditServicePort {
public:
    virtual ~AuditServicePort() = default;

    // Records one event and gives its id. Any failure (validation, payload, insert) reaches the caller.
    virtual QCoro::Task<qint64> recordEvent(RecordEventRequest request) = 0;
    // The same inside a caller's transaction: a failure thrown here, left uncaught, rolls back
    // the caller's write together with the record.
    virtual QCoro::Task<qint64> recordEventOn(db::Executor& executor, RecordEventRequest request) = 0;

    // The 500 newest events of the filter (see ChangeEventFilter::between and ::days).
    virtual QCoro::Task<std::vector<ChangeEvent>> listAll(ChangeEventFilter filter) = 0;
    // Every event of one entity, newest first.
    virtual QCoro::Task<std::vector<ChangeEvent>> listForEntity(ChangeEventEntityType entityType,
                                                                qint64 entityId) = 0;
};

} // namespace tallyra
