#include "client/domain/errors.h"

namespace tallyra {

QString ClientNotFoundException::toString() const
{
    return QStringLiteral("ClientNotFoundException(id=%1)").arg(m_id);
}

QString AssignmentNotFoundException::toString() const
{
    return QStringLiteral("AssignmentNotFoundException(id=%1)").arg(m_id);
}

QString CuitAlreadyExistsException::toString() const
{
    return QStringLiteral("CuitAlreadyExistsException(cuit=") + (m_cuit ? m_cuit->toString() : QStringLiteral("null"))
        + QStringLiteral(")");
}

QString InvalidBusinessNameException::toString() const
{
    return QStringLiteral("InvalidBusinessNameException(business name is required)");
}

QString InvalidOverrideAmountException::toString() const
{
    return QStringLiteral("InvalidOverrideAmountException(override must be positive)");
}

QString ConsentValidationException::toString() const
{
    return QStringLiteral("ConsentValidationException(") + message() + QStringLiteral(")");
}

QString ClientServiceTipoMismatchException::toString() const
{
    return QStringLiteral("ClientServiceTipoMismatchException(client=%1 tipo=%2 / service=%3 tipo=%4)")
        .arg(m_clientId)
        .arg(m_clientTipo)
        .arg(m_serviceId)
        .arg(m_serviceTipo);
}

ClientGroupSelfLinkException::ClientGroupSelfLinkException()
    : ClientGroupException(QStringLiteral("No se puede vincular una cuenta consigo misma."))
{
}

ClientGroupParentIsAlreadyChildException::ClientGroupParentIsAlreadyChildException()
    : ClientGroupException(QStringLiteral("La cuenta elegida como principal ya es una cuenta secundaria. Una cuenta "
                                          "secundaria no puede tener cuentas vinculadas."))
{
}

ClientGroupChildHasChildrenException::ClientGroupChildHasChildrenException()
    : ClientGroupException(QStringLiteral("Esta cuenta ya es una cuenta principal con secundarias vinculadas. "
                                          "Desvinculá las secundarias antes de marcarla como secundaria de otra."))
{
}

} // namespace tallyra
