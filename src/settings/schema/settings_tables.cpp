/*
 * Lists the three tables by address; they are function statics, so the pointers outlive the call.
 */
#include "settings/schema/settings_tables.h"

#include "settings/schema/api_logs_table.h"
#include "settings/schema/app_preferences_table.h"
#include "settings/schema/studio_settings_table.h"

namespace tallyra {

const db::TableList& settingsTables()
{
    static const db::TableList tables = {&studioSettingsTable(), &appPreferencesTable(), &apiLogsTable()};
    return tables;
}

} // namespace tallyra
