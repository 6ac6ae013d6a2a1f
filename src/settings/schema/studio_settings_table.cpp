#include "settings/schema/studio_settings_table.h"

namespace tallyra {

namespace {
using Row = StudioSettingsRow;
using Values = StudioSettingsCompanion;
} // namespace

StudioSettingsTable::StudioSettingsTable()
    : Table(QStringLiteral("studio_settings"), QStringLiteral("StudioSettingsRow"),
            QStringLiteral("StudioSettingsCompanion"),
            {
                column<&Row::id, &Values::id>(QStringLiteral("id"))
                    .singleRowId()
                    .custom(QStringLiteral("NOT NULL CHECK (id = 1)")),
                column<&Row::name, &Values::name>(QStringLiteral("name")).defaultsTo(QStringLiteral("''")),
                column<&Row::cuit, &Values::cuit>(QStringLiteral("cuit")),
                column<&Row::address, &Values::address>(QStringLiteral("address")),
                column<&Row::phone, &Values::phone>(QStringLiteral("phone")),
                column<&Row::email, &Values::email>(QStringLiteral("email")),
                column<&Row::logoPath, &Values::logoPath>(QStringLiteral("logo_path")),
                column<&Row::backupDir, &Values::backupDir>(QStringLiteral("backup_dir")),
                column<&Row::updatedAt, &Values::updatedAt>(QStringLiteral("updated_at")).defaultsToNow(),
                column<&Row::emailSyncedAt, &Values::emailSyncedAt>(QStringLiteral("email_synced_at")),
                column<&Row::condicionIva, &Values::condicionIva>(QStringLiteral("condicion_iva")),
                column<&Row::sitioWeb, &Values::sitioWeb>(QStringLiteral("sitio_web")),
                column<&Row::leyendaPie, &Values::leyendaPie>(QStringLiteral("leyenda_pie")),
                column<&Row::showCuit, &Values::showCuit>(QStringLiteral("show_cuit")).defaultsTo(QStringLiteral("1")),
                column<&Row::showAddress, &Values::showAddress>(QStringLiteral("show_address"))
                    .defaultsTo(QStringLiteral("1")),
                column<&Row::showPhone, &Values::showPhone>(QStringLiteral("show_phone"))
                    .defaultsTo(QStringLiteral("1")),
                column<&Row::showEmail, &Values::showEmail>(QStringLiteral("show_email"))
                    .defaultsTo(QStringLiteral("1")),
                column<&Row::showLogo, &Values::showLogo>(QStringLiteral("show_logo")).defaultsTo(QStringLiteral("1")),
                column<&Row::showLegend, &Values::showLegend>(QStringLiteral("show_legend"))
                    .defaultsTo(QStringLiteral("1")),
                column<&Row::showWebsite, &Values::showWebsite>(QStringLiteral("show_website"))
                    .defaultsTo(QStringLiteral("1")),
                column<&Row::showIva, &Values::showIva>(QStringLiteral("show_iva")).defaultsTo(QStringLiteral("1")),
            })
{
    primaryKey = {QStringLiteral("id")};
}

const StudioSettingsTable& studioSettingsTable()
{
    static const StudioSettingsTable table;
    return table;
}

} // namespace tallyra
