/*
 * Defines the preferences table from its column list and builds its one shared instance on first
 * use.
 */
#include "settings/schema/app_preferences_table.h"

namespace tallyra {

namespace {
using Row = AppPreferencesRow;
using Values = AppPreferencesCompanion;
} // namespace

AppPreferencesCompanion AppPreferencesCompanion::insert()
{
    return {};
}

AppPreferencesTable::AppPreferencesTable()
    : Table(QStringLiteral("app_preferences"), QStringLiteral("AppPreferencesRow"),
            QStringLiteral("AppPreferencesCompanion"), {TALLYRA_APP_PREFERENCES_COLUMNS(TALLYRA_TABLE_COLUMN)})
{
    // The id column's constraint text has NOT NULL and the check but no key, so it is named here.
    primaryKey = {QStringLiteral("id")};
}

const AppPreferencesTable& appPreferencesTable()
{
    static const AppPreferencesTable table;
    return table;
}

} // namespace tallyra
