/*
 * Builds the catalogue's exceptions and their log texts. Those tied to a row or a code keep that
 * value for the handler, while the others carry a fixed text. The store throws them in place of
 * raw database errors or zero-row results.
 */
#include "service_catalog/domain/service_catalog_exceptions.h"

namespace tallyra {

// Raised when a read finds no row, and also when an update or delete of a service changes none.
ServiceNotFoundException::ServiceNotFoundException(qint64 id) : m_id(id) {}

QString ServiceNotFoundException::toString() const
{
    return QStringLiteral("ServiceNotFoundException(id=%1)").arg(m_id);
}

ServiceCodeAlreadyExistsException::ServiceCodeAlreadyExistsException(QString code) : m_code(std::move(code)) {}

QString ServiceCodeAlreadyExistsException::toString() const
{
    // Joined by concatenation, so a "%1" inside the code is not taken for a placeholder.
    return QStringLiteral("ServiceCodeAlreadyExistsException(code=") + m_code + QLatin1Char(')');
}

// Carries the service id alone: a handler cannot tell from it which kind of reference blocked the
// delete.
ServiceHasReferencesException::ServiceHasReferencesException(qint64 id) : m_id(id) {}

QString ServiceHasReferencesException::toString() const
{
    return QStringLiteral("ServiceHasReferencesException(id=%1)").arg(m_id);
}

InvalidServiceNameException::InvalidServiceNameException() = default;

QString InvalidServiceNameException::toString() const
{
    return QStringLiteral("InvalidServiceNameException(service name is required)");
}

InvalidServiceCodeException::InvalidServiceCodeException(QString code) : m_code(std::move(code)) {}

QString InvalidServiceCodeException::toString() const
{
    // The quotes make an empty code or one with trailing blanks visible in a log.
    return QStringLiteral("InvalidServiceCodeException(must be lowercase a-z 0-9 -, got \"") + m_code
        + QStringLiteral("\")");
}

FeeEntryNotFoundException::FeeEntryNotFoundException(qint64 id) : m_id(id) {}

QString FeeEntryNotFoundException::toString() const
{
    return QStringLiteral("FeeEntryNotFoundException(id=%1)").arg(m_id);
}

FeeEntryAlreadyExistsException::FeeEntryAlreadyExistsException() = default;

QString FeeEntryAlreadyExistsException::toString() const
{
    return QStringLiteral("FeeEntryAlreadyExistsException(service+category+date collide)");
}

InvalidAmountException::InvalidAmountException() = default;

QString InvalidAmountException::toString() const
{
    return QStringLiteral("InvalidAmountException(amount must be positive)");
}

ServiceNotEligibleForCategoriaException::ServiceNotEligibleForCategoriaException(qint64 serviceId,
                                                                                 qint64 categoriaId)
    : m_serviceId(serviceId), m_categoriaId(categoriaId)
{
}

QString ServiceNotEligibleForCategoriaException::toString() const
{
    // Chaining arg() works here because a substituted number cannot contain a new "%2".
    return QStringLiteral("ServiceNotEligibleForCategoriaException(service=%1, categoria=%2)")
        .arg(m_serviceId)
        .arg(m_categoriaId);
}

} // namespace tallyra
