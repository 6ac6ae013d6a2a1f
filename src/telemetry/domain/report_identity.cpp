#include "telemetry/domain/report_identity.h"

#include "db/database.h"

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
    return TallyraDatabase::kSchemaVersion;
}

} // namespace tallyra
