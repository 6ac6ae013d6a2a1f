#include "telemetry/domain/report_identity.h"

#include "db/schema_version.h"

namespace tallyra {

QString reportProductSlug()
{
    return QStringLiteral("tallyra");
}

QString reportAppVersion()
{
    return QStringLiteral("2.6.0+18");
}

int reportSchemaVersion()
{
    return db::kSchemaVersion;
}

} // namespace tallyra
