/*
 * Holds the table of agency services to delegate, and finds display names by a linear search
 * through it.
 */
#include "arca/domain/delegable_services.h"

namespace tallyra {

const QList<DelegableService>& delegableServices()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const QList<DelegableService> services{
        {QStringLiteral("ws_sr_constancia_inscripcion"), QStringLiteral("Constancia de Inscripción"),
         QStringLiteral("Permite consultar la situación fiscal del cliente en el padrón de ARCA.")},
    };
    return services;
}

QString delegableServiceName(const QString& serviceId)
{
    for (const DelegableService& service : delegableServices())
        if (service.id == serviceId)
            return service.displayName;
    return serviceId;
}

} // namespace tallyra
