/*
 * Translates report categories to the texts stored in JSON and back. The four enum values survive
 * a round trip.
 */
#include "telemetry/domain/app_error_category.h"

namespace tallyra {

QString appErrorCategoryWireCode(AppErrorCategory category)
{
    switch (category) {
    case AppErrorCategory::database:
        return QStringLiteral("database");
    case AppErrorCategory::network:
        return QStringLiteral("network");
    case AppErrorCategory::runtime:
        return QStringLiteral("runtime");
    case AppErrorCategory::userReport:
        return QStringLiteral("user_report");
    }
    // Reached only by a value outside the enum, such as a cast integer.
    return QStringLiteral("database");
}

AppErrorCategory appErrorCategoryFromWireCode(const std::optional<QString>& code)
{
    if (!code)
        return AppErrorCategory::database;
    if (*code == QLatin1String("network"))
        return AppErrorCategory::network;
    if (*code == QLatin1String("runtime"))
        return AppErrorCategory::runtime;
    if (*code == QLatin1String("user_report"))
        return AppErrorCategory::userReport;
    // "database" has no test of its own and ends here too; matching is case-sensitive, so
    // "Network" also reads as database.
    return AppErrorCategory::database;
}

} // namespace tallyra
