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
            QStringLiteral("AppPreferencesCompanion"),
            {
                column<&Row::id, &Values::id>(QStringLiteral("id"))
                    .singleRowId()
                    .custom(QStringLiteral("NOT NULL CHECK (id = 1)")),
                column<&Row::uiSize, &Values::uiSize>(QStringLiteral("ui_size"))
                    .custom(QStringLiteral("NOT NULL DEFAULT 'medium' CHECK (ui_size IN ('small','medium','large'))")),
                column<&Row::lastAutoBackupAt, &Values::lastAutoBackupAt>(QStringLiteral("last_auto_backup_at")),
                column<&Row::autoBackupRetention, &Values::autoBackupRetention>(
                    QStringLiteral("auto_backup_retention"))
                    .defaultsTo(QStringLiteral("14")),
                column<&Row::themeMode, &Values::themeMode>(QStringLiteral("theme_mode"))
                    .custom(QStringLiteral("NOT NULL DEFAULT 'system' CHECK (theme_mode IN ('system','light','dark'))")),
                column<&Row::vaultAutoLockSeconds, &Values::vaultAutoLockSeconds>(
                    QStringLiteral("vault_auto_lock_seconds"))
                    .defaultsTo(QStringLiteral("600")),
                column<&Row::documentsModuleSeenV1, &Values::documentsModuleSeenV1>(
                    QStringLiteral("documents_module_seen_v1"))
                    .defaultsTo(QStringLiteral("0")),
                column<&Row::showRevertedDeleted, &Values::showRevertedDeleted>(
                    QStringLiteral("show_reverted_deleted"))
                    .defaultsTo(QStringLiteral("0")),
                column<&Row::enableClientGroups, &Values::enableClientGroups>(QStringLiteral("enable_client_groups"))
                    .defaultsTo(QStringLiteral("0")),
                column<&Row::enableSubcategorias, &Values::enableSubcategorias>(
                    QStringLiteral("enable_subcategorias"))
                    .defaultsTo(QStringLiteral("1")),
                column<&Row::palette, &Values::palette>(QStringLiteral("palette"))
                    .custom(QStringLiteral("NOT NULL DEFAULT 'warm' CHECK (palette IN ('cool','warm'))")),
                column<&Row::updatedAt, &Values::updatedAt>(QStringLiteral("updated_at")).defaultsToNow(),
            })
{
    primaryKey = {QStringLiteral("id")};
}

const AppPreferencesTable& appPreferencesTable()
{
    static const AppPreferencesTable table;
    return table;
}

} // namespace tallyra
