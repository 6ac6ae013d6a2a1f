/*
 * Brings a database file to the schema version of this program, or makes a new one. run() reads
 * the stored version: 0 goes to create(), the current version ends at once, a negative or newer
 * one throws, and the rest walk kUpgradeSteps in order. Each step runs in its own transaction,
 * which also moves the stored version. create() makes the tables, seeds them and then runs the
 * steps from kFirstStepOverNewFile on, all in one transaction. Those later steps therefore meet
 * both upgraded and new files and must work on either.
 */
#include "schema/schema_migrator.h"

#include "audit/schema/change_events_table.h"
#include "categories/schema/category_tables.h"
#include "client/schema/client_sort_keys.h"
#include "client/schema/client_tables.h"
#include "core/error.h"
#include "db/migration/schema_upgrade.h"
#include "db/migration/schema_upgrade_conflict.h"
#include "db/table/table.h"
#include "flows/schema/flow_tables.h"
#include "ledger/schema/duplicate_accrual.h"
#include "ledger/schema/ledger_tables.h"
#include "platform/clock.h"
#include "platform/studio_day.h"
#include "schema/schema_tables.h"
#include "service_catalog/schema/service_catalog_tables.h"
#include "settings/schema/api_logs_table.h"
#include "settings/schema/app_preferences_table.h"
#include "settings/schema/studio_settings_table.h"
#include "shared/domain/iso_time.h"
#include "support/schema/account_tables.h"
#include "vault/schema/client_credentials_table.h"
#include "vault/schema/vault_tables.h"
#include "whatsapp/schema/whatsapp_tables.h"

#include <QRegularExpression>

#include <map>

namespace tallyra {

namespace {
// The clock used when the constructor is given none. A local static is built once, on the first
// call, and the reference stays valid until the program ends.
const Clock& systemClock()
{
    static const SystemClock clock;
    return clock;
}

// "3", "3 y 7", "3, 7 y 9".
QString joinedList(const QStringList& items)
{
    // Also covers the empty list, for which last() below would have no item to return.
    if (items.size() < 2)
        return items.join(QString());
    return items.mid(0, items.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" y ") + items.last();
}

// Text for messages only: the number 7 becomes "7", and whatever is neither text nor an integer, a
// database null included, becomes "NULL".
QString textOf(const db::SqlValue& value)
{
    if (const auto* text = std::get_if<QString>(&value))
        return *text;
    if (const auto* number = std::get_if<qint64>(&value))
        return QString::number(*number);
    return QStringLiteral("NULL");
}

// A null or a value of another type gives no number, where std::get would throw.
std::optional<qint64> optionalInteger(const db::SqlValue& value)
{
    if (const auto* number = std::get_if<qint64>(&value))
        return *number;
    return std::nullopt;
}

// legacyCode is the text that the old category columns held. The backfill of step 7 matches on it
// and skips the entry whose code is null.
struct BaseCategoria {
    const char* nombre;
    const char* legacyCode; // nullptr for "No aplica"
};

// The position is stored as orden, so "Monotributista" gets 0 and "No aplica" gets 5. Other code
// here finds those two by their exact names: renaming one means changing its lookup, and a seed
// run over a file with the old name would add a second row.
const BaseCategoria kBaseCategorias[] = {
    {"Monotributista", "monotributista"},
    {"Responsable Inscripto", "responsable_inscripto"},
    {"Persona física", "persona_fisica"},
    {"PyME / Sociedad", "pyme_sociedad"},
    {"Exento / Consumidor Final", "exento_cf"},
    {"No aplica", nullptr},
};

struct SeedService {
    const char* code;
    const char* name;
    const char* periodicity;
};

// Only create() inserts these; upgraded files keep the services they have.
const SeedService kSeedServices[] = {
    {"monotributo", "Liquidación Monotributo", "monthly"},
    {"balance", "Balance Anual", "annual"},
    {"sueldos", "Liquidación de Sueldos", "monthly"},
    {"asesoramiento", "Asesoramiento", "monthly"},
    {"ganancias", "Liquidación Ganancias", "monthly"},
    {"iibb", "Ingresos Brutos", "monthly"},
};

// What several steps (and the creation) share, declared ahead of them.
void seedBaseCategorias(db::SchemaUpgrade& u);
void seedMonotributoSubcategorias(db::SchemaUpgrade& u);
void seedDefaultEligibility(db::SchemaUpgrade& u);
void backfillCategoriaIdsFromLegacyCodes(db::SchemaUpgrade& u);
qint64 noAplicaIdFor(db::SchemaUpgrade& u, const QString& rowsWithoutCategoria);
void dropLegacyClientsCategoryColumn(db::SchemaUpgrade& u);
void dropLegacyMasterFeeClientCategoryColumn(db::SchemaUpgrade& u);
void recreateMasterFeeForT6(db::SchemaUpgrade& u);
void copyStudioProfileNameAndEmail(db::SchemaUpgrade& u);

// The versions that changed no table.
void nothingToChange(db::SchemaUpgrade&) {}

// Each name is looked up before its insert, so a second run adds only the names that are missing
// and leaves the orden and es_base of existing rows alone.
void seedBaseCategorias(db::SchemaUpgrade& u)
{
    for (int i = 0; i < int(std::size(kBaseCategorias)); ++i) {
        // Some names hold accented letters in UTF-8, so the conversion matters: read as Latin-1,
        // "Persona física" would be stored garbled.
        const QString nombre = QString::fromUtf8(kBaseCategorias[i].nombre);
        db::SqlParams lookup{nombre};
        if (!u.connection().query(QStringLiteral("SELECT id FROM categorias WHERE nombre = ?"), lookup).isEmpty())
            continue;
        db::SqlParams insert{nombre, qint64(i)};
        u.connection().execute(
            QStringLiteral("INSERT INTO \"categorias\" (\"nombre\", \"orden\", \"es_base\") VALUES (?, ?, 1)"), insert);
    }
}

// Adds the letters A to K under "Monotributista". It needs the base categorías first: without that
// row it returns and adds nothing.
void seedMonotributoSubcategorias(db::SchemaUpgrade& u)
{
    db::SqlParams lookup{QStringLiteral("Monotributista")};
    const db::QueryResult found =
        u.connection().query(QStringLiteral("SELECT id FROM categorias WHERE nombre = ?"), lookup);
    if (found.isEmpty())
        return;
    const qint64 categoriaId = std::get<qint64>(found.scalar());
    for (int i = 0; i <= 10; ++i) {
        // 65 is the code of "A": i = 0 gives "A" with orden 0, i = 10 gives "K" with orden 10.
        const QString letter(QChar(char16_t(65 + i)));
        // The letter is looked up within this categoría, so the same letter under another one does
        // not stop the insert.
        db::SqlParams exists{categoriaId, letter};
        if (!u.connection()
                 .query(QStringLiteral("SELECT id FROM subcategorias WHERE categoria_id = ? AND nombre = ?"), exists)
                 .isEmpty())
            continue;
        db::SqlParams insert{categoriaId, letter, qint64(i)};
        u.connection().execute(
            QStringLiteral("INSERT INTO \"subcategorias\" (\"categoria_id\", \"nombre\", \"orden\") VALUES (?, ?, ?)"),
            insert);
    }
}

// Pairs every service with every base categoría; a new file with 6 services and 6 base categorías
// gets 36 rows. OR IGNORE passes over a pair that the table's uniqueness rules refuse, so such a
// pair does not make the whole insert fail.
void seedDefaultEligibility(db::SchemaUpgrade& u)
{
    u.exec(QStringLiteral("INSERT OR IGNORE INTO service_category_eligibility (service_id, categoria_id) "
                          "SELECT s.id, c.id FROM services s CROSS JOIN categorias c WHERE c.es_base = 1"));
}

// Turns the old text codes into references, for clients and prices alike. Only rows whose
// categoria_id is still empty are touched; a code outside kBaseCategorias leaves the reference
// empty, and step 8 deals with those rows.
void backfillCategoriaIdsFromLegacyCodes(db::SchemaUpgrade& u)
{
    for (const BaseCategoria& base : kBaseCategorias) {
        if (!base.legacyCode)
            continue;
        db::SqlParams lookup{QString::fromUtf8(base.nombre)};
        const db::QueryResult found =
            u.connection().query(QStringLiteral("SELECT id FROM categorias WHERE nombre = ?"), lookup);
        if (found.isEmpty())
            continue;
        // One parameter list serves both updates because each binds the new id first and the old
        // code second.
        db::SqlParams params{found.scalar(), QString::fromUtf8(base.legacyCode)};
        u.connection().execute(
            QStringLiteral("UPDATE clients SET categoria_id = ? WHERE category = ? AND categoria_id IS NULL"), params);
        u.connection().execute(
            QStringLiteral("UPDATE master_fee SET categoria_id = ? WHERE client_category = ? AND categoria_id IS NULL"),
            params);
    }
}

void upgradeFromV1ToV2(db::SchemaUpgrade& u)
{
    // Built from the same table definition whose columns later steps add one by one, so a file
    // that passes here can already have them; steps 4, 31 and 33 use the safe form of adding for
    // studio_settings.
    u.createTable(studioSettingsTable());
}

void upgradeFromV2ToV3(db::SchemaUpgrade& u)
{
    // The column has to exist before the loop below fills it.
    u.addColumnTyped(ledgerEntriesTable(), QStringLiteral("service_id"));
    // Fee accruals of this era named their service only in the description.
    static const QRegularExpression servicePattern(QStringLiteral(R"(servicio #(\d+))"));
    const db::QueryResult accruals = u.connection().query(
        QStringLiteral("SELECT id, description FROM ledger_entry WHERE entry_type = 'fee_accrual'"));
    for (const auto& row : accruals.rows) {
        const auto* description = std::get_if<QString>(&row[1]);
        if (!description)
            continue;
        // A description such as "Honorario servicio #12" gives 12. Without a match, or with a
        // number too large for 64 bits, the entry keeps an empty service_id, and the duplicate
        // check of step 11 passes over it.
        const QRegularExpressionMatch match = servicePattern.match(*description);
        if (!match.hasMatch())
            continue;
        bool ok = false;
        const qint64 serviceId = match.captured(1).toLongLong(&ok);
        if (!ok)
            continue;
        db::SqlParams params{serviceId, row[0]};
        u.connection().execute(QStringLiteral("UPDATE ledger_entry SET service_id = ? WHERE id = ?"), params);
    }
}

void upgradeFromV3ToV4(db::SchemaUpgrade& u)
{
    u.safeAddColumnTyped(studioSettingsTable(), QStringLiteral("backup_dir"));
}

void upgradeFromV4ToV5(db::SchemaUpgrade& u)
{
    u.createTable(whatsAppSettingsTable());
}

void upgradeFromV5ToV6(db::SchemaUpgrade& u)
{
    u.createTable(changeEventsTable());
    // Leads with the entity and ends in the falling timestamp, so one entity's events can be read
    // newest first without a sort.
    u.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS idx_change_events_entity ON change_events(entity_type, "
                          "entity_id, timestamp DESC)"));
    u.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS idx_change_events_timestamp ON change_events(timestamp DESC)"));
}

void upgradeFromV6ToV7(db::SchemaUpgrade& u)
{
    // The order matters: the seeds need the tables, the subcategorías need the seeded
    // "Monotributista", and the backfill needs the new columns as well as the seeded names.
    u.createTable(categoriasTable());
    u.createTable(subcategoriasTable());
    u.exec(QStringLiteral("ALTER TABLE clients ADD COLUMN categoria_id INTEGER"));
    u.exec(QStringLiteral("ALTER TABLE clients ADD COLUMN subcategoria_id INTEGER"));
    u.exec(QStringLiteral("ALTER TABLE master_fee ADD COLUMN categoria_id INTEGER"));
    u.addColumnTyped(ledgerEntriesTable(), QStringLiteral("categoria_id_at_time"));
    u.addColumnTyped(ledgerEntriesTable(), QStringLiteral("subcategoria_id_at_time"));
    seedBaseCategorias(u);
    seedMonotributoSubcategorias(u);
    backfillCategoriaIdsFromLegacyCodes(u);
}

// Replaces the text category columns with the references that step 7 filled. It runs with foreign
// keys off (the third value in kUpgradeSteps): with enforcement on, SQLite deletes a table's rows
// before dropping it, which can act on the rows that refer to them or fail because of them.
void upgradeFromV7ToV8(db::SchemaUpgrade& u)
{
    dropLegacyClientsCategoryColumn(u);
    dropLegacyMasterFeeClientCategoryColumn(u);
}

// Gives the id of "No aplica", asked for only when some row lacks a categoría.
// rowsWithoutCategoria is ready-made text for the message, such as "los clientes 3 y 7". The
// exception undoes the whole step.
qint64 noAplicaIdFor(db::SchemaUpgrade& u, const QString& rowsWithoutCategoria)
{
    db::SqlParams lookup{QStringLiteral("No aplica")};
    const db::QueryResult found =
        u.connection().query(QStringLiteral("SELECT id FROM categorias WHERE nombre = ?"), lookup);
    if (found.isEmpty()) {
        throw SchemaUpgradeConflictException(
            QStringLiteral("No se puede actualizar la base de datos a la versión 8: %1 no tienen una categoría base y "
                           "falta la categoría \"No aplica\" para asignársela.")
                .arg(rowsWithoutCategoria));
    }
    return std::get<qint64>(found.scalar());
}

void dropLegacyClientsCategoryColumn(db::SchemaUpgrade& u)
{
    // A legacy code that names no base categoría left the reference empty; the rebuilt column
    // is NOT NULL, so such clients take "No aplica" instead of blocking the copy.
    const db::QueryResult orphans =
        u.connection().query(QStringLiteral("SELECT id FROM clients WHERE categoria_id IS NULL"));
    if (!orphans.isEmpty()) {
        QStringList ids;
        for (const auto& row : orphans.rows)
            ids << textOf(row[0]);
        db::SqlParams params{noAplicaIdFor(u, QStringLiteral("los clientes %1").arg(joinedList(ids)))};
        u.connection().execute(QStringLiteral("UPDATE clients SET categoria_id = ? WHERE categoria_id IS NULL"),
                               params);
    }
    // A table rebuild: make the new table, copy, drop the old one, rename. The old category column
    // disappears because neither this definition nor the copy names it. Ids are copied as they
    // are, so references from other tables still point at the same clients.
    u.exec(QStringLiteral(
        "CREATE TABLE clients_new (id INTEGER PRIMARY KEY AUTOINCREMENT, business_name TEXT NOT NULL, cuit TEXT "
        "UNIQUE, "
        "categoria_id INTEGER NOT NULL REFERENCES categorias(id) ON DELETE RESTRICT, "
        "subcategoria_id INTEGER REFERENCES subcategorias(id) ON DELETE SET NULL, phone TEXT, email TEXT, address "
        "TEXT, "
        "status TEXT NOT NULL DEFAULT 'active' CHECK (status IN ('active','suspended','baja')), notes TEXT, "
        "created_at INTEGER NOT NULL DEFAULT (CAST(strftime('%s', CURRENT_TIMESTAMP) AS INTEGER)))"));
    u.exec(QStringLiteral("INSERT INTO clients_new (id, business_name, cuit, categoria_id, subcategoria_id, phone, "
                          "email, address, status, "
                          "notes, created_at) SELECT id, business_name, cuit, categoria_id, subcategoria_id, phone, "
                          "email, address, status, "
                          "notes, created_at FROM clients"));
    u.exec(QStringLiteral("DROP TABLE clients"));
    // The new table takes the old name last, since two tables cannot share it.
    u.exec(QStringLiteral("ALTER TABLE clients_new RENAME TO clients"));
}

void dropLegacyMasterFeeClientCategoryColumn(db::SchemaUpgrade& u)
{
    // Stays at its default when no price lacks a categoría. COALESCE in the query below then
    // always finds categoria_id, and this value decides nothing.
    db::SqlValue fallback;
    const db::QueryResult orphans =
        u.connection().query(QStringLiteral("SELECT id FROM master_fee WHERE categoria_id IS NULL"));
    if (!orphans.isEmpty()) {
        QStringList ids;
        for (const auto& row : orphans.rows)
            ids << textOf(row[0]);
        fallback = noAplicaIdFor(u, QStringLiteral("los precios %1").arg(joinedList(ids)));
    }
    // Price rows that would end up with the same service, categoría and start date would
    // collapse into one under the rebuilt table's unique key: name them instead.
    db::SqlParams clashParams{fallback, fallback};
    // Works out the categoría each price would get before anything in master_fee is written. If
    // price 4 has no categoría and price 7 has "No aplica", both for service 2 from 2024-01-01,
    // they fall into one partition with n = 2 and both are returned.
    const db::QueryResult clashes = u.connection().query(
        QStringLiteral(
            "SELECT id, service_id, categoria, effective_from, (SELECT nombre FROM categorias WHERE id = categoria) "
            "FROM (SELECT id, service_id, COALESCE(categoria_id, ?) AS categoria, effective_from, "
            "COUNT(*) OVER (PARTITION BY service_id, COALESCE(categoria_id, ?), effective_from) AS n "
            "FROM master_fee) WHERE n > 1 ORDER BY service_id, categoria, effective_from, id"),
        clashParams);
    if (!clashes.isEmpty()) {
        // The map sorts its keys as text, which puts "servicio 10" before "servicio 2"; order
        // keeps the sequence of the query for the message.
        std::map<QString, QStringList> groups; // key: description of the slot, value: price ids
        QStringList order;
        for (const auto& row : clashes.rows) {
            // The three texts go in through one arg() call, so a "%1" inside a categoría name is
            // not taken for a placeholder.
            const QString slot = QStringLiteral("servicio %1, categoría \"%2\", desde %3")
                                     .arg(textOf(row[1]), textOf(row[4]), textOf(row[3]));
            if (!groups.count(slot))
                order << slot;
            groups[slot] << textOf(row[0]);
        }
        QStringList parts;
        for (const QString& slot : order)
            parts << QStringLiteral("los precios %1 (%2)").arg(joinedList(groups[slot]), slot);
        // For prices 4 and 7 on one slot the message names "los precios 4 y 7 (servicio 2,
        // categoría "No aplica", desde 2024-01-01)". Throwing here also undoes the rebuild of
        // clients done earlier in the same step.
        throw SchemaUpgradeConflictException(
            QStringLiteral("No se puede actualizar la base de datos a la versión 8: %1 quedarían repetidos al pasar a "
                           "categorías. Resolvelo a mano antes de actualizar.")
                .arg(parts.join(QStringLiteral("; "))));
    }
    if (!orphans.isEmpty()) {
        // Only now do the orphans get their categoría; the copy into a NOT NULL column would fail
        // on an empty one.
        db::SqlParams params{fallback};
        u.connection().execute(QStringLiteral("UPDATE master_fee SET categoria_id = ? WHERE categoria_id IS NULL"),
                               params);
    }
    u.exec(QStringLiteral("CREATE TABLE master_fee_new (id INTEGER PRIMARY KEY AUTOINCREMENT, "
                          "service_id INTEGER NOT NULL REFERENCES services(id) ON DELETE RESTRICT, "
                          "categoria_id INTEGER NOT NULL REFERENCES categorias(id) ON DELETE RESTRICT, "
                          "amount_cents INTEGER NOT NULL CHECK (amount_cents >= 0), effective_from TEXT NOT NULL, "
                          "created_at INTEGER NOT NULL DEFAULT (CAST(strftime('%s', CURRENT_TIMESTAMP) AS INTEGER)), "
                          "UNIQUE (service_id, categoria_id, effective_from))"));
    u.exec(QStringLiteral(
        "INSERT INTO master_fee_new (id, service_id, categoria_id, amount_cents, effective_from, created_at) "
        "SELECT id, service_id, categoria_id, amount_cents, effective_from, created_at FROM master_fee"));
    u.exec(QStringLiteral("DROP TABLE master_fee"));
    u.exec(QStringLiteral("ALTER TABLE master_fee_new RENAME TO master_fee"));
}

void upgradeFromV8ToV9(db::SchemaUpgrade& u)
{
    u.exec(QStringLiteral("ALTER TABLE services ADD COLUMN tipo TEXT NOT NULL DEFAULT 'recurring' CHECK (tipo IN "
                          "('recurring','one_time','both'))"));
    // There is no CHECK on this column here, while a new file has one; programSchema() lists that
    // difference as allowed. Existing services take the default 1.
    u.exec(QStringLiteral("ALTER TABLE services ADD COLUMN depende_de_categoria INTEGER NOT NULL DEFAULT 1"));
    u.exec(QStringLiteral("ALTER TABLE services ADD COLUMN price_level TEXT NOT NULL DEFAULT 'categoria' CHECK "
                          "(price_level IN ('categoria','subcategoria'))"));
    recreateMasterFeeForT6(u);
    u.createTable(serviceCategoryEligibilityTable());
    // Existing services start open to every base categoría. A plain INSERT is enough, as the table
    // was made on the line before.
    u.exec(QStringLiteral("INSERT INTO service_category_eligibility (service_id, categoria_id) "
                          "SELECT s.id, c.id FROM services s CROSS JOIN categorias c WHERE c.es_base = 1"));
}

// Prices can now hang on a categoría or on a subcategoría, exactly one of them, as the CHECK
// demands. After step 8 every price has a categoría, so copying them with an empty subcategoria_id
// satisfies it.
void recreateMasterFeeForT6(db::SchemaUpgrade& u)
{
    u.exec(QStringLiteral("CREATE TABLE master_fee_new (id INTEGER PRIMARY KEY AUTOINCREMENT, "
                          "service_id INTEGER NOT NULL REFERENCES services(id) ON DELETE RESTRICT, "
                          "categoria_id INTEGER REFERENCES categorias(id) ON DELETE RESTRICT, "
                          "subcategoria_id INTEGER REFERENCES subcategorias(id) ON DELETE RESTRICT, "
                          "amount_cents INTEGER NOT NULL CHECK (amount_cents >= 0), effective_from TEXT NOT NULL, "
                          "created_at INTEGER NOT NULL DEFAULT (CAST(strftime('%s', CURRENT_TIMESTAMP) AS INTEGER)), "
                          "CHECK ((categoria_id IS NOT NULL AND subcategoria_id IS NULL) OR (categoria_id IS NULL AND "
                          "subcategoria_id IS NOT NULL)))"));
    u.exec(QStringLiteral("INSERT INTO master_fee_new (id, service_id, categoria_id, subcategoria_id, amount_cents, "
                          "effective_from, created_at) SELECT id, service_id, categoria_id, NULL, amount_cents, "
                          "effective_from, created_at FROM master_fee"));
    u.exec(QStringLiteral("DROP TABLE master_fee"));
    u.exec(QStringLiteral("ALTER TABLE master_fee_new RENAME TO master_fee"));
    // Two partial indexes replace the table's UNIQUE rule: SQLite treats nulls as different from
    // each other, so a rule over a nullable column would let repeated rows through where it is
    // empty. Each index covers only the rows that fill its column.
    u.exec(QStringLiteral("CREATE UNIQUE INDEX idx_master_fee_categoria ON master_fee(service_id, categoria_id, "
                          "effective_from) WHERE categoria_id IS NOT NULL"));
    u.exec(QStringLiteral("CREATE UNIQUE INDEX idx_master_fee_subcategoria ON master_fee(service_id, subcategoria_id, "
                          "effective_from) WHERE subcategoria_id IS NOT NULL"));
}

void upgradeFromV9ToV10(db::SchemaUpgrade& u)
{
    // SQLite adds a NOT NULL column to an existing table only with a default that is not null; the
    // rows already there take it, here 'recurring'.
    u.exec(QStringLiteral("ALTER TABLE clients ADD COLUMN tipo TEXT NOT NULL DEFAULT 'recurring' CHECK (tipo IN "
                          "('recurring','one_time'))"));
    u.exec(QStringLiteral("ALTER TABLE service_assignment ADD COLUMN mode TEXT NOT NULL DEFAULT 'recurring' CHECK "
                          "(mode IN ('recurring','one_time'))"));
}

void upgradeFromV10ToV11(db::SchemaUpgrade& u)
{
    // Looks for accruals that the unique index at the end of this step would refuse, under the
    // same conditions as that index. Two accruals of client 3 for service 5 in one period come
    // back as one row with dup 2. Entries without a service are left out, as nulls never collide
    // in a unique index. LIMIT 10 caps the groups reported.
    const db::QueryResult duplicates = u.connection().query(QStringLiteral(
        "SELECT client_id, service_id, period, COUNT(*) AS dup FROM ledger_entry WHERE entry_type = 'fee_accrual' AND "
        "reverts_entry_id IS NULL AND service_id IS NOT NULL GROUP BY client_id, service_id, period "
        "HAVING COUNT(*) > 1 LIMIT 10"));
    if (!duplicates.isEmpty()) {
        std::vector<DuplicateAccrual> found;
        for (const auto& row : duplicates.rows) {
            const auto* period = std::get_if<QString>(&row[2]);
            // Columns in the order of the SELECT: client, service, period, count. The service
            // stays optional, while the other two numbers fall back to 0.
            found.emplace_back(optionalInteger(row[0]).value_or(0), optionalInteger(row[1]),
                               period ? *period : QString(), optionalInteger(row[3]).value_or(0));
        }
        throw LedgerDuplicateAccrualMigrationException(std::move(found));
    }
    u.createTable(flowsTable());
    u.createTable(flowActionsTable());
    u.createTable(flowRunsTable());
    u.createTable(flowRunActionResultsTable());
    u.exec(QStringLiteral("CREATE UNIQUE INDEX IF NOT EXISTS idx_fee_accrual_unique ON ledger_entry (client_id, "
                          "service_id, period) WHERE entry_type = 'fee_accrual' AND reverts_entry_id IS NULL"));
}

void upgradeFromV11ToV12(db::SchemaUpgrade& u)
{
    // Copies the service's tipo to its assignments where it is one of the two modes. A service of
    // tipo 'both' names no single mode, so its assignments keep the one they have, and so do those
    // without a matching service.
    u.exec(QStringLiteral("UPDATE service_assignment SET mode = (SELECT s.tipo FROM services s WHERE s.id = "
                          "service_assignment.service_id) "
                          "WHERE (SELECT s.tipo FROM services s WHERE s.id = service_assignment.service_id) IN "
                          "('recurring', 'one_time')"));
}

void upgradeFromV12ToV13(db::SchemaUpgrade& u)
{
    u.createTable(appPreferencesTable());
    // The preferences are a single row with id 1; its other columns take their defaults.
    u.exec(QStringLiteral("INSERT INTO \"app_preferences\" (\"id\") VALUES (1)"));
}

void upgradeFromV13ToV14(db::SchemaUpgrade& u)
{
    u.safeAddColumnTyped(appPreferencesTable(), QStringLiteral("last_auto_backup_at"));
    u.safeAddColumnTyped(appPreferencesTable(), QStringLiteral("auto_backup_retention"));
}

void upgradeFromV14ToV15(db::SchemaUpgrade& u)
{
    // clients.cuit is unique: two CUITs that differ only in their dashes cannot both survive
    // the normalisation, and neither may be dropped, so the step names them and stops.
    const db::QueryResult clashes = u.connection().query(
        QStringLiteral("SELECT id, normalised FROM (SELECT id, REPLACE(cuit, '-', '') AS normalised, "
                       "COUNT(*) OVER (PARTITION BY REPLACE(cuit, '-', '')) AS n FROM clients WHERE cuit IS NOT NULL) "
                       "WHERE n > 1 ORDER BY normalised, id"));
    if (!clashes.isEmpty()) {
        std::map<QString, QStringList> groups;
        QStringList order;
        // The message can reach an error report: client ids only, never names or CUITs.
        for (const auto& row : clashes.rows) {
            // The CUIT itself serves only as the key of the groups; the message below takes the
            // ids.
            const QString normalised = textOf(row[1]);
            if (!groups.count(normalised))
                order << normalised;
            groups[normalised] << textOf(row[0]);
        }
        QStringList parts;
        for (const QString& normalised : order)
            parts << QStringLiteral("los clientes %1 quedarían con el mismo CUIT").arg(joinedList(groups[normalised]));
        throw SchemaUpgradeConflictException(
            QStringLiteral(
                "No se puede actualizar la base de datos a la versión 15: al quitar los guiones del CUIT, %1. "
                "Resolvelo a mano antes de actualizar.")
                .arg(parts.join(QStringLiteral("; "))));
    }
    // "20-12345678-3" becomes "20123456783". The check above has ruled out that two clients meet
    // on one value.
    u.exec(QStringLiteral("UPDATE clients SET cuit = REPLACE(cuit, '-', '') WHERE cuit IS NOT NULL"));
    u.exec(QStringLiteral("UPDATE studio_settings SET cuit = REPLACE(cuit, '-', '') WHERE cuit IS NOT NULL"));
}

void upgradeFromV15ToV16(db::SchemaUpgrade& u)
{
    u.exec(
        QStringLiteral("UPDATE clients SET email = LOWER(TRIM(email)) WHERE email IS NOT NULL AND LENGTH(email) > 0"));
    u.exec(QStringLiteral(
        "UPDATE studio_settings SET email = LOWER(TRIM(email)) WHERE email IS NOT NULL AND LENGTH(email) > 0"));
}

void upgradeFromV16ToV17(db::SchemaUpgrade& u)
{
    u.safeAddColumnRaw(
        QStringLiteral("app_preferences"), QStringLiteral("theme_mode"),
        QStringLiteral("TEXT NOT NULL DEFAULT 'system' CHECK (theme_mode IN ('system','light','dark'))"));
}

void upgradeFromV17ToV18(db::SchemaUpgrade& u)
{
    u.createTable(masterKeyMetaTable());
    u.createTable(clientCredentialsTable());
    u.safeAddColumnRaw(QStringLiteral("app_preferences"), QStringLiteral("vault_auto_lock_seconds"),
                       QStringLiteral("INTEGER NOT NULL DEFAULT 600"));
    u.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS idx_client_credentials_client ON client_credentials(client_id)"));
    u.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS idx_client_credentials_system ON client_credentials(system)"));
}

void upgradeFromV18ToV19(db::SchemaUpgrade& u)
{
    u.createTable(whatsappTemplatesTable());
    // The name alone may repeat: one template can exist once per language.
    u.exec(QStringLiteral("CREATE UNIQUE INDEX IF NOT EXISTS idx_whatsapp_templates_name_language ON "
                          "whatsapp_templates(name, language)"));
    u.safeAddColumnTyped(flowsTable(), QStringLiteral("template_id"));
    u.safeAddColumnTyped(flowsTable(), QStringLiteral("variable_mappings_json"));
    u.safeAddColumnTyped(flowsTable(), QStringLiteral("legacy_payload_json"));
}

void upgradeFromV19ToV20(db::SchemaUpgrade& u)
{
    u.safeAddColumnTyped(whatsappTemplatesTable(), QStringLiteral("version"));
    u.safeAddColumnTyped(whatsappTemplatesTable(), QStringLiteral("meta_name"));
}

void upgradeFromV20ToV21(db::SchemaUpgrade& u)
{
    u.createTable(apiLogsTable());
    u.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS idx_api_logs_timestamp ON api_logs(timestamp DESC)"));
}

void upgradeFromV22ToV23(db::SchemaUpgrade& u)
{
    u.safeAddColumnTyped(ledgerEntriesTable(), QStringLiteral("deleted_at"));
}

void upgradeFromV23ToV24(db::SchemaUpgrade& u)
{
    u.safeAddColumnTyped(whatsAppSettingsTable(), QStringLiteral("connection_verified"));
}

void upgradeFromV27ToV28(db::SchemaUpgrade& u)
{
    // Positions count from 1, so substr(phone, 4) drops "549": 5491100000000, 13 characters,
    // becomes 541100000000. The length test leaves other numbers that begin with 549 alone.
    u.exec(QStringLiteral(
        "UPDATE clients SET phone = '54' || substr(phone, 4) WHERE phone LIKE '549%' AND length(phone) = 13"));
}

void upgradeFromV28ToV29(db::SchemaUpgrade& u)
{
    u.createTable(whatsappSentMessagesTable());
    // One row per wamid: recording the same sent message twice fails on this index.
    u.exec(QStringLiteral(
        "CREATE UNIQUE INDEX IF NOT EXISTS idx_whatsapp_sent_messages_wamid ON whatsapp_sent_messages(wamid)"));
    u.exec(QStringLiteral(
        "CREATE INDEX IF NOT EXISTS idx_whatsapp_sent_messages_run_id ON whatsapp_sent_messages(run_id)"));
}

void upgradeFromV29ToV30(db::SchemaUpgrade& u)
{
    // A short-lived table of one row: the CHECK admits only id 1. Steps 31 and 33 copy from it,
    // and step 33 drops it. Its default times are in milliseconds, strftime's seconds times 1000.
    u.exec(QStringLiteral(
        "CREATE TABLE IF NOT EXISTS studio_profile (id INTEGER NOT NULL CHECK (id = 1), email TEXT NOT NULL, "
        "study_name TEXT NOT NULL, synced_at INTEGER NOT NULL, "
        "created_at INTEGER NOT NULL DEFAULT (strftime('%s', 'now') * 1000), "
        "updated_at INTEGER NOT NULL DEFAULT (strftime('%s', 'now') * 1000), PRIMARY KEY (id))"));
    u.createTable(termsAcceptanceTable());
}

// Both updates write only where studio_settings is null or empty, and only a value that is itself
// filled. So the second call, in step 33, keeps whatever is already there.
void copyStudioProfileNameAndEmail(db::SchemaUpgrade& u)
{
    // Only a profile of exactly one row, id 1, fills what the settings row leaves empty.
    if (!u.hasTable(QStringLiteral("studio_profile")))
        return;
    u.exec(QStringLiteral(
        "UPDATE studio_settings SET name = (SELECT study_name FROM studio_profile WHERE id = 1) "
        "WHERE id = 1 AND (name IS NULL OR name = '') AND (SELECT COUNT(*) FROM studio_profile) = 1 "
        "AND EXISTS (SELECT 1 FROM studio_profile WHERE id = 1 AND study_name IS NOT NULL AND study_name <> '')"));
    u.exec(
        QStringLiteral("UPDATE studio_settings SET email = (SELECT email FROM studio_profile WHERE id = 1) "
                       "WHERE id = 1 AND (email IS NULL OR email = '') AND (SELECT COUNT(*) FROM studio_profile) = 1 "
                       "AND EXISTS (SELECT 1 FROM studio_profile WHERE id = 1 AND email IS NOT NULL AND email <> '')"));
}

void upgradeFromV30ToV31(db::SchemaUpgrade& u)
{
    for (const char* column : {"condicion_iva", "sitio_web", "leyenda_pie", "show_cuit", "show_address", "show_phone",
                               "show_email", "show_logo", "show_legend", "show_website", "show_iva"})
        u.safeAddColumnTyped(studioSettingsTable(), QString::fromLatin1(column));
    copyStudioProfileNameAndEmail(u);
}

void upgradeFromV31ToV32(db::SchemaUpgrade& u)
{
    u.safeAddColumnTyped(appPreferencesTable(), QStringLiteral("documents_module_seen_v1"));
}

void upgradeFromV32ToV33(db::SchemaUpgrade& u)
{
    u.safeAddColumnTyped(studioSettingsTable(), QStringLiteral("email_synced_at"));
    // The last chance to read the profile, as the table is dropped at the end of this step. Values
    // that stayed empty since step 31 are filled now.
    copyStudioProfileNameAndEmail(u);
    // The table may be missing, and a statement that names a missing table fails even if its WHERE
    // would select nothing.
    if (u.hasTable(QStringLiteral("studio_profile"))) {
        u.exec(QStringLiteral(
            "UPDATE studio_settings SET email_synced_at = (SELECT synced_at FROM studio_profile WHERE id = 1) "
            "WHERE id = 1 AND (SELECT COUNT(*) FROM studio_profile) = 1 AND EXISTS (SELECT 1 FROM studio_profile WHERE "
            "id = 1)"));
    }
    u.exec(QStringLiteral("DROP TABLE IF EXISTS studio_profile"));
}

void upgradeFromV33ToV34(db::SchemaUpgrade& u)
{
    u.createTable(pendingEmailChangeTable());
}

void upgradeFromV35ToV36(db::SchemaUpgrade& u)
{
    u.safeAddColumnTyped(appPreferencesTable(), QStringLiteral("show_reverted_deleted"));
}

void upgradeFromV36ToV37(db::SchemaUpgrade& u)
{
    u.safeAddColumnTyped(clientsTable(), QStringLiteral("parent_id"));
    u.safeAddColumnTyped(appPreferencesTable(), QStringLiteral("enable_client_groups"));
}

void upgradeFromV37ToV38(db::SchemaUpgrade& u)
{
    u.safeAddColumnTyped(appPreferencesTable(), QStringLiteral("enable_subcategorias"));
}

void upgradeFromV38ToV39(db::SchemaUpgrade& u)
{
    u.safeAddColumnTyped(ledgerEntriesTable(), QStringLiteral("receipt_number"));
    // Numbers each client's live payments from 1 in order of occurred_at, with the id deciding
    // between equal dates: payments 5, 9 and 12 of one client become 1, 2 and 3. Deleted payments
    // and other entry types get no number.
    u.exec(QStringLiteral(
        "UPDATE ledger_entry SET receipt_number = numbered.position FROM (SELECT id, ROW_NUMBER() OVER "
        "(PARTITION BY client_id ORDER BY occurred_at, id) AS position FROM ledger_entry "
        "WHERE entry_type = 'payment' AND deleted_at IS NULL) AS numbered WHERE ledger_entry.id = numbered.id"));
}

void upgradeFromV39ToV40(db::SchemaUpgrade& u)
{
    u.safeAddColumnRaw(QStringLiteral("app_preferences"), QStringLiteral("palette"),
                       QStringLiteral("TEXT NOT NULL DEFAULT 'warm' CHECK (palette IN ('cool','warm'))"));
}

void upgradeFromV40ToV41(db::SchemaUpgrade& u)
{
    // A reversal whose target is deleted is marked deleted too. All of them get the same moment,
    // read once from the migrator's clock.
    db::SqlParams params{isoUtcText(u.clock().nowUtc())};
    u.connection().execute(
        QStringLiteral("UPDATE ledger_entry SET deleted_at = ? WHERE entry_type = 'reversal' AND deleted_at "
                       "IS NULL AND reverts_entry_id IN (  SELECT id FROM ledger_entry WHERE deleted_at IS "
                       "NOT NULL)"),
        params);
}

void upgradeFromV41ToV42(db::SchemaUpgrade& u)
{
    for (const char* column :
         {"show_reverted_deleted_cta_cte", "show_reverted_deleted_devengamientos", "show_reverted_deleted_pagos"})
        u.safeAddColumnRaw(QStringLiteral("app_preferences"), QString::fromLatin1(column),
                           QStringLiteral("INTEGER NOT NULL DEFAULT 0"));
    // The old single switch is copied to its three successors: a 1 there becomes 1 in all three,
    // so the stored choice carries over.
    u.exec(QStringLiteral("UPDATE app_preferences SET "
                          "  show_reverted_deleted_cta_cte = show_reverted_deleted, "
                          "  show_reverted_deleted_devengamientos = show_reverted_deleted, "
                          "  show_reverted_deleted_pagos = show_reverted_deleted"));
    // Imputations of entries that a live reversal reverts are no longer valid.
    // One pass over the reversals, not one per entry: reverts_entry_id has no index here.
    const QString revertedLive = QStringLiteral(
        "SELECT e.id FROM ledger_entry e WHERE e.deleted_at IS NULL AND e.id IN ("
        "SELECT r.reverts_entry_id FROM ledger_entry r WHERE r.entry_type = 'reversal' AND r.deleted_at IS NULL "
        "AND r.reverts_entry_id IS NOT NULL)");
    // The same list serves both sides, because a reverted entry can be the payment or the fee of
    // an application. The applications are deleted outright; the entries themselves stay.
    u.exec(QStringLiteral("DELETE FROM payment_application WHERE payment_entry_id IN (%1)").arg(revertedLive));
    u.exec(QStringLiteral("DELETE FROM payment_application WHERE fee_entry_id IN (%1)").arg(revertedLive));
}

void upgradeFromV42ToV43(db::SchemaUpgrade& u)
{
    u.safeAddColumnRaw(QStringLiteral("master_key_meta"), QStringLiteral("owner_user_id"), QStringLiteral("TEXT"));
    u.safeAddColumnRaw(QStringLiteral("client_credentials"), QStringLiteral("owner_user_id"), QStringLiteral("TEXT"));
}

void upgradeFromV43ToV44(db::SchemaUpgrade& u)
{
    // The steps from 42 on also run in create(), which may have made this table already.
    if (!u.hasTable(QStringLiteral("support_tickets_cache")))
        u.createTable(supportTicketsCacheTable());
}

void upgradeFromV44ToV45(db::SchemaUpgrade& u)
{
    // Rows already there are marked 1, the default of the new column.
    u.safeAddColumnRaw(QStringLiteral("master_key_meta"), QStringLiteral("encoding_version"),
                       QStringLiteral("INTEGER NOT NULL DEFAULT 1"));
}

// Every statement in this step has to be repeatable, because step 47 calls it again. A plain
// CREATE here would make step 47 fail on each file that has just passed through this one.
void upgradeFromV45ToV46(db::SchemaUpgrade& u)
{
    u.exec(QStringLiteral(
        "CREATE TABLE IF NOT EXISTS arca_credentials (id INTEGER PRIMARY KEY AUTOINCREMENT, "
        "cert_fingerprint TEXT NOT NULL UNIQUE, cuit TEXT NOT NULL, valid_until TEXT NOT NULL, "
        "cert_file_path TEXT NOT NULL, key_passphrase_vault_id INTEGER, last_wsaa_login_at TEXT, "
        "status TEXT NOT NULL DEFAULT 'active' CHECK (status IN ('active','expired','revoked')), owner_user_id TEXT)"));
    u.exec(QStringLiteral(
        "CREATE TABLE IF NOT EXISTS wsaa_tokens (id INTEGER PRIMARY KEY AUTOINCREMENT, service_id TEXT NOT NULL, "
        "cuit_representada TEXT NOT NULL, token_nonce BLOB NOT NULL, token_ct BLOB NOT NULL, sign_nonce BLOB NOT NULL, "
        "sign_ct BLOB NOT NULL, expires_at TEXT NOT NULL, environment TEXT NOT NULL CHECK (environment IN "
        "('homo','prod')), "
        "owner_user_id TEXT)"));
    // One token row per service, CUIT and environment, so 'homo' and 'prod' tokens of the same
    // CUIT do not displace each other.
    u.exec(QStringLiteral("CREATE UNIQUE INDEX IF NOT EXISTS idx_wsaa_tokens_service_cuit_env ON "
                          "wsaa_tokens(service_id, cuit_representada, environment)"));
    u.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS client_arca_delegation (id INTEGER PRIMARY KEY AUTOINCREMENT, "
                          "client_id INTEGER NOT NULL, service TEXT NOT NULL, detected_at TEXT, last_verified_at TEXT, "
                          "status TEXT NOT NULL DEFAULT 'unknown' CHECK (status IN "
                          "('delegated','not_delegated','unknown')), owner_user_id TEXT)"));
    u.exec(QStringLiteral("CREATE UNIQUE INDEX IF NOT EXISTS idx_client_arca_delegation_client_service ON "
                          "client_arca_delegation(client_id, service)"));
    u.exec(QStringLiteral(
        "CREATE TABLE IF NOT EXISTS client_fiscal_status (id INTEGER PRIMARY KEY AUTOINCREMENT, "
        "client_id INTEGER NOT NULL REFERENCES clients(id) ON DELETE CASCADE, ccma_debt_cents INTEGER, "
        "tributos_debt_cents INTEGER, fetched_at TEXT NOT NULL, scrape_ok INTEGER NOT NULL CHECK (scrape_ok IN (0,1)), "
        "environment TEXT NOT NULL, owner_user_id TEXT)"));
    // At most one status row per client: a fresh reading has to replace the earlier one.
    u.exec(QStringLiteral(
        "CREATE UNIQUE INDEX IF NOT EXISTS idx_client_fiscal_status_client_id ON client_fiscal_status(client_id)"));
    u.safeAddColumnRaw(QStringLiteral("app_preferences"), QStringLiteral("enable_arca_production"),
                       QStringLiteral("INTEGER NOT NULL DEFAULT 0"));
}

void upgradeFromV46ToV47(db::SchemaUpgrade& u)
{
    // Runs step 46 again, so a file that is at version 46 without some of its tables gets them;
    // key_vault_id below needs arca_credentials to exist.
    upgradeFromV45ToV46(u);
    u.safeAddColumnRaw(QStringLiteral("arca_credentials"), QStringLiteral("key_vault_id"), QStringLiteral("INTEGER"));
}

void upgradeFromV47ToV48(db::SchemaUpgrade& u)
{
    // pending_key_vault_id is required, so the key has to have its id before the request row is
    // written.
    u.exec(QStringLiteral(
        "CREATE TABLE IF NOT EXISTS arca_csr_request (id INTEGER PRIMARY KEY AUTOINCREMENT, cuit TEXT NOT NULL, "
        "organization_name TEXT NOT NULL, common_name TEXT NOT NULL, "
        "environment TEXT NOT NULL CHECK (environment IN ('homo','prod')), pending_key_vault_id INTEGER NOT NULL, "
        "created_at TEXT NOT NULL, owner_user_id TEXT)"));
}

void upgradeFromV49ToV50(db::SchemaUpgrade& u)
{
    u.safeAddColumnRaw(QStringLiteral("app_preferences"), QStringLiteral("nav_sidebar_collapsed"),
                       QStringLiteral("INTEGER NOT NULL DEFAULT 0"));
}

void upgradeFromV50ToV51(db::SchemaUpgrade& u)
{
    const QString clients = QStringLiteral("clients");
    u.safeAddColumnRaw(
        clients, QStringLiteral("whatsapp_consent_state"),
        QStringLiteral(
            "TEXT NOT NULL DEFAULT 'not_asked' CHECK (whatsapp_consent_state IN ('not_asked','opted_in','revoked'))"));
    // A new file has this column from creation as INTEGER, and programSchema() accepts the
    // DATETIME form in upgraded ones. Changing the type here means changing that allowance too.
    u.safeAddColumnRaw(clients, QStringLiteral("whatsapp_consent_date"), QStringLiteral("DATETIME"));
    u.safeAddColumnRaw(clients, QStringLiteral("whatsapp_consent_method"),
                       QStringLiteral("TEXT CHECK (whatsapp_consent_method IS NULL OR whatsapp_consent_method IN "
                                      "('manual','first_message_reply','reset'))"));
    u.safeAddColumnRaw(clients, QStringLiteral("owner_user_id"), QStringLiteral("TEXT"));
}

void upgradeFromV51ToV52(db::SchemaUpgrade& u)
{
    u.exec(QStringLiteral(
        "CREATE TABLE IF NOT EXISTS whatsapp_chat_messages (id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, "
        "wamid TEXT NOT NULL, client_id INTEGER REFERENCES clients(id) ON DELETE CASCADE, "
        "direction TEXT NOT NULL CHECK (direction IN ('inbound','outbound')), "
        "type TEXT NOT NULL CHECK (type IN ('text','button','stop','unsupported')), body TEXT, button_payload TEXT, "
        "message_timestamp INTEGER NOT NULL, delivery_status TEXT, owner_user_id TEXT, "
        "created_at INTEGER NOT NULL DEFAULT (CAST(strftime('%s', CURRENT_TIMESTAMP) AS INTEGER)))"));
    // wamid is unique, so a message that arrives twice cannot be stored twice.
    u.exec(QStringLiteral(
        "CREATE UNIQUE INDEX IF NOT EXISTS idx_whatsapp_chat_messages_wamid ON whatsapp_chat_messages(wamid)"));
    u.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS idx_whatsapp_chat_messages_client ON "
                          "whatsapp_chat_messages(client_id, message_timestamp ASC)"));
    // Holds only the messages without a client, so finding them does not scan the rest.
    u.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS idx_whatsapp_chat_messages_orphan ON "
                          "whatsapp_chat_messages(client_id) WHERE client_id IS NULL"));
    u.safeAddColumnRaw(QStringLiteral("whatsapp_settings"), QStringLiteral("last_inbound_cursor"),
                       QStringLiteral("TEXT"));
}

void upgradeFromV52ToV53(db::SchemaUpgrade& u)
{
    // content_hash is unique, so a second statement with the same hash is refused.
    u.exec(QStringLiteral(
        "CREATE TABLE IF NOT EXISTS bank_statements (id INTEGER PRIMARY KEY AUTOINCREMENT, "
        "source TEXT NOT NULL CHECK (source IN ('csv_xls','mercado_pago')), bank_profile TEXT, bank_account_id TEXT, "
        "client_id INTEGER NOT NULL REFERENCES clients(id), original_filename TEXT, content_hash TEXT NOT NULL UNIQUE, "
        "imported_at TEXT NOT NULL, imported_by_user_id TEXT, period_from TEXT NOT NULL, period_to TEXT NOT NULL, "
        "total_lines INTEGER NOT NULL, total_amount_cents INTEGER NOT NULL, currency_code TEXT NOT NULL DEFAULT 'ARS', "
        "owner_user_id TEXT)"));
    u.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS bank_statement_lines (id INTEGER PRIMARY KEY AUTOINCREMENT, "
                          "statement_id INTEGER NOT NULL REFERENCES bank_statements(id), occurred_at TEXT NOT NULL, "
                          "amount_cents INTEGER NOT NULL, description TEXT NOT NULL, reference TEXT, counterparty "
                          "TEXT, external_id TEXT, "
                          "match_status TEXT NOT NULL DEFAULT 'unmatched' CHECK (match_status IN "
                          "('unmatched','partial','full','manual','non_operational')), "
                          "non_operational_category TEXT CHECK (non_operational_category IS NULL OR "
                          "non_operational_category IN ('tax','interest','fee','internal_transfer','other')), "
                          "resolution_notes TEXT, owner_user_id TEXT)"));
    u.exec(QStringLiteral(
        "CREATE TABLE IF NOT EXISTS reconciliation_matches (id INTEGER PRIMARY KEY AUTOINCREMENT, "
        "bank_statement_line_id INTEGER NOT NULL REFERENCES bank_statement_lines(id), ledger_entry_id INTEGER NOT "
        "NULL, "
        "matched_amount_cents INTEGER NOT NULL, "
        "match_confidence TEXT NOT NULL DEFAULT 'exact' CHECK (match_confidence IN ('exact','partial','manual')), "
        "matched_by TEXT NOT NULL DEFAULT 'auto' CHECK (matched_by IN ('auto','manual')), matched_at TEXT NOT NULL, "
        "matched_by_user_id TEXT, notes TEXT)"));
    u.exec(QStringLiteral(
        "CREATE INDEX IF NOT EXISTS idx_ledger_entry_client_occurred ON ledger_entry(client_id, occurred_at)"));
    // Step 57 drops this index again and puts one over the live rows in its place, so it does not
    // last in an upgraded file or a new one.
    u.exec(QStringLiteral(
        "CREATE INDEX IF NOT EXISTS idx_ledger_entry_client_amount ON ledger_entry(client_id, amount_cents)"));
    u.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS idx_bank_statement_lines_unmatched ON "
                          "bank_statement_lines(statement_id, match_status)"));
}

// The outbox of flow sends: a run writes what it will send (one row per run, action and client)
// before any request, and each outcome is stored as soon as the provider answers, so a restart
// never sends twice and a send whose answer was lost is shown as unknown.
void upgradeFromV53ToV54(db::SchemaUpgrade& u)
{
    // Writing the same run, action and client again fails on the UNIQUE rule, so a repeated write
    // cannot add a second message for a member.
    u.exec(QStringLiteral(
        "CREATE TABLE IF NOT EXISTS flow_outgoing_message (id INTEGER PRIMARY KEY AUTOINCREMENT, "
        "run_id INTEGER NOT NULL REFERENCES flow_run(id), action_id INTEGER NOT NULL, client_id INTEGER NOT NULL, "
        "recipient TEXT NOT NULL, template_id TEXT NOT NULL, template_name TEXT NOT NULL, language TEXT NOT NULL, "
        "components_json TEXT NOT NULL, variables_json TEXT NOT NULL, "
        "state TEXT NOT NULL CHECK (state IN ('to_send','sending','sent','failed','unknown')), "
        "message_id TEXT, adapter TEXT, error TEXT, created_at TEXT NOT NULL, updated_at TEXT NOT NULL, "
        "UNIQUE (run_id, action_id, client_id))"));
    // Covers only rows still open, so it stays small as finished messages pile up. A query must
    // restrict itself to those states for SQLite to use it.
    u.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS idx_flow_outgoing_message_open ON "
                          "flow_outgoing_message(state) WHERE state IN ('to_send','sending')"));
}

// Each outbox row names the session (one start of the program) that wrote or claimed it last, so
// that the start-up clean-up settles only what an earlier session left, never this one's sends.
void upgradeFromV54ToV55(db::SchemaUpgrade& u)
{
    // Rows written before this step keep a null session, which equals no session's name.
    u.safeAddColumnRaw(QStringLiteral("flow_outgoing_message"), QStringLiteral("session"), QStringLiteral("TEXT"));
}

// Entries dated by the clock (a manual fee left on the shown date, every reversal) were stored as
// the moment they were made, which reports cut by the stored day: from 21:00 on in Argentina that
// is already the next day. Run on the studio's own machine, this moves each of them to the studio's
// calendar day of that moment, in the form of a date field's day (00:00 UTC); the moment itself
// stays in created_at. A day value is already at 00:00 UTC and stays as it is.
void upgradeFromV55ToV56(db::SchemaUpgrade& u)
{
    if (!u.hasTable(QStringLiteral("ledger_entry")))
        return;
    // Position 11 is the "T" after the ten characters of the date, so this passes over the day
    // values in their usual form, such as 2024-05-10T00:00:00.000Z.
    const db::QueryResult moments = u.connection().query(QStringLiteral(
        "SELECT id, occurred_at FROM ledger_entry WHERE substr(occurred_at, 11) <> 'T00:00:00.000Z'"));
    for (const auto& row : moments.rows) {
        const auto* text = std::get_if<QString>(&row[1]);
        if (!text)
            continue;
        // Text without a zone is read as local time, and the test below lets it through even at
        // midnight. With a zone, 2024-05-10T00:00:00Z is midnight UTC and is left as it is.
        const QDateTime moment = QDateTime::fromString(*text, Qt::ISODateWithMs);
        // A text that names no instant is left for the reads to report, not guessed at; a day
        // written in another text form is still a day.
        if (!moment.isValid() || (moment.timeSpec() != Qt::LocalTime && moment.toUTC().time() == QTime(0, 0)))
            continue;
        // In Argentina, three hours behind UTC, 2024-05-10T00:30:00.000Z is 21:30 on 9 May, so the
        // entry becomes 2024-05-09T00:00:00.000Z.
        db::SqlParams params{isoUtcText(studioDayValueOf(moment)), row[0]};
        u.connection().execute(QStringLiteral("UPDATE ledger_entry SET occurred_at = ? WHERE id = ?"), params);
    }
}

// Balances sum the live entries of every client, which the plain (client, amount) index could
// only answer by visiting each row for its deletion mark: the live rows get an index of their own
// that holds everything such a sum reads. No read needs the amounts of deleted rows.
void upgradeFromV56ToV57(db::SchemaUpgrade& u)
{
    if (!u.hasTable(QStringLiteral("ledger_entry")))
        return;
    // Made by step 53. The new index has the same columns but leaves out deleted rows, so it
    // answers only queries that say deleted_at IS NULL.
    u.exec(QStringLiteral("DROP INDEX IF EXISTS idx_ledger_entry_client_amount"));
    u.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS idx_ledger_entry_live_client_amount ON "
                          "ledger_entry(client_id, amount_cents) WHERE deleted_at IS NULL"));
}

// Whether a client already has a flow's message of a month is asked for every member of a run
// and every message sent again: one seek by client and template answers it, however many
// messages the other runs hold.
void upgradeFromV57ToV58(db::SchemaUpgrade& u)
{
    // Needs no test for the table: step 54 makes it if it is missing.
    u.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS idx_flow_outgoing_message_client_template ON "
                          "flow_outgoing_message(client_id, template_id)"));
}

// Each outcome of a run's message moves the run's counts from the member's earlier result, found
// as the latest result of its run, action and entity: an index answers that in one seek, where a
// search of every result of a 10,000-member run made each send dearer than the one before.
void upgradeFromV58ToV59(db::SchemaUpgrade& u)
{
    if (!u.hasTable(QStringLiteral("flow_run_action_result")))
        return;
    u.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS idx_flow_run_action_result_entity ON "
                          "flow_run_action_result(run_id, action_id, entity_scope)"));
}

// The clients list shows its first rows by walking an index of a stored collation key instead of
// sorting every name at each start.
void upgradeFromV59ToV60(db::SchemaUpgrade& u)
{
    addClientSortKeys(u);
}

// The upgrade sequence, one step per version; a new step is one more line here.
constexpr db::UpgradeStep kUpgradeSteps[] = {
    {2, &upgradeFromV1ToV2},
    {3, &upgradeFromV2ToV3},
    {4, &upgradeFromV3ToV4},
    {5, &upgradeFromV4ToV5},
    {6, &upgradeFromV5ToV6},
    {7, &upgradeFromV6ToV7},
    {8, &upgradeFromV7ToV8, true},
    {9, &upgradeFromV8ToV9, true},
    {10, &upgradeFromV9ToV10},
    {11, &upgradeFromV10ToV11},
    {12, &upgradeFromV11ToV12},
    {13, &upgradeFromV12ToV13},
    {14, &upgradeFromV13ToV14},
    {15, &upgradeFromV14ToV15},
    {16, &upgradeFromV15ToV16},
    {17, &upgradeFromV16ToV17},
    {18, &upgradeFromV17ToV18},
    {19, &upgradeFromV18ToV19},
    {20, &upgradeFromV19ToV20},
    {21, &upgradeFromV20ToV21},
    {22, &nothingToChange},
    {23, &upgradeFromV22ToV23},
    {24, &upgradeFromV23ToV24},
    {25, &nothingToChange},
    {26, &nothingToChange},
    {27, &nothingToChange},
    {28, &upgradeFromV27ToV28},
    {29, &upgradeFromV28ToV29},
    {30, &upgradeFromV29ToV30},
    {31, &upgradeFromV30ToV31},
    {32, &upgradeFromV31ToV32},
    {33, &upgradeFromV32ToV33},
    {34, &upgradeFromV33ToV34},
    {35, &nothingToChange},
    {36, &upgradeFromV35ToV36},
    {37, &upgradeFromV36ToV37},
    {38, &upgradeFromV37ToV38},
    {39, &upgradeFromV38ToV39},
    {40, &upgradeFromV39ToV40},
    {41, &upgradeFromV40ToV41},
    {42, &upgradeFromV41ToV42},
    {43, &upgradeFromV42ToV43},
    {44, &upgradeFromV43ToV44},
    {45, &upgradeFromV44ToV45},
    {46, &upgradeFromV45ToV46},
    {47, &upgradeFromV46ToV47},
    {48, &upgradeFromV47ToV48},
    {49, &nothingToChange},
    {50, &upgradeFromV49ToV50},
    {51, &upgradeFromV50ToV51},
    {52, &upgradeFromV51ToV52},
    {53, &upgradeFromV52ToV53},
    {54, &upgradeFromV53ToV54},
    {55, &upgradeFromV54ToV55},
    {56, &upgradeFromV55ToV56},
    {57, &upgradeFromV56ToV57},
    {58, &upgradeFromV57ToV58},
    {59, &upgradeFromV58ToV59},
    {60, &upgradeFromV59ToV60},
};
// Checked by the compiler: the list and kSchemaVersion have to agree, so adding a step means
// raising the constant in the same change. Versions that changed no table keep their place in the
// list through nothingToChange.
static_assert(db::isUpgradeSequence(kUpgradeSteps, SchemaMigrator::kSchemaVersion));

// The steps from here on also run over a new file: creation makes the tables of this version
// and they add the rest.
constexpr int kFirstStepOverNewFile = 42;

} // namespace

// A null clock falls back to systemClock(). progress may be empty; runStepsFrom() tests it before
// each call.
SchemaMigrator::SchemaMigrator(db::SqliteConnection& connection, const Clock* clock, Progress progress)
    : m_upgrade(connection, clock ? *clock : systemClock())
    , m_progress(std::move(progress))
{
}

// SQLite reports version 0 for a file that never had one set, so such a file is taken as new and
// goes to create(). Nothing is written before the checks for a negative or a newer version, so a
// refused file stays untouched.
void SchemaMigrator::run()
{
    const int from = m_upgrade.connection().userVersion();
    if (from == 0) {
        create();
        return;
    }
    if (from == kSchemaVersion)
        return;
    if (from < 0)
        throw StateError(QStringLiteral("La base de datos declara una versión de esquema inválida (%1).").arg(from));
    if (from > kSchemaVersion) {
        throw SchemaTooNewException(
            QStringLiteral("La base de datos fue creada por una versión más nueva de Tallyra (versión de esquema %1; "
                           "esta versión de Tallyra llega hasta la %2). Actualizá Tallyra para abrirla; el archivo "
                           "quedó sin cambios.")
                .arg(from)
                .arg(kSchemaVersion));
    }
    runStepsFrom(from);
}

// Runs each step above the file's version, in ascending order: a file at 57 runs 58, 59 and 60.
// from stays the same through the loop, so progress is told 57 as the start each time, next to the
// step about to run.
void SchemaMigrator::runStepsFrom(int from)
{
    for (const db::UpgradeStep& step : kUpgradeSteps) {
        if (from >= step.version)
            continue;
        if (m_progress)
            m_progress(from, kSchemaVersion, step.version);
        if (!step.withoutForeignKeys) {
            runStepInTransaction(step);
            continue;
        }
        // The table rebuilds run without foreign-key enforcement. SQLite ignores that switch
        // inside a transaction, so it goes around it, and the connection's own setting (off in
        // every opening) comes back afterwards, also when the step fails.
        const bool enforced =
            std::get<qint64>(m_upgrade.connection().query(QStringLiteral("PRAGMA foreign_keys")).scalar()) != 0;
        setForeignKeys(false);
        try {
            runStepInTransaction(step);
        } catch (...) {
            try {
                setForeignKeys(enforced);
            } catch (...) {
                // The step's own error is the one worth reporting.
            }
            throw;
        }
        setForeignKeys(enforced);
    }
}

// BEGIN IMMEDIATE takes the write lock at once, so no other connection can write between the
// step's reads and its changes.
void SchemaMigrator::runStepInTransaction(const db::UpgradeStep& step)
{
    // Each step is atomic and the stored version moves with it, so a failed upgrade stops at
    // a consistent version and a retry continues from there.
    m_upgrade.exec(QStringLiteral("BEGIN IMMEDIATE"));
    try {
        step.run(m_upgrade);
        // The version lives in the database file itself and is part of the transaction, so a
        // rollback takes it back together with the step's changes.
        m_upgrade.connection().setUserVersion(step.version);
        m_upgrade.exec(QStringLiteral("COMMIT"));
    } catch (...) {
        // SQLite rolls back by itself on some errors, such as a full disk; a second ROLLBACK would
        // then fail and hide the first error.
        if (m_upgrade.connection().inTransaction())
            m_upgrade.exec(QStringLiteral("ROLLBACK"));
        throw;
    }
}

// Not to be called from within a step: there it would change nothing and raise no error.
void SchemaMigrator::setForeignKeys(bool on)
{
    m_upgrade.exec(on ? QStringLiteral("PRAGMA foreign_keys = ON") : QStringLiteral("PRAGMA foreign_keys = OFF"));
}

// Makes a complete new file in one transaction: a failure at any point leaves version 0 and no
// tables, and the next run() starts creation again. Seeds and indexes of steps below 42 are
// repeated here because those steps do not run.
void SchemaMigrator::create()
{
    m_upgrade.exec(QStringLiteral("BEGIN IMMEDIATE"));
    try {
        for (const db::TableInfo* table : allTablesInCreationOrder())
            m_upgrade.createTable(*table);

        // The services go in before seedDefaultEligibility(), which pairs whatever services and
        // base categorías exist at that moment.
        for (const SeedService& service : kSeedServices) {
            db::SqlParams params{QString::fromUtf8(service.code), QString::fromUtf8(service.name),
                                 QString::fromUtf8(service.periodicity)};
            m_upgrade.connection().execute(
                QStringLiteral("INSERT INTO \"services\" (\"code\", \"name\", \"periodicity\") VALUES (?, ?, ?)"),
                params);
        }
        m_upgrade.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS idx_change_events_entity ON "
                                      "change_events(entity_type, entity_id, timestamp DESC)"));
        m_upgrade.exec(
            QStringLiteral("CREATE INDEX IF NOT EXISTS idx_change_events_timestamp ON change_events(timestamp DESC)"));
        // The qualified name picks the free function; inside the class the plain name finds the
        // member of the same name, which takes no argument. The order is fixed: base categorías
        // first, then what hangs on them.
        tallyra::seedBaseCategorias(m_upgrade);
        tallyra::seedMonotributoSubcategorias(m_upgrade);
        tallyra::seedDefaultEligibility(m_upgrade);
        // This index and those that follow match the ones made by the upgrade steps. A change to
        // one has to be made in both places, or new and upgraded files drift apart.
        m_upgrade.exec(
            QStringLiteral("CREATE UNIQUE INDEX IF NOT EXISTS idx_master_fee_categoria ON master_fee(service_id, "
                           "categoria_id, effective_from) WHERE categoria_id IS NOT NULL"));
        m_upgrade.exec(
            QStringLiteral("CREATE UNIQUE INDEX IF NOT EXISTS idx_master_fee_subcategoria ON master_fee(service_id, "
                           "subcategoria_id, effective_from) WHERE subcategoria_id IS NOT NULL"));
        m_upgrade.exec(
            QStringLiteral("CREATE UNIQUE INDEX IF NOT EXISTS idx_fee_accrual_unique ON ledger_entry (client_id, "
                           "service_id, period) WHERE entry_type = 'fee_accrual' AND reverts_entry_id IS NULL"));
        m_upgrade.exec(QStringLiteral(
            "CREATE INDEX IF NOT EXISTS idx_client_credentials_client ON client_credentials(client_id)"));
        m_upgrade.exec(
            QStringLiteral("CREATE INDEX IF NOT EXISTS idx_client_credentials_system ON client_credentials(system)"));
        m_upgrade.exec(QStringLiteral("CREATE UNIQUE INDEX IF NOT EXISTS idx_whatsapp_templates_name_language ON "
                                      "whatsapp_templates(name, language)"));
        m_upgrade.exec(QStringLiteral(
            "CREATE UNIQUE INDEX IF NOT EXISTS idx_whatsapp_sent_messages_wamid ON whatsapp_sent_messages(wamid)"));
        m_upgrade.exec(QStringLiteral(
            "CREATE INDEX IF NOT EXISTS idx_whatsapp_sent_messages_run_id ON whatsapp_sent_messages(run_id)"));
        // Has to be there before the loop below: step 42 updates this row and inserts none.
        m_upgrade.exec(QStringLiteral("INSERT INTO \"app_preferences\" (\"id\") VALUES (1)"));

        // Runs in the same transaction and over tables made in this version's form, so each step
        // from 42 on has to accept a column, table or index that already exists. Steps 8 and 9,
        // which need foreign keys switched off, stay below that limit; the switch would do nothing
        // in here.
        for (const db::UpgradeStep& step : kUpgradeSteps) {
            if (step.version >= kFirstStepOverNewFile)
                step.run(m_upgrade);
        }

        // Written once, after everything else; the steps run here do not set the version
        // themselves.
        m_upgrade.connection().setUserVersion(kSchemaVersion);
        m_upgrade.exec(QStringLiteral("COMMIT"));
    } catch (...) {
        if (m_upgrade.connection().inTransaction())
            m_upgrade.exec(QStringLiteral("ROLLBACK"));
        throw;
    }
}

// Opens no transaction of its own: if the caller has none open, each insert is saved by itself.
void SchemaMigrator::seedBaseCategorias()
{
    tallyra::seedBaseCategorias(m_upgrade);
}

// Does nothing when "Monotributista" is missing, so call seedBaseCategorias() first.
void SchemaMigrator::seedMonotributoSubcategorias()
{
    tallyra::seedMonotributoSubcategorias(m_upgrade);
}

// Pairs only the services and base categorías present at the call; services added later are not
// covered.
void SchemaMigrator::seedDefaultEligibility()
{
    tallyra::seedDefaultEligibility(m_upgrade);
}

} // namespace tallyra
