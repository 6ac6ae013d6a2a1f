/*
 * Describes the studio settings table through one column list, where each entry gives the type,
 * member, column name, initial value and column options. The row, the companion and the table's
 * constructor all expand that list, so they keep the same columns in the same order. A switch such
 * as show_cuit states its default twice, as true for the C++ member and as 1 for the database;
 * change both together.
 */
#pragma once

#include "db/table/table.h"
#include "db/table/table_columns.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace tallyra {

// The studio's own data, in the single row with id 1.
#define TALLYRA_STUDIO_SETTINGS_COLUMNS(X) \
    X(qint64, id, "id", = 0, .singleRowId() .custom(QStringLiteral("NOT NULL CHECK (id = 1)"))) \
    X(QString, name, "name", , .defaultsTo(QStringLiteral("''"))) \
    X(std::optional<QString>, cuit, "cuit", , ) \
    X(std::optional<QString>, address, "address", , ) \
    X(std::optional<QString>, phone, "phone", , ) \
    X(std::optional<QString>, email, "email", , ) \
    X(std::optional<QString>, logoPath, "logo_path", , ) \
    X(std::optional<QString>, backupDir, "backup_dir", , ) \
    X(QDateTime, updatedAt, "updated_at", , .defaultsToNow()) \
    /* Unix milliseconds */ \
    X(std::optional<qint64>, emailSyncedAt, "email_synced_at", , ) \
    X(std::optional<QString>, condicionIva, "condicion_iva", , ) \
    X(std::optional<QString>, sitioWeb, "sitio_web", , ) \
    X(std::optional<QString>, leyendaPie, "leyenda_pie", , ) \
    X(bool, showCuit, "show_cuit", = true, .defaultsTo(QStringLiteral("1"))) \
    X(bool, showAddress, "show_address", = true, .defaultsTo(QStringLiteral("1"))) \
    X(bool, showPhone, "show_phone", = true, .defaultsTo(QStringLiteral("1"))) \
    X(bool, showEmail, "show_email", = true, .defaultsTo(QStringLiteral("1"))) \
    X(bool, showLogo, "show_logo", = true, .defaultsTo(QStringLiteral("1"))) \
    X(bool, showLegend, "show_legend", = true, .defaultsTo(QStringLiteral("1"))) \
    X(bool, showWebsite, "show_website", = true, .defaultsTo(QStringLiteral("1"))) \
    X(bool, showIva, "show_iva", = true, .defaultsTo(QStringLiteral("1")))

// The id member's initial value is 0, while the column's check accepts only 1, so a row made in
// memory does not yet hold a storable id.
struct StudioSettingsRow {
    TALLYRA_STUDIO_SETTINGS_COLUMNS(TALLYRA_ROW_FIELD)
    bool operator==(const StudioSettingsRow&) const = default;
};

// Its only writer fills every slot, so there is no insert form.
struct StudioSettingsCompanion {
    TALLYRA_STUDIO_SETTINGS_COLUMNS(TALLYRA_VALUE_SLOT)
};

class StudioSettingsTable final : public db::Table<StudioSettingsRow, StudioSettingsCompanion> {
public:
    StudioSettingsTable();
};

// The table is built on the first call and shared by all later ones.
const StudioSettingsTable& studioSettingsTable();

} // namespace tallyra
