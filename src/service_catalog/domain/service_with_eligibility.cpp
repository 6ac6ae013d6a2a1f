/*
 * Pairs a service with its eligible categoría ids, sorted once on construction.
 */
#include "service_catalog/domain/service_with_eligibility.h"

#include <QStringList>

#include <algorithm>

namespace tallyra {

ServiceWithEligibility::ServiceWithEligibility(Service service, QList<qint64> eligibility)
    : m_service(std::move(service)), m_eligibility(std::move(eligibility))
{
    // Sorting makes equality ignore the order given: [3, 1] equals [1, 3]. Duplicates are kept, so
    // [1, 1] differs from [1].
    std::sort(m_eligibility.begin(), m_eligibility.end());
}

QString ServiceWithEligibility::toString() const
{
    QStringList ids;
    for (qint64 id : m_eligibility)
        ids.append(QString::number(id));
    return QStringLiteral("ServiceWithEligibility(") + m_service.code() + QStringLiteral(", eligibility=[")
        + ids.join(QStringLiteral(", ")) + QStringLiteral("])");
}

} // namespace tallyra
