/*
 * Brings a database file to the current schema, either by building an empty file whole or by
 * running the numbered steps it still lacks, oldest first. The version stored in the file decides
 * the path, and it moves in the same transaction as the changes it stands for. Steps create tables
 * from SQL text written here or from the shared table definitions, so many of them look for a
 * column before adding it. Building an empty file also runs the last twelve steps, which must
 * therefore work on new and existing files alike. Data that cannot be converted raises an
 * exception that undoes the step.
 */
#include "db/migration/schema_migrator.h"

#include "db/migration/schema_upgrade_conflict.h"
#include "db/schema/all_tables.h"
#include "db/schema/api_logs_table.h"
#include "db/schema/app_preferences_table.h"
#include "db/schema/category_tables.h"
#include "db/schema/change_events_table.h"
#include "db/schema/client_credentials_table.h"
#include "db/schema/client_tables.h"
#include "db/schema/ledger_tables.h"
#include "db/schema/service_catalog_tables.h"
#include "db/schema/studio_settings_table.h"
#include "db/schema/vault_tables.h"
#include "db/table/table.h"
#include "flows/schema/flow_tables.h"
#include "ledger/schema/duplicate_accrual.h"
#include "platform/clock.h"
#include "core/error.h"
#include "shared/domain/iso_time.h"
#include "support/schema/account_tables.h"
#include "whatsapp/schema/whatsapp_tables.h"

#include <QRegularExpression>

#include <map>

namespace tallyra {

namespace {
// The static is built on the first call and lives until the program ends, so the returned
// reference stays valid for as long as a migrator needs it.
const Clock& systemClock()
{
    static const SystemClock clock;
    return clock;
}

// "3", "3 y 7", "3, 7 y 9".
QString joinedList(const QStringList& items)
{
    // An empty list gives an empty string; stopping here also keeps last() below from being called
    // on one.
    if (items.size() < 2)
        return items.join(QString());
    return items.mid(0, items.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" y ") + items.last();
}

// Text for messages and for grouping rows, not for SQL. Anything that is neither text nor an
// integer, a real number included, comes out as NULL.
QString textOf(const db::SqlValue& value)
{
    if (const auto* text = std::get_if<QString>(&value))
        return *text;
    if (const auto* number = std::get_if<qint64>(&value))
        return QString::number(*number);
    return QStringLiteral("NULL");
}

// Anything but an integer gives an empty optional, so a NULL service_id is not mistaken for id 0.
std::optional<qint64> optionalInteger(const db::SqlValue& value)
{
    if (const auto* number = std::get_if<qint64>(&value))
        return *number;
    return std::nullopt;
}

// A categoría that comes with the application, tied to the code that clients.category and
// master_fee.client_category used before step 7.
struct BaseCategoria {
    const char* nombre;
    const char* legacyCode; // nullptr for "No aplica"
};

// The position in this array becomes the row's orden, from 0 for Monotributista to 5 for No
// aplica. The names are also lookup keys: seedMonotributoSubcategorias searches for
// "Monotributista" and noAplicaIdFor for "No aplica", so renaming either here means changing it
// there too.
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

// Inserted only when a file is built from nothing. Upgrades leave the services table's rows alone,
// so an existing studio does not receive these.
const SeedService kSeedServices[] = {
    {"monotributo", "Liquidación Monotributo", "monthly"},
    {"balance", "Balance Anual", "annual"},
    {"sueldos", "Liquidación de Sueldos", "monthly"},
    {"asesoramiento", "Asesoramiento", "monthly"},
    {"ganancias", "Liquidación Ganancias", "monthly"},
    {"iibb", "Ingresos Brutos", "monthly"},
};
} // namespace

// A null clock means the system's. The progress callback may be empty; runStepsFrom tests it
// before each call.
SchemaMigrator::SchemaMigrator(db::SqliteConnection& connection, const Clock* clock, Progress progress)
    : m_connection(connection), m_clock(clock ? *clock : systemClock()), m_progress(std::move(progress))
{
}

// Callers check no result: a failed statement has to surface as an exception, since that is what
// makes the transaction code roll back.
void SchemaMigrator::exec(const QString& sql)
{
    m_connection.execute(sql);
}

// Version 0 is what SQLite reports for a file that never stored one, so it means an empty file to
// build. The current version returns without writing. A negative or newer version throws before
// any statement that writes, which is what lets the message for a newer file say that it was left
// unchanged.
void SchemaMigrator::run()
{
    const int from = m_connection.userVersion();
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

// Runs the steps whose target is above the stored version: from 5, targets 2 to 5 are skipped and
// 6 is the first to run. Each step commits by itself, so those already done survive a later
// failure.
void SchemaMigrator::runStepsFrom(int from)
{
    for (int target = 2; target <= kSchemaVersion; ++target) {
        if (from >= target)
            continue;
        // Told before the step starts. The first number is the version the file had when the
        // upgrade began, and it stays the same through all the calls.
        if (m_progress)
            m_progress(from, kSchemaVersion, target);
        if (target != 8 && target != 9) {
            runStepInTransaction(target);
            continue;
        }
        // The table rebuilds run without foreign-key enforcement. SQLite ignores that switch
        // inside a transaction, so it goes around it, and the connection's own setting (off in
        // every opening) comes back afterwards, also when the step fails.
        const bool enforced = std::get<qint64>(m_connection.query(QStringLiteral("PRAGMA foreign_keys")).scalar()) != 0;
        // With enforcement on, DROP TABLE first deletes the table's rows, which would set off ON
        // DELETE actions in the tables that refer to it, or fail on a RESTRICT. Steps 8 and 9 drop
        // and replace tables that others refer to or that hold references.
        setForeignKeys(false);
        try {
            runStepInTransaction(target);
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

// Runs one step and stores its number in a transaction of its own. The caller must have none open,
// because SQLite does not nest BEGIN.
void SchemaMigrator::runStepInTransaction(int target)
{
    using Step = void (SchemaMigrator::*)();
    static const Step steps[] = {
        &SchemaMigrator::upgradeFromV1ToV2,   &SchemaMigrator::upgradeFromV2ToV3,   &SchemaMigrator::upgradeFromV3ToV4,
        &SchemaMigrator::upgradeFromV4ToV5,   &SchemaMigrator::upgradeFromV5ToV6,   &SchemaMigrator::upgradeFromV6ToV7,
        &SchemaMigrator::upgradeFromV7ToV8,   &SchemaMigrator::upgradeFromV8ToV9,   &SchemaMigrator::upgradeFromV9ToV10,
        &SchemaMigrator::upgradeFromV10ToV11, &SchemaMigrator::upgradeFromV11ToV12, &SchemaMigrator::upgradeFromV12ToV13,
        &SchemaMigrator::upgradeFromV13ToV14, &SchemaMigrator::upgradeFromV14ToV15, &SchemaMigrator::upgradeFromV15ToV16,
        &SchemaMigrator::upgradeFromV16ToV17, &SchemaMigrator::upgradeFromV17ToV18, &SchemaMigrator::upgradeFromV18ToV19,
        &SchemaMigrator::upgradeFromV19ToV20, &SchemaMigrator::upgradeFromV20ToV21, &SchemaMigrator::upgradeFromV21ToV22,
        &SchemaMigrator::upgradeFromV22ToV23, &SchemaMigrator::upgradeFromV23ToV24, &SchemaMigrator::upgradeFromV24ToV25,
        &SchemaMigrator::upgradeFromV25ToV26, &SchemaMigrator::upgradeFromV26ToV27, &SchemaMigrator::upgradeFromV27ToV28,
        &SchemaMigrator::upgradeFromV28ToV29, &SchemaMigrator::upgradeFromV29ToV30, &SchemaMigrator::upgradeFromV30ToV31,
        &SchemaMigrator::upgradeFromV31ToV32, &SchemaMigrator::upgradeFromV32ToV33, &SchemaMigrator::upgradeFromV33ToV34,
        &SchemaMigrator::upgradeFromV34ToV35, &SchemaMigrator::upgradeFromV35ToV36, &SchemaMigrator::upgradeFromV36ToV37,
        &SchemaMigrator::upgradeFromV37ToV38, &SchemaMigrator::upgradeFromV38ToV39, &SchemaMigrator::upgradeFromV39ToV40,
        &SchemaMigrator::upgradeFromV40ToV41, &SchemaMigrator::upgradeFromV41ToV42, &SchemaMigrator::upgradeFromV42ToV43,
        &SchemaMigrator::upgradeFromV43ToV44, &SchemaMigrator::upgradeFromV44ToV45, &SchemaMigrator::upgradeFromV45ToV46,
        &SchemaMigrator::upgradeFromV46ToV47, &SchemaMigrator::upgradeFromV47ToV48, &SchemaMigrator::upgradeFromV48ToV49,
        &SchemaMigrator::upgradeFromV49ToV50, &SchemaMigrator::upgradeFromV50ToV51, &SchemaMigrator::upgradeFromV51ToV52,
        &SchemaMigrator::upgradeFromV52ToV53,
    };
    // Target t takes slot t - 2: target 2 is slot 0 and target 53 is slot 51. A new step needs its
    // entry at the end together with a higher kSchemaVersion. A missing or extra entry stops the
    // build here, but two entries in the wrong order would still compile.
    static_assert(std::size(steps) == kSchemaVersion - 1);
    // Each step is atomic and the stored version moves with it, so a failed upgrade stops at
    // a consistent version and a retry continues from there.
    exec(QStringLiteral("BEGIN IMMEDIATE"));
    try {
        (this->*steps[target - 2])();
        // SQLite keeps the user version in the database header, under the same transaction as the
        // tables, so a rollback brings back the old number along with the old schema.
        m_connection.setUserVersion(target);
        exec(QStringLiteral("COMMIT"));
    } catch (...) {
        // On some errors, such as a full disk, SQLite may roll back by itself. A ROLLBACK with no
        // transaction open would then fail and take the place of the error that matters.
        if (m_connection.inTransaction())
            exec(QStringLiteral("ROLLBACK"));
        throw;
    }
}

void SchemaMigrator::setForeignKeys(bool on)
{
    exec(on ? QStringLiteral("PRAGMA foreign_keys = ON") : QStringLiteral("PRAGMA foreign_keys = OFF"));
}

// Builds the whole schema in one transaction, so a failure leaves version 0 and the next run comes
// back here. The steps are called directly because runStepInTransaction would open a second
// transaction. The stored version jumps to kSchemaVersion, so steps not called below will not run
// on this file later: what they add must come from the table definitions or from the statements
// here.
void SchemaMigrator::create()
{
    exec(QStringLiteral("BEGIN IMMEDIATE"));
    try {
        for (const db::TableInfo* table : allTablesInCreationOrder())
            createTable(*table);

        // The services go in before seedDefaultEligibility, whose cross join pairs only the rows
        // already present. The names hold accented letters, hence fromUtf8.
        for (const SeedService& service : kSeedServices) {
            db::SqlParams params{QString::fromUtf8(service.code), QString::fromUtf8(service.name),
                                 QString::fromUtf8(service.periodicity)};
            m_connection.execute(QStringLiteral("INSERT INTO \"services\" (\"code\", \"name\", \"periodicity\") VALUES (?, ?, ?)"),
                                 params);
        }
        exec(QStringLiteral("CREATE INDEX IF NOT EXISTS idx_change_events_entity ON change_events(entity_type, entity_id, timestamp DESC)"));
        exec(QStringLiteral("CREATE INDEX IF NOT EXISTS idx_change_events_timestamp ON change_events(timestamp DESC)"));
        // seedMonotributoSubcategorias returns without a word when the Monotributista row is
        // absent, so the base categorías come first. The eligibility pairs come last: six services
        // by six base categorías make 36 rows in a new file.
        seedBaseCategorias();
        seedMonotributoSubcategorias();
        seedDefaultEligibility();
        exec(QStringLiteral("CREATE UNIQUE INDEX IF NOT EXISTS idx_master_fee_categoria ON master_fee(service_id, categoria_id, effective_from) WHERE categoria_id IS NOT NULL"));
        exec(QStringLiteral("CREATE UNIQUE INDEX IF NOT EXISTS idx_master_fee_subcategoria ON master_fee(service_id, subcategoria_id, effective_from) WHERE subcategoria_id IS NOT NULL"));
        exec(QStringLiteral("CREATE UNIQUE INDEX IF NOT EXISTS idx_fee_accrual_unique ON ledger_entry (client_id, service_id, period) WHERE entry_type = 'fee_accrual' AND reverts_entry_id IS NULL"));
        exec(QStringLiteral("CREATE INDEX IF NOT EXISTS idx_client_credentials_client ON client_credentials(client_id)"));
        exec(QStringLiteral("CREATE INDEX IF NOT EXISTS idx_client_credentials_system ON client_credentials(system)"));
        exec(QStringLiteral("CREATE UNIQUE INDEX IF NOT EXISTS idx_whatsapp_templates_name_language ON whatsapp_templates(name, language)"));
        exec(QStringLiteral("CREATE UNIQUE INDEX IF NOT EXISTS idx_whatsapp_sent_messages_wamid ON whatsapp_sent_messages(wamid)"));
        exec(QStringLiteral("CREATE INDEX IF NOT EXISTS idx_whatsapp_sent_messages_run_id ON whatsapp_sent_messages(run_id)"));
        // This row must exist before step 42 runs below, since that step's UPDATE copies one of
        // its preferences into three others. The columns not named here take their defaults.
        exec(QStringLiteral("INSERT INTO \"app_preferences\" (\"id\") VALUES (1)"));

        // These steps may find their tables or columns already made by the definitions, so they
        // lean on IF NOT EXISTS, hasTable and hasColumn. Their UPDATE and DELETE statements meet
        // only the preferences row and empty ledger tables. A step added later has to be called
        // here too, in order, unless the table definitions already cover it.
        upgradeFromV41ToV42();
        upgradeFromV42ToV43();
        upgradeFromV43ToV44();
        upgradeFromV44ToV45();
        upgradeFromV45ToV46();
        upgradeFromV46ToV47();
        upgradeFromV47ToV48();
        upgradeFromV48ToV49();
        upgradeFromV49ToV50();
        upgradeFromV50ToV51();
        upgradeFromV51ToV52();
        upgradeFromV52ToV53();

        m_connection.setUserVersion(kSchemaVersion);
        exec(QStringLiteral("COMMIT"));
    } catch (...) {
        if (m_connection.inTransaction())
            exec(QStringLiteral("ROLLBACK"));
        throw;
    }
}

// Uses the table's present definition, also when an old step calls it. A file upgraded from
// version 1 thus gets at step 2 a studio_settings that already has backup_dir, and step 4 must
// find the column there and skip it.
void SchemaMigrator::createTable(const db::TableInfo& table)
{
    exec(table.createSql());
}

// The name is compared with its letter case, although SQLite itself ignores case in column names,
// so pass it as declared. A table that does not exist gives no rows and so false; the ALTER TABLE
// that follows then fails.
bool SchemaMigrator::hasColumn(const QString& table, const QString& column)
{
    // PRAGMA takes no parameters; table names here are our own constants.
    const db::QueryResult info = m_connection.query(QStringLiteral("PRAGMA table_info('%1')").arg(table));
    const int nameIndex = info.indexOf(QStringLiteral("name"));
    for (const auto& row : info.rows) {
        if (std::get<QString>(row[std::size_t(nameIndex)]) == column)
            return true;
    }
    return false;
}

// Needed before a statement that names a table the file may lack, because SQLite would refuse to
// prepare it, and before createTable where the table may already be there.
bool SchemaMigrator::hasTable(const QString& table)
{
    db::SqlParams params{table};
    return !m_connection.query(QStringLiteral("SELECT name FROM sqlite_master WHERE type='table' AND name=?"), params)
                .isEmpty();
}

// Adds the column from a declaration written as SQL text. When the column is already there its
// declaration is not compared, so another default or CHECK stays as it was. SQLite adds a NOT NULL
// column only with a non-null default, so a NOT NULL declaration passed here must carry one.
void SchemaMigrator::safeAddColumnRaw(const QString& table, const QString& column, const QString& declaration)
{
    if (!hasColumn(table, column))
        exec(QStringLiteral("ALTER TABLE \"%1\" ADD COLUMN \"%2\" %3").arg(table, column, declaration));
}

// Takes the declaration from the table's definition. The definition is consulted before the file,
// so a misspelt or removed column throws on any file, not just on those that lack it. A column
// that old steps add this way cannot leave the definition while those steps remain.
void SchemaMigrator::safeAddColumnTyped(const db::TableInfo& table, const QString& column)
{
    if (table.columnIndex(column) < 0)
        throw StateError(QStringLiteral("%1 has no column %2").arg(table.sqlName, column));
    if (!hasColumn(table.sqlName, column))
        addColumnTyped(table, column);
}

// Adds without looking at the file: if the column is there already, SQLite reports a duplicate and
// the step is undone. The steps call it directly only for ledger_entry, a table that no upgrade
// step creates.
void SchemaMigrator::addColumnTyped(const db::TableInfo& table, const QString& column)
{
    const int index = table.columnIndex(column);
    if (index < 0)
        throw StateError(QStringLiteral("%1 has no column %2").arg(table.sqlName, column));
    exec(QStringLiteral("ALTER TABLE \"%1\" ADD COLUMN %2").arg(table.sqlName, table.columns[std::size_t(index)].definitionSql()));
}

// Can be repeated: a categoría found by its name is skipped and keeps its own orden and es_base.
// Called by step 7 and when building a new file.
void SchemaMigrator::seedBaseCategorias()
{
    for (int i = 0; i < int(std::size(kBaseCategorias)); ++i) {
        const QString nombre = QString::fromUtf8(kBaseCategorias[i].nombre);
        db::SqlParams lookup{nombre};
        if (!m_connection.query(QStringLiteral("SELECT id FROM categorias WHERE nombre = ?"), lookup).isEmpty())
            continue;
        db::SqlParams insert{nombre, qint64(i)};
        m_connection.execute(QStringLiteral("INSERT INTO \"categorias\" (\"nombre\", \"orden\", \"es_base\") VALUES (?, ?, 1)"), insert);
    }
}

// Gives Monotributista the subcategorías A to K: 65 + 0 is 'A' and 65 + 10 is 'K', with orden 0 to
// 10. Letters already present under that categoría are skipped, and without the categoría nothing
// is inserted.
void SchemaMigrator::seedMonotributoSubcategorias()
{
    db::SqlParams lookup{QStringLiteral("Monotributista")};
    const db::QueryResult found = m_connection.query(QStringLiteral("SELECT id FROM categorias WHERE nombre = ?"), lookup);
    if (found.isEmpty())
        return;
    const qint64 categoriaId = std::get<qint64>(found.scalar());
    for (int i = 0; i <= 10; ++i) {
        const QString letter(QChar(char16_t(65 + i)));
        db::SqlParams exists{categoriaId, letter};
        if (!m_connection.query(QStringLiteral("SELECT id FROM subcategorias WHERE categoria_id = ? AND nombre = ?"), exists)
                 .isEmpty())
            continue;
        db::SqlParams insert{categoriaId, letter, qint64(i)};
        m_connection.execute(
            QStringLiteral("INSERT INTO \"subcategorias\" (\"categoria_id\", \"nombre\", \"orden\") VALUES (?, ?, ?)"), insert);
    }
}

// Makes each service available to each base categoría. OR IGNORE passes over a pair that the
// table's key already holds instead of failing the whole statement.
void SchemaMigrator::seedDefaultEligibility()
{
    exec(QStringLiteral("INSERT OR IGNORE INTO service_category_eligibility (service_id, categoria_id) "
                        "SELECT s.id, c.id FROM services s CROSS JOIN categorias c WHERE c.es_base = 1"));
}

// Turns the old text codes into categoría ids, for clients and for prices: a client with category
// 'exento_cf' gets the id of "Exento / Consumidor Final". Only empty references are filled. Codes
// that match no entry stay NULL, and step 8 gives those rows "No aplica".
void SchemaMigrator::backfillCategoriaIdsFromLegacyCodes()
{
    for (const BaseCategoria& base : kBaseCategorias) {
        if (!base.legacyCode)
            continue;
        db::SqlParams lookup{QString::fromUtf8(base.nombre)};
        const db::QueryResult found = m_connection.query(QStringLiteral("SELECT id FROM categorias WHERE nombre = ?"), lookup);
        if (found.isEmpty())
            continue;
        // Both UPDATE statements take their parameters in this order, the id first and then the
        // code.
        db::SqlParams params{found.scalar(), QString::fromUtf8(base.legacyCode)};
        m_connection.execute(QStringLiteral("UPDATE clients SET categoria_id = ? WHERE category = ? AND categoria_id IS NULL"),
                             params);
        m_connection.execute(
            QStringLiteral("UPDATE master_fee SET categoria_id = ? WHERE client_category = ? AND categoria_id IS NULL"), params);
    }
}

void SchemaMigrator::upgradeFromV1ToV2()
{
    createTable(studioSettingsTable());
}

// Adds service_id and fills it from the text of each fee accrual: a description containing
// "servicio #12" gives 12. Rows with no description, no match or a number too large for 64 bits
// keep NULL, and the duplicate check of step 11 leaves such rows out.
void SchemaMigrator::upgradeFromV2ToV3()
{
    addColumnTyped(ledgerEntriesTable(), QStringLiteral("service_id"));
    // Fee accruals of this era named their service only in the description.
    static const QRegularExpression servicePattern(QStringLiteral(R"(servicio #(\d+))"));
    const db::QueryResult accruals =
        m_connection.query(QStringLiteral("SELECT id, description FROM ledger_entry WHERE entry_type = 'fee_accrual'"));
    for (const auto& row : accruals.rows) {
        const auto* description = std::get_if<QString>(&row[1]);
        if (!description)
            continue;
        const QRegularExpressionMatch match = servicePattern.match(*description);
        if (!match.hasMatch())
            continue;
        bool ok = false;
        const qint64 serviceId = match.captured(1).toLongLong(&ok);
        if (!ok)
            continue;
        db::SqlParams params{serviceId, row[0]};
        m_connection.execute(QStringLiteral("UPDATE ledger_entry SET service_id = ? WHERE id = ?"), params);
    }
}

void SchemaMigrator::upgradeFromV3ToV4()
{
    safeAddColumnTyped(studioSettingsTable(), QStringLiteral("backup_dir"));
}

void SchemaMigrator::upgradeFromV4ToV5()
{
    createTable(whatsAppSettingsTable());
}

void SchemaMigrator::upgradeFromV5ToV6()
{
    createTable(changeEventsTable());
    exec(QStringLiteral("CREATE INDEX IF NOT EXISTS idx_change_events_entity ON change_events(entity_type, entity_id, timestamp DESC)"));
    exec(QStringLiteral("CREATE INDEX IF NOT EXISTS idx_change_events_timestamp ON change_events(timestamp DESC)"));
}

// Moves clients and prices from text codes to categoría ids. The order is fixed: the tables before
// their seeds, and the seeds before the backfill, which finds each categoría by name. The new
// clients and master_fee columns are plain integers here; step 8 rebuilds both tables with the
// references and without the old text columns.
void SchemaMigrator::upgradeFromV6ToV7()
{
    createTable(categoriasTable());
    createTable(subcategoriasTable());
    exec(QStringLiteral("ALTER TABLE clients ADD COLUMN categoria_id INTEGER"));
    exec(QStringLiteral("ALTER TABLE clients ADD COLUMN subcategoria_id INTEGER"));
    exec(QStringLiteral("ALTER TABLE master_fee ADD COLUMN categoria_id INTEGER"));
    addColumnTyped(ledgerEntriesTable(), QStringLiteral("categoria_id_at_time"));
    addColumnTyped(ledgerEntriesTable(), QStringLiteral("subcategoria_id_at_time"));
    seedBaseCategorias();
    seedMonotributoSubcategorias();
    backfillCategoriaIdsFromLegacyCodes();
}

// Both rebuilds share the step's transaction, so a price conflict found by the second one also
// undoes the first, and the file stays at version 7 with both old columns.
void SchemaMigrator::upgradeFromV7ToV8()
{
    dropLegacyClientsCategoryColumn();
    dropLegacyMasterFeeClientCategoryColumn();
}

// Finds the categoría for rows that have none. The argument is the subject of the Spanish message,
// such as "los clientes 3 y 7", so that the user learns which rows stopped the upgrade when "No
// aplica" is gone.
qint64 SchemaMigrator::noAplicaIdFor(const QString& rowsWithoutCategoria)
{
    db::SqlParams lookup{QStringLiteral("No aplica")};
    const db::QueryResult found = m_connection.query(QStringLiteral("SELECT id FROM categorias WHERE nombre = ?"), lookup);
    if (found.isEmpty()) {
        throw SchemaUpgradeConflictException(
            QStringLiteral("No se puede actualizar la base de datos a la versión 8: %1 no tienen una categoría base y "
                           "falta la categoría \"No aplica\" para asignársela.")
                .arg(rowsWithoutCategoria));
    }
    return std::get<qint64>(found.scalar());
}

// Rebuilds clients without its category column by copying into a new table and renaming it. Rows
// lacking a categoría are settled first, because the copy would fail on the NOT NULL column.
void SchemaMigrator::dropLegacyClientsCategoryColumn()
{
    // A legacy code that names no base categoría left the reference empty; the rebuilt column
    // is NOT NULL, so such clients take "No aplica" instead of blocking the copy.
    const db::QueryResult orphans = m_connection.query(QStringLiteral("SELECT id FROM clients WHERE categoria_id IS NULL"));
    if (!orphans.isEmpty()) {
        QStringList ids;
        for (const auto& row : orphans.rows)
            ids << textOf(row[0]);
        db::SqlParams params{noAplicaIdFor(QStringLiteral("los clientes %1").arg(joinedList(ids)))};
        m_connection.execute(QStringLiteral("UPDATE clients SET categoria_id = ? WHERE categoria_id IS NULL"), params);
    }
    exec(QStringLiteral(
        "CREATE TABLE clients_new (id INTEGER PRIMARY KEY AUTOINCREMENT, business_name TEXT NOT NULL, cuit TEXT UNIQUE, "
        "categoria_id INTEGER NOT NULL REFERENCES categorias(id) ON DELETE RESTRICT, "
        "subcategoria_id INTEGER REFERENCES subcategorias(id) ON DELETE SET NULL, phone TEXT, email TEXT, address TEXT, "
        "status TEXT NOT NULL DEFAULT 'active' CHECK (status IN ('active','suspended','baja')), notes TEXT, "
        "created_at INTEGER NOT NULL DEFAULT (CAST(strftime('%s', CURRENT_TIMESTAMP) AS INTEGER)))"));
    // The ids are copied as they are, since other tables refer to clients by them. Both column
    // lists are written out, so the category column is left behind and the result does not depend
    // on the order of columns in the old table.
    exec(QStringLiteral(
        "INSERT INTO clients_new (id, business_name, cuit, categoria_id, subcategoria_id, phone, email, address, status, "
        "notes, created_at) SELECT id, business_name, cuit, categoria_id, subcategoria_id, phone, email, address, status, "
        "notes, created_at FROM clients"));
    // The drop comes before the rename to free the name. The clients_new name must be gone at the
    // end, which the rename also sees to.
    exec(QStringLiteral("DROP TABLE clients"));
    exec(QStringLiteral("ALTER TABLE clients_new RENAME TO clients"));
}

// Rebuilds master_fee without client_category. Rows lacking a categoría are to receive "No
// aplica", and that can make two prices equal, so the clashes are looked for as if the fallback
// were already in place, before any price is changed.
void SchemaMigrator::dropLegacyMasterFeeClientCategoryColumn()
{
    // Set only when some price lacks a categoría. Otherwise COALESCE in the query below never
    // reaches it, and its initial value has no effect.
    db::SqlValue fallback;
    const db::QueryResult orphans = m_connection.query(QStringLiteral("SELECT id FROM master_fee WHERE categoria_id IS NULL"));
    if (!orphans.isEmpty()) {
        QStringList ids;
        for (const auto& row : orphans.rows)
            ids << textOf(row[0]);
        fallback = noAplicaIdFor(QStringLiteral("los precios %1").arg(joinedList(ids)));
    }
    // Price rows that would end up with the same service, categoría and start date would
    // collapse into one under the rebuilt table's unique key: name them instead.
    db::SqlParams clashParams{fallback, fallback};
    // The window count keeps every row of a clashing group, where GROUP BY would give one row per
    // group and lose the ids. For example, with "No aplica" as id 6, price 4 with categoría 6 and
    // price 9 with none, for the same service and start date, both come back with n = 2. The
    // fallback is bound twice because the expression appears twice.
    const db::QueryResult clashes = m_connection.query(
        QStringLiteral("SELECT id, service_id, categoria, effective_from, (SELECT nombre FROM categorias WHERE id = categoria) "
                       "FROM (SELECT id, service_id, COALESCE(categoria_id, ?) AS categoria, effective_from, "
                       "COUNT(*) OVER (PARTITION BY service_id, COALESCE(categoria_id, ?), effective_from) AS n "
                       "FROM master_fee) WHERE n > 1 ORDER BY service_id, categoria, effective_from, id"),
        clashParams);
    if (!clashes.isEmpty()) {
        // The map sorts by the text of the slot, so a separate list keeps the slots in the order
        // of the query. Each slot ends up as one phrase, such as "los precios 4 y 9 (servicio 2,
        // …)".
        std::map<QString, QStringList> groups; // key: description of the slot, value: price ids
        QStringList order;
        for (const auto& row : clashes.rows) {
            const QString slot = QStringLiteral("servicio %1, categoría \"%2\", desde %3")
                                     .arg(textOf(row[1]), textOf(row[4]), textOf(row[3]));
            if (!groups.count(slot))
                order << slot;
            groups[slot] << textOf(row[0]);
        }
        QStringList parts;
        for (const QString& slot : order)
            parts << QStringLiteral("los precios %1 (%2)").arg(joinedList(groups[slot]), slot);
        throw SchemaUpgradeConflictException(
            QStringLiteral("No se puede actualizar la base de datos a la versión 8: %1 quedarían repetidos al pasar a "
                           "categorías. Resolvelo a mano antes de actualizar.")
                .arg(parts.join(QStringLiteral("; "))));
    }
    // Reached only when no clash was found, so these rows can take the fallback without breaking
    // the unique key of the table built next.
    if (!orphans.isEmpty()) {
        db::SqlParams params{fallback};
        m_connection.execute(QStringLiteral("UPDATE master_fee SET categoria_id = ? WHERE categoria_id IS NULL"), params);
    }
    exec(QStringLiteral(
        "CREATE TABLE master_fee_new (id INTEGER PRIMARY KEY AUTOINCREMENT, "
        "service_id INTEGER NOT NULL REFERENCES services(id) ON DELETE RESTRICT, "
        "categoria_id INTEGER NOT NULL REFERENCES categorias(id) ON DELETE RESTRICT, "
        "amount_cents INTEGER NOT NULL CHECK (amount_cents >= 0), effective_from TEXT NOT NULL, "
        "created_at INTEGER NOT NULL DEFAULT (CAST(strftime('%s', CURRENT_TIMESTAMP) AS INTEGER)), "
        "UNIQUE (service_id, categoria_id, effective_from))"));
    exec(QStringLiteral("INSERT INTO master_fee_new (id, service_id, categoria_id, amount_cents, effective_from, created_at) "
                        "SELECT id, service_id, categoria_id, amount_cents, effective_from, created_at FROM master_fee"));
    exec(QStringLiteral("DROP TABLE master_fee"));
    exec(QStringLiteral("ALTER TABLE master_fee_new RENAME TO master_fee"));
}

// Adds the kind of service and its price level, then lets a price belong to a subcategoría. The
// added columns are NOT NULL, so existing services take the defaults: recurring, dependent on the
// categoría and priced by categoría.
void SchemaMigrator::upgradeFromV8ToV9()
{
    exec(QStringLiteral("ALTER TABLE services ADD COLUMN tipo TEXT NOT NULL DEFAULT 'recurring' CHECK (tipo IN ('recurring','one_time','both'))"));
    exec(QStringLiteral("ALTER TABLE services ADD COLUMN depende_de_categoria INTEGER NOT NULL DEFAULT 1"));
    exec(QStringLiteral("ALTER TABLE services ADD COLUMN price_level TEXT NOT NULL DEFAULT 'categoria' CHECK (price_level IN ('categoria','subcategoria'))"));
    recreateMasterFeeForT6();
    createTable(serviceCategoryEligibilityTable());
    // A plain INSERT is enough, because the table was created just above and holds no pairs yet.
    // Services already in the file become available to the base categorías only; others that the
    // studio added get no pair.
    exec(QStringLiteral("INSERT INTO service_category_eligibility (service_id, categoria_id) "
                        "SELECT s.id, c.id FROM services s CROSS JOIN categorias c WHERE c.es_base = 1"));
}

// A price now names either a categoría or a subcategoría, and the CHECK refuses both or neither.
// SQLite cannot drop a NOT NULL or add a table CHECK with a plain ALTER TABLE of the kind used
// here, so the table is rebuilt with the same ids.
void SchemaMigrator::recreateMasterFeeForT6()
{
    exec(QStringLiteral(
        "CREATE TABLE master_fee_new (id INTEGER PRIMARY KEY AUTOINCREMENT, "
        "service_id INTEGER NOT NULL REFERENCES services(id) ON DELETE RESTRICT, "
        "categoria_id INTEGER REFERENCES categorias(id) ON DELETE RESTRICT, "
        "subcategoria_id INTEGER REFERENCES subcategorias(id) ON DELETE RESTRICT, "
        "amount_cents INTEGER NOT NULL CHECK (amount_cents >= 0), effective_from TEXT NOT NULL, "
        "created_at INTEGER NOT NULL DEFAULT (CAST(strftime('%s', CURRENT_TIMESTAMP) AS INTEGER)), "
        "CHECK ((categoria_id IS NOT NULL AND subcategoria_id IS NULL) OR (categoria_id IS NULL AND subcategoria_id IS NOT NULL)))"));
    // The rows pass the CHECK as they are: step 8 left categoria_id NOT NULL, and subcategoria_id
    // is copied as NULL.
    exec(QStringLiteral("INSERT INTO master_fee_new (id, service_id, categoria_id, subcategoria_id, amount_cents, "
                        "effective_from, created_at) SELECT id, service_id, categoria_id, NULL, amount_cents, "
                        "effective_from, created_at FROM master_fee"));
    exec(QStringLiteral("DROP TABLE master_fee"));
    exec(QStringLiteral("ALTER TABLE master_fee_new RENAME TO master_fee"));
    // The rebuilt table has no UNIQUE clause, so these two partial indexes carry the rule from
    // here on, one for each kind of price: a single amount per service, target and start date.
    exec(QStringLiteral("CREATE UNIQUE INDEX idx_master_fee_categoria ON master_fee(service_id, categoria_id, effective_from) WHERE categoria_id IS NOT NULL"));
    exec(QStringLiteral("CREATE UNIQUE INDEX idx_master_fee_subcategoria ON master_fee(service_id, subcategoria_id, effective_from) WHERE subcategoria_id IS NOT NULL"));
}

// Step 8 rebuilt clients from a fixed list of columns without tipo, so the column can be added
// without looking first. All existing clients and assignments start as recurring; step 12 then
// corrects the assignments from their service.
void SchemaMigrator::upgradeFromV9ToV10()
{
    exec(QStringLiteral("ALTER TABLE clients ADD COLUMN tipo TEXT NOT NULL DEFAULT 'recurring' CHECK (tipo IN ('recurring','one_time'))"));
    exec(QStringLiteral("ALTER TABLE service_assignment ADD COLUMN mode TEXT NOT NULL DEFAULT 'recurring' CHECK (mode IN ('recurring','one_time'))"));
}

// Makes a second live fee accrual for the same client, service and period impossible, and adds the
// flow tables. Accruals that already repeat are reported instead of removed, and the file stays at
// version 10 until the user settles them.
void SchemaMigrator::upgradeFromV10ToV11()
{
    // The filter mirrors the unique index created at the end of the step. Rows without a service
    // are left out because a unique index treats NULLs as different from each other, so they
    // cannot clash. The report stops at ten groups; more may be waiting after those are solved.
    const db::QueryResult duplicates = m_connection.query(QStringLiteral(
        "SELECT client_id, service_id, period, COUNT(*) AS dup FROM ledger_entry WHERE entry_type = 'fee_accrual' AND "
        "reverts_entry_id IS NULL AND service_id IS NOT NULL GROUP BY client_id, service_id, period "
        "HAVING COUNT(*) > 1 LIMIT 10"));
    if (!duplicates.isEmpty()) {
        std::vector<DuplicateAccrual> found;
        for (const auto& row : duplicates.rows) {
            const auto* period = std::get_if<QString>(&row[2]);
            found.emplace_back(optionalInteger(row[0]).value_or(0), optionalInteger(row[1]), period ? *period : QString(),
                               optionalInteger(row[3]).value_or(0));
        }
        throw LedgerDuplicateAccrualMigrationException(std::move(found));
    }
    createTable(flowsTable());
    createTable(flowActionsTable());
    createTable(flowRunsTable());
    createTable(flowRunActionResultsTable());
    exec(QStringLiteral("CREATE UNIQUE INDEX IF NOT EXISTS idx_fee_accrual_unique ON ledger_entry (client_id, service_id, period) WHERE entry_type = 'fee_accrual' AND reverts_entry_id IS NULL"));
}

// Copies the service's kind to the assignment when it is recurring or one_time. For a service
// marked both, or one that no longer exists, the condition is not true and the assignment keeps
// the mode it has.
void SchemaMigrator::upgradeFromV11ToV12()
{
    exec(QStringLiteral(
        "UPDATE service_assignment SET mode = (SELECT s.tipo FROM services s WHERE s.id = service_assignment.service_id) "
        "WHERE (SELECT s.tipo FROM services s WHERE s.id = service_assignment.service_id) IN ('recurring', 'one_time')"));
}

// Creates the single preferences row along with its table. Later steps update this row and do not
// insert it, so leaving it out would make their changes to preferences reach nothing.
void SchemaMigrator::upgradeFromV12ToV13()
{
    createTable(appPreferencesTable());
    exec(QStringLiteral("INSERT INTO \"app_preferences\" (\"id\") VALUES (1)"));
}

void SchemaMigrator::upgradeFromV13ToV14()
{
    safeAddColumnTyped(appPreferencesTable(), QStringLiteral("last_auto_backup_at"));
    safeAddColumnTyped(appPreferencesTable(), QStringLiteral("auto_backup_retention"));
}

// Stores each CUIT without dashes. For example "12-3" and "123" are two values to the unique
// column now but one value afterwards, so the clients are compared in their final form before any
// is changed.
void SchemaMigrator::upgradeFromV14ToV15()
{
    // clients.cuit is unique: two CUITs that differ only in their dashes cannot both survive
    // the normalisation, and neither may be dropped, so the step names them and stops.
    const db::QueryResult clashes = m_connection.query(QStringLiteral(
        "SELECT id, normalised FROM (SELECT id, REPLACE(cuit, '-', '') AS normalised, "
        "COUNT(*) OVER (PARTITION BY REPLACE(cuit, '-', '')) AS n FROM clients WHERE cuit IS NOT NULL) "
        "WHERE n > 1 ORDER BY normalised, id"));
    if (!clashes.isEmpty()) {
        std::map<QString, QStringList> groups;
        QStringList order;
        // The message can reach an error report: client ids only, never names or CUITs.
        for (const auto& row : clashes.rows) {
            // The CUIT without dashes serves only as the grouping key; the phrases built below use
            // the ids collected under it.
            const QString normalised = textOf(row[1]);
            if (!groups.count(normalised))
                order << normalised;
            groups[normalised] << textOf(row[0]);
        }
        QStringList parts;
        for (const QString& normalised : order)
            parts << QStringLiteral("los clientes %1 quedarían con el mismo CUIT").arg(joinedList(groups[normalised]));
        throw SchemaUpgradeConflictException(
            QStringLiteral("No se puede actualizar la base de datos a la versión 15: al quitar los guiones del CUIT, %1. "
                           "Resolvelo a mano antes de actualizar.")
                .arg(parts.join(QStringLiteral("; "))));
    }
    // Past the check above, no two clients end up with the same CUIT, so the unique column accepts
    // the whole UPDATE. Rows with NULL stay as they are.
    exec(QStringLiteral("UPDATE clients SET cuit = REPLACE(cuit, '-', '') WHERE cuit IS NOT NULL"));
    exec(QStringLiteral("UPDATE studio_settings SET cuit = REPLACE(cuit, '-', '') WHERE cuit IS NOT NULL"));
}

// SQLite's LOWER changes only ASCII letters and TRIM removes only spaces, so " A@B " becomes
// "a@b". A value made of spaces alone ends as empty text, not as NULL.
void SchemaMigrator::upgradeFromV15ToV16()
{
    exec(QStringLiteral("UPDATE clients SET email = LOWER(TRIM(email)) WHERE email IS NOT NULL AND LENGTH(email) > 0"));
    exec(QStringLiteral("UPDATE studio_settings SET email = LOWER(TRIM(email)) WHERE email IS NOT NULL AND LENGTH(email) > 0"));
}

void SchemaMigrator::upgradeFromV16ToV17()
{
    safeAddColumnRaw(QStringLiteral("app_preferences"), QStringLiteral("theme_mode"),
                     QStringLiteral("TEXT NOT NULL DEFAULT 'system' CHECK (theme_mode IN ('system','light','dark'))"));
}

// The index on client_id serves looking up the credentials of one client, and the one on system
// those of one system. Neither is unique, so a client may have several credentials for the same
// system.
void SchemaMigrator::upgradeFromV17ToV18()
{
    createTable(masterKeyMetaTable());
    createTable(clientCredentialsTable());
    safeAddColumnRaw(QStringLiteral("app_preferences"), QStringLiteral("vault_auto_lock_seconds"),
                     QStringLiteral("INTEGER NOT NULL DEFAULT 600"));
    exec(QStringLiteral("CREATE INDEX IF NOT EXISTS idx_client_credentials_client ON client_credentials(client_id)"));
    exec(QStringLiteral("CREATE INDEX IF NOT EXISTS idx_client_credentials_system ON client_credentials(system)"));
}

// A template is identified by its name and language together, so the same name may exist once in
// each language. The flows columns are checked first because step 11 creates that table from its
// present definition, which already includes them on a file upgraded from before then.
void SchemaMigrator::upgradeFromV18ToV19()
{
    createTable(whatsappTemplatesTable());
    exec(QStringLiteral("CREATE UNIQUE INDEX IF NOT EXISTS idx_whatsapp_templates_name_language ON whatsapp_templates(name, language)"));
    safeAddColumnTyped(flowsTable(), QStringLiteral("template_id"));
    safeAddColumnTyped(flowsTable(), QStringLiteral("variable_mappings_json"));
    safeAddColumnTyped(flowsTable(), QStringLiteral("legacy_payload_json"));
}

void SchemaMigrator::upgradeFromV19ToV20()
{
    safeAddColumnTyped(whatsappTemplatesTable(), QStringLiteral("version"));
    safeAddColumnTyped(whatsappTemplatesTable(), QStringLiteral("meta_name"));
}

void SchemaMigrator::upgradeFromV20ToV21()
{
    createTable(apiLogsTable());
    exec(QStringLiteral("CREATE INDEX IF NOT EXISTS idx_api_logs_timestamp ON api_logs(timestamp DESC)"));
}

// Nothing changes in the file at this version. The empty step keeps its slot in the table of
// steps, and its number is still stored, so the later steps stay aligned with their versions. The
// other empty steps work the same way.
void SchemaMigrator::upgradeFromV21ToV22() {}

// From this version on, a ledger row counts as live while deleted_at is NULL. Steps 39, 41 and 42
// filter by this column and so depend on it being added first.
void SchemaMigrator::upgradeFromV22ToV23()
{
    safeAddColumnTyped(ledgerEntriesTable(), QStringLiteral("deleted_at"));
}

void SchemaMigrator::upgradeFromV23ToV24()
{
    safeAddColumnTyped(whatsAppSettingsTable(), QStringLiteral("connection_verified"));
}

void SchemaMigrator::upgradeFromV24ToV25() {}
void SchemaMigrator::upgradeFromV25ToV26() {}
void SchemaMigrator::upgradeFromV26ToV27() {}

// Takes the 9 out of numbers that start with 549 and have 13 characters. substr counts from 1, so
// position 4 is the first character after 549, and the result is 54 plus the same last ten, 12 in
// all. Its length no longer matches, so a second run would leave it alone.
void SchemaMigrator::upgradeFromV27ToV28()
{
    exec(QStringLiteral("UPDATE clients SET phone = '54' || substr(phone, 4) WHERE phone LIKE '549%' AND length(phone) = 13"));
}

void SchemaMigrator::upgradeFromV28ToV29()
{
    createTable(whatsappSentMessagesTable());
    exec(QStringLiteral("CREATE UNIQUE INDEX IF NOT EXISTS idx_whatsapp_sent_messages_wamid ON whatsapp_sent_messages(wamid)"));
    exec(QStringLiteral("CREATE INDEX IF NOT EXISTS idx_whatsapp_sent_messages_run_id ON whatsapp_sent_messages(run_id)"));
}

// This studio_profile lasts only until step 33 drops it, so a file upgraded from below version 30
// passes through with the table empty. Its SQL is written out here for that reason, with no shared
// definition behind it. The default times are milliseconds, seconds times 1000.
void SchemaMigrator::upgradeFromV29ToV30()
{
    exec(QStringLiteral(
        "CREATE TABLE IF NOT EXISTS studio_profile (id INTEGER NOT NULL CHECK (id = 1), email TEXT NOT NULL, "
        "study_name TEXT NOT NULL, synced_at INTEGER NOT NULL, "
        "created_at INTEGER NOT NULL DEFAULT (strftime('%s', 'now') * 1000), "
        "updated_at INTEGER NOT NULL DEFAULT (strftime('%s', 'now') * 1000), PRIMARY KEY (id))"));
    createTable(termsAcceptanceTable());
}

// Called by steps 31 and 33, so a file that starts at 31 or 32 is served too. Name and email are
// copied apart from each other, and only into an empty field, so a value the studio already typed
// wins and a second call changes nothing that the first one filled.
void SchemaMigrator::copyStudioProfileNameAndEmail()
{
    // Only a profile of exactly one row, id 1, fills what the settings row leaves empty.
    if (!hasTable(QStringLiteral("studio_profile")))
        return;
    exec(QStringLiteral(
        "UPDATE studio_settings SET name = (SELECT study_name FROM studio_profile WHERE id = 1) "
        "WHERE id = 1 AND (name IS NULL OR name = '') AND (SELECT COUNT(*) FROM studio_profile) = 1 "
        "AND EXISTS (SELECT 1 FROM studio_profile WHERE id = 1 AND study_name IS NOT NULL AND study_name <> '')"));
    exec(QStringLiteral(
        "UPDATE studio_settings SET email = (SELECT email FROM studio_profile WHERE id = 1) "
        "WHERE id = 1 AND (email IS NULL OR email = '') AND (SELECT COUNT(*) FROM studio_profile) = 1 "
        "AND EXISTS (SELECT 1 FROM studio_profile WHERE id = 1 AND email IS NOT NULL AND email <> '')"));
}

// The columns come before the copy only for tidiness of the step; the copy uses name and email
// alone. A column missing from the definition of studio_settings would throw and undo all of them
// together.
void SchemaMigrator::upgradeFromV30ToV31()
{
    for (const char* column : {"condicion_iva", "sitio_web", "leyenda_pie", "show_cuit", "show_address", "show_phone",
                               "show_email", "show_logo", "show_legend", "show_website", "show_iva"})
        safeAddColumnTyped(studioSettingsTable(), QString::fromLatin1(column));
    copyStudioProfileNameAndEmail();
}

void SchemaMigrator::upgradeFromV31ToV32()
{
    safeAddColumnTyped(appPreferencesTable(), QStringLiteral("documents_module_seen_v1"));
}

// Takes the last data out of studio_profile and removes it. The copy has to come before the DROP,
// and it fills what is still empty; email_synced_at is taken over whether or not the email itself
// was copied.
void SchemaMigrator::upgradeFromV32ToV33()
{
    safeAddColumnTyped(studioSettingsTable(), QStringLiteral("email_synced_at"));
    copyStudioProfileNameAndEmail();
    // SQLite cannot prepare an UPDATE that names an absent table, even when its condition would
    // match no row, hence this test.
    if (hasTable(QStringLiteral("studio_profile"))) {
        exec(QStringLiteral(
            "UPDATE studio_settings SET email_synced_at = (SELECT synced_at FROM studio_profile WHERE id = 1) "
            "WHERE id = 1 AND (SELECT COUNT(*) FROM studio_profile) = 1 AND EXISTS (SELECT 1 FROM studio_profile WHERE id = 1)"));
    }
    exec(QStringLiteral("DROP TABLE IF EXISTS studio_profile"));
}

void SchemaMigrator::upgradeFromV33ToV34()
{
    createTable(pendingEmailChangeTable());
}

void SchemaMigrator::upgradeFromV34ToV35() {}

void SchemaMigrator::upgradeFromV35ToV36()
{
    safeAddColumnTyped(appPreferencesTable(), QStringLiteral("show_reverted_deleted"));
}

// The clients table rebuilt by step 8 has no parent_id. It is nullable in effect for existing
// clients, which start without a parent.
void SchemaMigrator::upgradeFromV36ToV37()
{
    safeAddColumnTyped(clientsTable(), QStringLiteral("parent_id"));
    safeAddColumnTyped(appPreferencesTable(), QStringLiteral("enable_client_groups"));
}

void SchemaMigrator::upgradeFromV37ToV38()
{
    safeAddColumnTyped(appPreferencesTable(), QStringLiteral("enable_subcategorias"));
}

// Numbers each client's live payments from 1 by date, with the id deciding between equal dates.
// Payments 8 and 9 on one day and payment 5 on a later day get 1, 2 and 3 in that order. Deleted
// payments and other entry types keep NULL, and each client has a series of its own.
void SchemaMigrator::upgradeFromV38ToV39()
{
    safeAddColumnTyped(ledgerEntriesTable(), QStringLiteral("receipt_number"));
    exec(QStringLiteral(
        "UPDATE ledger_entry SET receipt_number = numbered.position FROM (SELECT id, ROW_NUMBER() OVER "
        "(PARTITION BY client_id ORDER BY occurred_at, id) AS position FROM ledger_entry "
        "WHERE entry_type = 'payment' AND deleted_at IS NULL) AS numbered WHERE ledger_entry.id = numbered.id"));
}

void SchemaMigrator::upgradeFromV39ToV40()
{
    safeAddColumnRaw(QStringLiteral("app_preferences"), QStringLiteral("palette"),
                     QStringLiteral("TEXT NOT NULL DEFAULT 'warm' CHECK (palette IN ('cool','warm'))"));
}

// Marks as deleted the live reversals whose reverted entry is already deleted. The time comes from
// the migrator's clock, read once, so all the rows of this step carry the same one and a test can
// fix it. Reversals already deleted keep their own time.
void SchemaMigrator::upgradeFromV40ToV41()
{
    db::SqlParams params{isoUtcText(m_clock.nowUtc())};
    m_connection.execute(QStringLiteral("UPDATE ledger_entry SET deleted_at = ? WHERE entry_type = 'reversal' AND deleted_at "
                                        "IS NULL AND reverts_entry_id IN (  SELECT id FROM ledger_entry WHERE deleted_at IS "
                                        "NOT NULL)"),
                         params);
}

// Splits one preference into three and removes payment applications that a reversal has made void.
// It also runs when a new file is built, where the ledger tables are empty.
void SchemaMigrator::upgradeFromV41ToV42()
{
    for (const char* column : {"show_reverted_deleted_cta_cte", "show_reverted_deleted_devengamientos",
                               "show_reverted_deleted_pagos"})
        safeAddColumnRaw(QStringLiteral("app_preferences"), QString::fromLatin1(column),
                         QStringLiteral("INTEGER NOT NULL DEFAULT 0"));
    // The three new preferences start with the value of the old one, so what the user sees does
    // not change. Nothing guards this UPDATE: running it again later would overwrite the choices
    // made since.
    exec(QStringLiteral("UPDATE app_preferences SET "
                        "  show_reverted_deleted_cta_cte = show_reverted_deleted, "
                        "  show_reverted_deleted_devengamientos = show_reverted_deleted, "
                        "  show_reverted_deleted_pagos = show_reverted_deleted"));
    // Imputations of entries that a live reversal reverts are no longer valid.
    // One pass over the reversals, not one per entry: reverts_entry_id has no index here.
    const QString revertedLive = QStringLiteral(
        "SELECT e.id FROM ledger_entry e WHERE e.deleted_at IS NULL AND e.id IN ("
        "SELECT r.reverts_entry_id FROM ledger_entry r WHERE r.entry_type = 'reversal' AND r.deleted_at IS NULL "
        "AND r.reverts_entry_id IS NOT NULL)");
    // An application links a payment with a fee, and reverting either side voids it, hence one
    // DELETE per column. If payment 10 has a live reversal 12, the applications of 10 go; if 12 is
    // itself deleted, they stay.
    exec(QStringLiteral("DELETE FROM payment_application WHERE payment_entry_id IN (%1)").arg(revertedLive));
    exec(QStringLiteral("DELETE FROM payment_application WHERE fee_entry_id IN (%1)").arg(revertedLive));
}

void SchemaMigrator::upgradeFromV42ToV43()
{
    safeAddColumnRaw(QStringLiteral("master_key_meta"), QStringLiteral("owner_user_id"), QStringLiteral("TEXT"));
    safeAddColumnRaw(QStringLiteral("client_credentials"), QStringLiteral("owner_user_id"), QStringLiteral("TEXT"));
}

// createTable is called only when the table is absent, since on a new file the definitions may
// have created it before this step runs.
void SchemaMigrator::upgradeFromV43ToV44()
{
    if (!hasTable(QStringLiteral("support_tickets_cache")))
        createTable(supportTicketsCacheTable());
}

// Rows already present get encoding version 1 through the default, without an UPDATE.
void SchemaMigrator::upgradeFromV44ToV45()
{
    safeAddColumnRaw(QStringLiteral("master_key_meta"), QStringLiteral("encoding_version"),
                     QStringLiteral("INTEGER NOT NULL DEFAULT 1"));
}

// Creates the tables for ARCA credentials, tokens, delegations and fiscal status. Step 47 calls
// this method again and new files run it too, so any statement added here must be harmless when
// repeated, as IF NOT EXISTS and safeAddColumnRaw are.
void SchemaMigrator::upgradeFromV45ToV46()
{
    exec(QStringLiteral(
        "CREATE TABLE IF NOT EXISTS arca_credentials (id INTEGER PRIMARY KEY AUTOINCREMENT, "
        "cert_fingerprint TEXT NOT NULL UNIQUE, cuit TEXT NOT NULL, valid_until TEXT NOT NULL, "
        "cert_file_path TEXT NOT NULL, key_passphrase_vault_id INTEGER, last_wsaa_login_at TEXT, "
        "status TEXT NOT NULL DEFAULT 'active' CHECK (status IN ('active','expired','revoked')), owner_user_id TEXT)"));
    exec(QStringLiteral(
        "CREATE TABLE IF NOT EXISTS wsaa_tokens (id INTEGER PRIMARY KEY AUTOINCREMENT, service_id TEXT NOT NULL, "
        "cuit_representada TEXT NOT NULL, token_nonce BLOB NOT NULL, token_ct BLOB NOT NULL, sign_nonce BLOB NOT NULL, "
        "sign_ct BLOB NOT NULL, expires_at TEXT NOT NULL, environment TEXT NOT NULL CHECK (environment IN ('homo','prod')), "
        "owner_user_id TEXT)"));
    // One token row per service, CUIT and environment: homo and prod tokens can live side by side,
    // while a renewed token has to replace the row instead of adding another.
    exec(QStringLiteral("CREATE UNIQUE INDEX IF NOT EXISTS idx_wsaa_tokens_service_cuit_env ON wsaa_tokens(service_id, cuit_representada, environment)"));
    exec(QStringLiteral(
        "CREATE TABLE IF NOT EXISTS client_arca_delegation (id INTEGER PRIMARY KEY AUTOINCREMENT, "
        "client_id INTEGER NOT NULL, service TEXT NOT NULL, detected_at TEXT, last_verified_at TEXT, "
        "status TEXT NOT NULL DEFAULT 'unknown' CHECK (status IN ('delegated','not_delegated','unknown')), owner_user_id TEXT)"));
    exec(QStringLiteral("CREATE UNIQUE INDEX IF NOT EXISTS idx_client_arca_delegation_client_service ON client_arca_delegation(client_id, service)"));
    exec(QStringLiteral(
        "CREATE TABLE IF NOT EXISTS client_fiscal_status (id INTEGER PRIMARY KEY AUTOINCREMENT, "
        "client_id INTEGER NOT NULL REFERENCES clients(id) ON DELETE CASCADE, ccma_debt_cents INTEGER, "
        "tributos_debt_cents INTEGER, fetched_at TEXT NOT NULL, scrape_ok INTEGER NOT NULL CHECK (scrape_ok IN (0,1)), "
        "environment TEXT NOT NULL, owner_user_id TEXT)"));
    // One row per client, so this table holds the latest known status and not a history. The row
    // goes with its client when foreign keys are enforced.
    exec(QStringLiteral("CREATE UNIQUE INDEX IF NOT EXISTS idx_client_fiscal_status_client_id ON client_fiscal_status(client_id)"));
    safeAddColumnRaw(QStringLiteral("app_preferences"), QStringLiteral("enable_arca_production"),
                     QStringLiteral("INTEGER NOT NULL DEFAULT 0"));
}

// Runs step 46 again before adding its own column, so a file marked 46 that lacks any of those
// tables or indexes receives them. On a file that has them all, the call changes nothing.
void SchemaMigrator::upgradeFromV46ToV47()
{
    upgradeFromV45ToV46();
    safeAddColumnRaw(QStringLiteral("arca_credentials"), QStringLiteral("key_vault_id"), QStringLiteral("INTEGER"));
}

// pending_key_vault_id is required but declares no reference, so SQLite will not object if the
// vault row it points to disappears.
void SchemaMigrator::upgradeFromV47ToV48()
{
    exec(QStringLiteral(
        "CREATE TABLE IF NOT EXISTS arca_csr_request (id INTEGER PRIMARY KEY AUTOINCREMENT, cuit TEXT NOT NULL, "
        "organization_name TEXT NOT NULL, common_name TEXT NOT NULL, "
        "environment TEXT NOT NULL CHECK (environment IN ('homo','prod')), pending_key_vault_id INTEGER NOT NULL, "
        "created_at TEXT NOT NULL, owner_user_id TEXT)"));
}

void SchemaMigrator::upgradeFromV48ToV49() {}

void SchemaMigrator::upgradeFromV49ToV50()
{
    safeAddColumnRaw(QStringLiteral("app_preferences"), QStringLiteral("nav_sidebar_collapsed"),
                     QStringLiteral("INTEGER NOT NULL DEFAULT 0"));
}

// Existing clients start as not_asked, with no date and no method. The method may be NULL, and
// otherwise must be one of the three listed, so a new way of giving consent needs a change to the
// table and not only to the code.
void SchemaMigrator::upgradeFromV50ToV51()
{
    const QString clients = QStringLiteral("clients");
    safeAddColumnRaw(clients, QStringLiteral("whatsapp_consent_state"),
                     QStringLiteral("TEXT NOT NULL DEFAULT 'not_asked' CHECK (whatsapp_consent_state IN ('not_asked','opted_in','revoked'))"));
    safeAddColumnRaw(clients, QStringLiteral("whatsapp_consent_date"), QStringLiteral("DATETIME"));
    safeAddColumnRaw(clients, QStringLiteral("whatsapp_consent_method"),
                     QStringLiteral("TEXT CHECK (whatsapp_consent_method IS NULL OR whatsapp_consent_method IN ('manual','first_message_reply','reset'))"));
    safeAddColumnRaw(clients, QStringLiteral("owner_user_id"), QStringLiteral("TEXT"));
}

// client_id may be NULL, for a message not tied to a client; the partial index covers just those
// rows. The unique wamid keeps the same message from being stored twice, and the index by client
// and time serves reading one conversation in order.
void SchemaMigrator::upgradeFromV51ToV52()
{
    exec(QStringLiteral(
        "CREATE TABLE IF NOT EXISTS whatsapp_chat_messages (id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, "
        "wamid TEXT NOT NULL, client_id INTEGER REFERENCES clients(id) ON DELETE CASCADE, "
        "direction TEXT NOT NULL CHECK (direction IN ('inbound','outbound')), "
        "type TEXT NOT NULL CHECK (type IN ('text','button','stop','unsupported')), body TEXT, button_payload TEXT, "
        "message_timestamp INTEGER NOT NULL, delivery_status TEXT, owner_user_id TEXT, "
        "created_at INTEGER NOT NULL DEFAULT (CAST(strftime('%s', CURRENT_TIMESTAMP) AS INTEGER)))"));
    exec(QStringLiteral("CREATE UNIQUE INDEX IF NOT EXISTS idx_whatsapp_chat_messages_wamid ON whatsapp_chat_messages(wamid)"));
    exec(QStringLiteral("CREATE INDEX IF NOT EXISTS idx_whatsapp_chat_messages_client ON whatsapp_chat_messages(client_id, message_timestamp ASC)"));
    exec(QStringLiteral("CREATE INDEX IF NOT EXISTS idx_whatsapp_chat_messages_orphan ON whatsapp_chat_messages(client_id) WHERE client_id IS NULL"));
    safeAddColumnRaw(QStringLiteral("whatsapp_settings"), QStringLiteral("last_inbound_cursor"), QStringLiteral("TEXT"));
}

// Adds bank statements, their lines, and the matches between lines and ledger entries. Amounts are
// whole cents.
void SchemaMigrator::upgradeFromV52ToV53()
{
    // The unique content_hash refuses a second import that has the same hash. client_id has no ON
    // DELETE action, so with foreign keys enforced a client that has statements cannot be deleted.
    exec(QStringLiteral(
        "CREATE TABLE IF NOT EXISTS bank_statements (id INTEGER PRIMARY KEY AUTOINCREMENT, "
        "source TEXT NOT NULL CHECK (source IN ('csv_xls','mercado_pago')), bank_profile TEXT, bank_account_id TEXT, "
        "client_id INTEGER NOT NULL REFERENCES clients(id), original_filename TEXT, content_hash TEXT NOT NULL UNIQUE, "
        "imported_at TEXT NOT NULL, imported_by_user_id TEXT, period_from TEXT NOT NULL, period_to TEXT NOT NULL, "
        "total_lines INTEGER NOT NULL, total_amount_cents INTEGER NOT NULL, currency_code TEXT NOT NULL DEFAULT 'ARS', "
        "owner_user_id TEXT)"));
    exec(QStringLiteral(
        "CREATE TABLE IF NOT EXISTS bank_statement_lines (id INTEGER PRIMARY KEY AUTOINCREMENT, "
        "statement_id INTEGER NOT NULL REFERENCES bank_statements(id), occurred_at TEXT NOT NULL, "
        "amount_cents INTEGER NOT NULL, description TEXT NOT NULL, reference TEXT, counterparty TEXT, external_id TEXT, "
        "match_status TEXT NOT NULL DEFAULT 'unmatched' CHECK (match_status IN ('unmatched','partial','full','manual','non_operational')), "
        "non_operational_category TEXT CHECK (non_operational_category IS NULL OR non_operational_category IN ('tax','interest','fee','internal_transfer','other')), "
        "resolution_notes TEXT, owner_user_id TEXT)"));
    // A line may have several matches, each with its own amount, which leaves room for the partial
    // status of a line. ledger_entry_id is a plain integer with no declared reference, so SQLite
    // does not check that the entry exists.
    exec(QStringLiteral(
        "CREATE TABLE IF NOT EXISTS reconciliation_matches (id INTEGER PRIMARY KEY AUTOINCREMENT, "
        "bank_statement_line_id INTEGER NOT NULL REFERENCES bank_statement_lines(id), ledger_entry_id INTEGER NOT NULL, "
        "matched_amount_cents INTEGER NOT NULL, "
        "match_confidence TEXT NOT NULL DEFAULT 'exact' CHECK (match_confidence IN ('exact','partial','manual')), "
        "matched_by TEXT NOT NULL DEFAULT 'auto' CHECK (matched_by IN ('auto','manual')), matched_at TEXT NOT NULL, "
        "matched_by_user_id TEXT, notes TEXT)"));
    // Both indexes start with client_id, so they help searches within one client, by date or by
    // amount, and not searches over the whole ledger.
    exec(QStringLiteral("CREATE INDEX IF NOT EXISTS idx_ledger_entry_client_occurred ON ledger_entry(client_id, occurred_at)"));
    exec(QStringLiteral("CREATE INDEX IF NOT EXISTS idx_ledger_entry_client_amount ON ledger_entry(client_id, amount_cents)"));
    exec(QStringLiteral("CREATE INDEX IF NOT EXISTS idx_bank_statement_lines_unmatched ON bank_statement_lines(statement_id, match_status)"));
}

} // namespace tallyra
