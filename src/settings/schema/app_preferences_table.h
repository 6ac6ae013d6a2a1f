#pragma once

#include "db/table/table.h"
#include "db/table/table_columns.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace tallyra {

// The typed columns of the preferences row (id 1). The switches that upgrade steps appended
// later (per-tab reverted/deleted entries, tax-agency production, collapsed rail) are not
// part of it: they are read and written by plain statements on row 1.
#define TALLYRA_APP_PREFERENCES_COLUMNS(X) \
    X(qint64, id, "id", = 0, .singleRowId() .custom(QStringLiteral("NOT NULL CHECK (id = 1)"))) \
    X(QString, uiSize, "ui_size", = QStringLiteral("medium"), \
      .custom(QStringLiteral("NOT NULL DEFAULT 'medium' CHECK (ui_size IN ('small','medium','large'))"))) \
    /* Unix milliseconds */ \
    X(std::optional<qint64>, lastAutoBackupAt, "last_auto_backup_at", , ) \
    X(qint64, autoBackupRetention, "auto_backup_retention", = 14, .defaultsTo(QStringLiteral("14"))) \
    X(QString, themeMode, "theme_mode", = QStringLiteral("system"), \
      .custom(QStringLiteral("NOT NULL DEFAULT 'system' CHECK (theme_mode IN ('system','light','dark'))"))) \
    X(qint64, vaultAutoLockSeconds, "vault_auto_lock_seconds", = 600, .defaultsTo(QStringLiteral("600"))) \
    X(bool, documentsModuleSeenV1, "documents_module_seen_v1", = false, .defaultsTo(QStringLiteral("0"))) \
    X(bool, showRevertedDeleted, "show_reverted_deleted", = false, .defaultsTo(QStringLiteral("0"))) \
    X(bool, enableClientGroups, "enable_client_groups", = false, .defaultsTo(QStringLiteral("0"))) \
    X(bool, enableSubcategorias, "enable_subcategorias", = true, .defaultsTo(QStringLiteral("1"))) \
    X(QString, palette, "palette", = QStringLiteral("warm"), \
      .custom(QStringLiteral("NOT NULL DEFAULT 'warm' CHECK (palette IN ('cool','warm'))"))) \
    X(QDateTime, updatedAt, "updated_at", , .defaultsToNow())

struct AppPreferencesRow {
    TALLYRA_APP_PREFERENCES_COLUMNS(TALLYRA_ROW_FIELD)
    bool operator==(const AppPreferencesRow&) const = default;
};

struct AppPreferencesCompanion {
    TALLYRA_APP_PREFERENCES_COLUMNS(TALLYRA_VALUE_SLOT)
    // Every column has a default or is the row id: nothing is required.
    static AppPreferencesCompanion insert();
};

class AppPreferencesTable final : public db::Table<AppPreferencesRow, AppPreferencesCompanion> {
public:
    AppPreferencesTable();
};

const AppPreferencesTable& appPreferencesTable();

} // namespace tallyra
