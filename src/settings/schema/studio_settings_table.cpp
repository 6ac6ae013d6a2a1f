/*
 * Defines the studio settings table from the header's column list, with one instance built on
 * first use.
 */
#include "settings/schema/studio_settings_table.h"

namespace tallyra {

namespace {
using Row = StudioSettingsRow;
using Values = StudioSettingsCompanion;
} // namespace

StudioSettingsTable::StudioSettingsTable()
    : Table(QStringLiteral("studio_settings"), QStringLiteral("StudioSettingsRow"),
            QStringLiteral("StudioSettingsCompanion"), {TALLYRA_STUDIO_SETTINGS_COLUMNS(TALLYRA_TABLE_COLUMN)})
{
    // Names the key separately from the column's NOT NULL and check text.
    primaryKey = {QStringLiteral("id")};
}

const StudioSettingsTable& studioSettingsTable()
{
    static const StudioSettingsTable table;
    return table;
}

} // namespace tallyra
