#pragma once

#include "service_catalog/domain/service.h"

#include <QList>

namespace tallyra {

// A service with the ids of the categorías allowed to take it (sorted ascending).
class ServiceWithEligibility {
public:
    ServiceWithEligibility(Service service, QList<qint64> eligibility);

    const Service& service() const { return m_service; }
    const QList<qint64>& eligibility() const { return m_eligibility; }

    bool operator==(const ServiceWithEligibility&) const = default;

    // "ServiceWithEligibility(<code>, eligibility=[1, 3, 5])"
    QString toString() const;

private:
    Service m_service;
    QList<qint64> m_eligibility;
};

} // namespace tallyra
