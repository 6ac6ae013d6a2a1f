#include "telemetry/domain/report_identity.h"

#include "core/version.h"
#include "db/schema_version.h"

namespace tallyra {

QString reportProductSlug()
{
    return QStringLiteral("tallyra");
}

QString reportAppVersion()
{
    return productVersion();
}

int reportSchemaVersion()
{
    return db::kSchemaVersion;
}

} // namespace tallyra
