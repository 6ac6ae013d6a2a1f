/*
 * Gives error reports the application's fixed slug and its own version.
 */
#include "telemetry/domain/report_identity.h"

#include "core/version.h"

namespace tallyra {

QString reportProductSlug()
{
    return QStringLiteral("tallyra");
}

QString reportAppVersion()
{
    return productVersion();
}

} // namespace tallyra
