#pragma once

#include "client/domain/assignment_mode.h"
#include "shared/domain/money.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace tallyra {

// The plain fields of an assignment, used to build one.
struct ServiceAssignmentFields {
    qint64 id = 0; // 0 until stored
    qint64 clientId = 0;
    qint64 serviceId = 0;
    QDateTime startDate{}; // 00:00 UTC of the first day
    std::optional<QDateTime> endDate{}; // exclusive; none = open
    std::optional<Money> overrideAmount{}; // above zero when present
    QString overrideReason{}; // "" when none
    QString notes{}; // "" when none
    AssignmentMode mode = AssignmentMode::recurring;
};

// One catalogue service assigned to one client; an immutable value.
class ServiceAssignment {
public:
    ServiceAssignment() = default;
    explicit ServiceAssignment(ServiceAssignmentFields fields) : m_fields(std::move(fields)) {}

    qint64 id() const { return m_fields.id; }
    qint64 clientId() const { return m_fields.clientId; }
    qint64 serviceId() const { return m_fields.serviceId; }
    const QDateTime& startDate() const { return m_fields.startDate; }
    const std::optional<QDateTime>& endDate() const { return m_fields.endDate; }
    const std::optional<Money>& overrideAmount() const { return m_fields.overrideAmount; }
    const QString& overrideReason() const { return m_fields.overrideReason; }
    const QString& notes() const { return m_fields.notes; }
    AssignmentMode mode() const { return m_fields.mode; }

    const ServiceAssignmentFields& fields() const { return m_fields; }

    // From the start date up to the day before the end date.
    bool isActiveOn(const QDateTime& day) const;

    bool operator==(const ServiceAssignment& other) const;

private:
    ServiceAssignmentFields m_fields;
};

size_t qHash(const ServiceAssignment& assignment, size_t seed = 0) noexcept;

} // namespace tallyra
