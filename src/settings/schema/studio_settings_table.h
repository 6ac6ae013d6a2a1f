#pragma once

#include "db/table/table.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace tallyra {

// The studio's own data, in the single row with id 1.
struct StudioSettingsRow {
    qint64 id = 0;
    QString name;
    std::optional<QString> cuit;
    std::optional<QString> address;
    std::optional<QString> phone;
    std::optional<QString> email;
    std::optional<QString> logoPath;
    std::optional<QString> backupDir;
    QDateTime updatedAt;
    std::optional<qint64> emailSyncedAt; // Unix milliseconds
    std::optional<QString> condicionIva;
    std::optional<QString> sitioWeb;
    std::optional<QString> leyendaPie;
    bool showCuit = true;
    bool showAddress = true;
    bool showPhone = true;
    bool showEmail = true;
    bool showLogo = true;
    bool showLegend = true;
    bool showWebsite = true;
    bool showIva = true;
    bool operator==(const StudioSettingsRow&) const = default;
};

// Its only writer fills every slot, so there is no insert form.
struct StudioSettingsCompanion {
    db::Value<qint64> id;
    db::Value<QString> name;
    db::Value<std::optional<QString>> cuit;
    db::Value<std::optional<QString>> address;
    db::Value<std::optional<QString>> phone;
    db::Value<std::optional<QString>> email;
    db::Value<std::optional<QString>> logoPath;
    db::Value<std::optional<QString>> backupDir;
    db::Value<QDateTime> updatedAt;
    db::Value<std::optional<qint64>> emailSyncedAt;
    db::Value<std::optional<QString>> condicionIva;
    db::Value<std::optional<QString>> sitioWeb;
    db::Value<std::optional<QString>> leyendaPie;
    db::Value<bool> showCuit;
    db::Value<bool> showAddress;
    db::Value<bool> showPhone;
    db::Value<bool> showEmail;
    db::Value<bool> showLogo;
    db::Value<bool> showLegend;
    db::Value<bool> showWebsite;
    db::Value<bool> showIva;
};

class StudioSettingsTable final : public db::Table<StudioSettingsRow, StudioSettingsCompanion> {
public:
    StudioSettingsTable();
};

const StudioSettingsTable& studioSettingsTable();

} // namespace tallyra
