/*
 * Exercises the studio settings table against a real SQLite file: its declared columns, its CHECK
 * rules, the defaults of a bare insert, and repeated saves of its one row. Each test opens its own
 * file, so no rows carry over between them. Writes go either as raw SQL, to reach the database's
 * own checks, or through companions whose absent slots leave a column to its default. Reading rows
 * back and comparing them whole catches a field that is lost or mapped to the wrong column.
 */
#include "single_table_file.h"
#include "settings/schema/studio_settings_table.h"

#include <QDateTime>

using namespace tallyra;
using namespace tallyra::test::table_file;
using tallyra::test::runTask;

namespace {

// The value set as the settings store writes it: every slot present.
StudioSettingsCompanion fullSave(const StudioSettingsRow& row)
{
    // An empty optional in the row becomes a present NULL here, so an upsert clears that column. A
    // field left out of this list would stay absent, and the save would silently keep its old
    // stored value.
    StudioSettingsCompanion v;
    v.id = row.id;
    v.name = row.name;
    v.cuit = row.cuit;
    v.address = row.address;
    v.phone = row.phone;
    v.email = row.email;
    v.logoPath = row.logoPath;
    v.backupDir = row.backupDir;
    v.updatedAt = row.updatedAt;
    v.emailSyncedAt = row.emailSyncedAt;
    v.condicionIva = row.condicionIva;
    v.sitioWeb = row.sitioWeb;
    v.leyendaPie = row.leyendaPie;
    v.showCuit = row.showCuit;
    v.showAddress = row.showAddress;
    v.showPhone = row.showPhone;
    v.showEmail = row.showEmail;
    v.showLogo = row.showLogo;
    v.showLegend = row.showLegend;
    v.showWebsite = row.showWebsite;
    v.showIva = row.showIva;
    return v;
}

// The columns limited to 0 or 1, kept by hand. A new switch needs an entry here too, or its check
// goes untested.
QStringList switches()
{
    return {QStringLiteral("show_cuit"),  QStringLiteral("show_address"), QStringLiteral("show_phone"),
            QStringLiteral("show_email"), QStringLiteral("show_logo"),    QStringLiteral("show_legend"),
            QStringLiteral("show_website"), QStringLiteral("show_iva")};
}

} // namespace

TEST(StudioSettingsTables, DeclaresItsTwentyOneColumnsWithTheIdAsTableKey)
{
    TableFile file(studioSettingsTable());
    // Defaults are given as SQL text, so the empty-string default of name is two quote characters,
    // while nullopt means the column has no default at all.
    const std::vector<ExpectedColumn> expected = {
        {"id", "INTEGER", true, std::nullopt, true},
        {"name", "TEXT", true, QStringLiteral("''"), false},
        {"cuit", "TEXT", false, std::nullopt, false},
        {"address", "TEXT", false, std::nullopt, false},
        {"phone", "TEXT", false, std::nullopt, false},
        {"email", "TEXT", false, std::nullopt, false},
        {"logo_path", "TEXT", false, std::nullopt, false},
        {"backup_dir", "TEXT", false, std::nullopt, false},
        {"updated_at", "INTEGER", true, kNow, false},
        {"email_synced_at", "INTEGER", false, std::nullopt, false},
        {"condicion_iva", "TEXT", false, std::nullopt, false},
        {"sitio_web", "TEXT", false, std::nullopt, false},
        {"leyenda_pie", "TEXT", false, std::nullopt, false},
        {"show_cuit", "INTEGER", true, QStringLiteral("1"), false},
        {"show_address", "INTEGER", true, QStringLiteral("1"), false},
        {"show_phone", "INTEGER", true, QStringLiteral("1"), false},
        {"show_email", "INTEGER", true, QStringLiteral("1"), false},
        {"show_logo", "INTEGER", true, QStringLiteral("1"), false},
        {"show_legend", "INTEGER", true, QStringLiteral("1"), false},
        {"show_website", "INTEGER", true, QStringLiteral("1"), false},
        {"show_iva", "INTEGER", true, QStringLiteral("1"), false},
    };
    file.expectColumns(QStringLiteral("studio_settings"), expected);

    // Nothing is required on insert: id is the row id, every other column has a default or is nullable.
    EXPECT_TRUE(studioSettingsTable().faults(studioSettingsTable().slotsOf({}), true).isEmpty());
}

TEST(StudioSettingsTables, TheChecksAdmitOnlyRowOneAndSwitchesOfZeroOrOne)
{
    TableFile file(studioSettingsTable());
    // Only the id is given and every other column can fill itself, so the id is the one thing that
    // can be refused.
    EXPECT_THROW(file.sql().execute(QStringLiteral("INSERT INTO studio_settings (id) VALUES (2)")), db::SqliteException);
    for (const QString& name : switches()) {
        SCOPED_TRACE(name.toStdString());
        // The id is valid here, leaving the value 2 in the switch as the only cause for refusal.
        EXPECT_THROW(file.sql().execute(QStringLiteral("INSERT INTO studio_settings (id, %1) VALUES (1, 2)").arg(name)),
                     db::SqliteException);
    }
    // An empty table also proves that the later inserts did not fail merely because an earlier one
    // had already taken id 1.
    EXPECT_EQ(file.count(QStringLiteral("studio_settings")), 0);
}

TEST(StudioSettingsTables, AnInsertOfRowOneAloneTakesTheDefaults)
{
    TableFile file(studioSettingsTable());
    StudioSettingsCompanion values;
    values.id = qint64(1);
    // The clock is read in whole seconds, as the column stores it, so the inclusive bounds hold
    // even when everything happens within one second.
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    runTask(db::insertRow(file.db(), studioSettingsTable(), values));
    const qint64 after = QDateTime::currentSecsSinceEpoch();

    const std::vector<StudioSettingsRow> rows = runTask(db::selectAll(file.db(), studioSettingsTable()));
    ASSERT_EQ(rows.size(), 1u);
    StudioSettingsRow expected;
    expected.id = 1;
    // The stamp cannot be known in advance. It is copied so that the comparison covers the other
    // fields, and its range is checked separately.
    expected.updatedAt = rows[0].updatedAt;
    EXPECT_EQ(rows[0], expected); // empty name, every nullable column NULL, every switch on
    EXPECT_GE(rows[0].updatedAt.toSecsSinceEpoch(), before);
    EXPECT_LE(rows[0].updatedAt.toSecsSinceEpoch(), after);
}

TEST(StudioSettingsTables, FullSavesFillAndEmptyTheOptionalColumns)
{
    const auto& table = studioSettingsTable();
    TableFile file(table);

    StudioSettingsRow first;
    first.id = 1;
    first.name = QStringLiteral("Estudio Pérez & Asoc.");
    // The 999 milliseconds tell cutting from rounding: the stored time must be 10:00:00, not
    // 10:00:01.
    first.updatedAt = QDateTime::fromString(QStringLiteral("2026-03-01T10:00:00.999Z"), Qt::ISODateWithMs);
    first.showLogo = false;
    first.showIva = false;
    // No row exists yet, so this save inserts. The later ones meet the same id and update it.
    runTask(db::upsertRow(file.db(), table, fullSave(first), {QStringLiteral("id")}));

    std::vector<StudioSettingsRow> rows = runTask(db::selectAll(file.db(), table));
    ASSERT_EQ(rows.size(), 1u);
    StudioSettingsRow expected = first;
    expected.updatedAt = QDateTime::fromString(QStringLiteral("2026-03-01T10:00:00Z"), Qt::ISODate); // whole seconds
    EXPECT_EQ(rows[0], expected);

    StudioSettingsRow second = first;
    second.cuit = QStringLiteral("20123456786");
    second.address = QStringLiteral("Av. Corrientes 1234, CABA");
    second.phone = QStringLiteral("5491112345678");
    second.email = QStringLiteral("estudio@example.com");
    second.logoPath = QStringLiteral("/home/u/Documents/tallyra/studio_logo.png");
    second.backupDir = QString();
    // A plain integer column, not a date-time, so the trailing 123 must survive the round trip.
    second.emailSyncedAt = qint64(1772359200123);
    second.condicionIva = QStringLiteral("Responsable Inscripto");
    second.sitioWeb = QStringLiteral("https://estudio.example.com");
    second.leyendaPie = QStringLiteral("Gracias por su confianza");
    // Already in whole seconds, so the row read back can equal this one exactly.
    second.updatedAt = expected.updatedAt;
    runTask(db::upsertRow(file.db(), table, fullSave(second), {QStringLiteral("id")}));
    rows = runTask(db::selectAll(file.db(), table));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0], second);
    EXPECT_EQ(rows[0].backupDir, std::optional<QString>(QString())); // empty text stays apart from NULL

    // All optional fields are empty again in this row, so the save must turn the columns filled by
    // the second one back to NULL.
    runTask(db::upsertRow(file.db(), table, fullSave(expected), {QStringLiteral("id")}));
    rows = runTask(db::selectAll(file.db(), table));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0], expected);
}
