#pragma once

#include "audit/domain/audit_time.h"
#include "audit/domain/change_event_entity_type.h"
#include "audit/domain/change_event_type.h"
#include "audit/domain/payload.h"

#include <QString>

#include <optional>

namespace tallyra {

// One record of the append-only audit trail. Immutable; validated on construction.
class ChangeEvent {
public:
    // Every field by name: ChangeEvent({.ts = ..., .actor = ..., ...}).
    struct Fields {
        qint64 id = 0; // 0 until stored
        AuditTime ts{};
        QString actor{};
        ChangeEventEntityType entityType = ChangeEventEntityType::client;
        qint64 entityId = 0; // 0 = a system-level event
        ChangeEventType eventType = ChangeEventType::created;
        std::optional<Payload> before{};
        std::optional<Payload> after{};
        QString humanDescription{};
        std::optional<qint64> sourceFlowRunId{};
    };

    // Throws ChangeEventValidationException on the first violation: a blank actor, a blank
    // description, a negative entity id (checked in that order).
    explicit ChangeEvent(Fields fields);

    qint64 id() const { return m_fields.id; }
    AuditTime ts() const { return m_fields.ts; }
    const QString& actor() const { return m_fields.actor; }
    ChangeEventEntityType entityType() const { return m_fields.entityType; }
    qint64 entityId() const { return m_fields.entityId; }
    ChangeEventType eventType() const { return m_fields.eventType; }
    const std::optional<Payload>& before() const { return m_fields.before; }
    const std::optional<Payload>& after() const { return m_fields.after; }
    const QString& humanDescription() const { return m_fields.humanDescription; }
    std::optional<qint64> sourceFlowRunId() const { return m_fields.sourceFlowRunId; }
    const Fields& fields() const { return m_fields; }

    bool operator==(const ChangeEvent& other) const;

    // For logs: "ChangeEvent(id=7, entity=client#3, eventType=created, ts=2025-03-01 10:00:00.000Z)".
    QString toString() const;

private:
    Fields m_fields;
};

} // namespace tallyra
