#pragma once

#include "flows/domain/audience.h"
#include "flows/domain/trigger_schedule.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace tallyra {

// The plain fields of a flow, used to build one: Flow(FlowFields{.nombre = …, .trigger = …}).
struct FlowFields {
    qint64 id = 0; // 0 until stored
    QString nombre{};
    bool enabled = true; // only enabled flows are caught up
    TriggerSchedule trigger = TriggerSchedule::monthlyLastDay();
    Audience audience{};
    QDateTime createdAt{}; // UTC
    QDateTime updatedAt{}; // UTC
    // Copies of the first WhatsApp action's parameters kept by the editor; execution reads the
    // action's own parameters.
    std::optional<QString> templateId{};
    std::optional<QString> variableMappingsJson{};
    std::optional<QString> legacyPayloadJson{};
};

// A monthly automation: a trigger day, an audience and (stored apart) its ordered actions.
// Immutable; equal when every field is equal.
class Flow {
public:
    // What copyWith replaces; an absent field is kept. A clear flag empties its copied field.
    struct Changes {
        std::optional<QString> nombre{};
        std::optional<TriggerSchedule> trigger{};
        std::optional<Audience> audience{};
        std::optional<QDateTime> updatedAt{};
        std::optional<QString> templateId{};
        std::optional<QString> variableMappingsJson{};
        std::optional<QString> legacyPayloadJson{};
        bool clearTemplateId = false;
        bool clearVariableMappingsJson = false;
        bool clearLegacyPayloadJson = false;
    };

    Flow() = default;
    explicit Flow(FlowFields fields) : m_fields(std::move(fields)) {}

    qint64 id() const { return m_fields.id; }
    const QString& nombre() const { return m_fields.nombre; }
    bool enabled() const { return m_fields.enabled; }
    const TriggerSchedule& trigger() const { return m_fields.trigger; }
    const Audience& audience() const { return m_fields.audience; }
    const QDateTime& createdAt() const { return m_fields.createdAt; }
    const QDateTime& updatedAt() const { return m_fields.updatedAt; }
    const std::optional<QString>& templateId() const { return m_fields.templateId; }
    const std::optional<QString>& variableMappingsJson() const { return m_fields.variableMappingsJson; }
    const std::optional<QString>& legacyPayloadJson() const { return m_fields.legacyPayloadJson; }

    const FlowFields& fields() const { return m_fields; }

    // id, enabled and createdAt always carry over.
    Flow copyWith(const Changes& changes) const;

    bool operator==(const Flow& other) const;

private:
    FlowFields m_fields;
};

} // namespace tallyra
