#pragma once

#include "db/table/table.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace tallyra {

// The typed columns of the preferences row (id 1). The switches that upgrade steps appended
// later (per-tab reverted/deleted entries, tax-agency production, collapsed rail) are not
// part of it: they are read and written by plain statements on row 1.
struct AppPreferencesRow {
    qint64 id = 0;
    QString uiSize = QStringLiteral("medium");
    std::optional<qint64> lastAutoBackupAt; // Unix milliseconds
    qint64 autoBackupRetention = 14;
    QString themeMode = QStringLiteral("system");
    qint64 vaultAutoLockSeconds = 600;
    bool documentsModuleSeenV1 = false;
    bool showRevertedDeleted = false;
    bool enableClientGroups = false;
    bool enableSubcategorias = true;
    QString palette = QStringLiteral("warm");
    QDateTime updatedAt;
    bool operator==(const AppPreferencesRow&) const = default;
};

struct AppPreferencesCompanion {
    db::Value<qint64> id;
    db::Value<QString> uiSize;
    db::Value<std::optional<qint64>> lastAutoBackupAt;
    db::Value<qint64> autoBackupRetention;
    db::Value<QString> themeMode;
    db::Value<qint64> vaultAutoLockSeconds;
    db::Value<bool> documentsModuleSeenV1;
    db::Value<bool> showRevertedDeleted;
    db::Value<bool> enableClientGroups;
    db::Value<bool> enableSubcategorias;
    db::Value<QString> palette;
    db::Value<QDateTime> updatedAt;

    // Every column has a default or is the row id: nothing is required.
    static AppPreferencesCompanion insert();
};

class AppPreferencesTable final : public db::Table<AppPreferencesRow, AppPreferencesCompanion> {
public:
    AppPreferencesTable();
};

const AppPreferencesTable& appPreferencesTable();

} // namespace tallyra
