#include "schema/tallyra_database.h"
#include "db/disk_open.h"
#include "categories/schema/category_tables.h"
#include "client/schema/client_tables.h"
#include "ledger/schema/ledger_tables.h"
#include "service_catalog/schema/service_catalog_tables.h"
#include "db/sqlite/sqlite_connection.h"
#include "db/table/typed_ops.h"
#include "support/run_task.h"
#include "support/temp_home.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>

#include <set>
#include <string>
#include <tuple>

using namespace tallyra;
using namespace tallyra::db;
using tallyra::test::runTask;

namespace {

// What PRAGMA table_info says of one column.
struct ColumnExpect {
    const char* name;
    const char* type;
    bool notNull;
    const char* defaultValue; // nullptr: no default
    int pk;                   // position in the primary key, 0 when not part of it
};

// What PRAGMA foreign_key_list says of one reference: from column, table, to column, ON DELETE.
using ForeignKey = std::tuple<std::string, std::string, std::string, std::string>;

// The default of the created_at and updated_at columns, compared character by character with what
// SQLite reports. strftime returns text, so the cast is what makes the stored value an integer of
// whole seconds.
constexpr const char* kNow = "CAST(strftime('%s', CURRENT_TIMESTAMP) AS INTEGER)";

QString textOf(const SqlValue& value)
{
    // NULL becomes a null QString. A value of a type other than text makes std::get throw, so this
    // is for text results; integer columns such as notnull and pk are read with std::get<qint64>.
    return isNull(value) ? QString() : std::get<QString>(value);
}

// The tables of the core business schema on a file of their own, plus the database object
// that reads and writes them through the typed layer.
class CoreTablesTest : public ::testing::Test {
protected:
    // The steps depend on their order: directory, raw connection, tables, version mark, then the
    // database object. The version has to be in the file before the object opens it.
    void SetUp() override
    {
        path = QDir(home.productDir()).filePath(QStringLiteral("core.db"));
        // SQLite creates a missing file but not a missing directory, so the path must exist before
        // the open.
        QDir().mkpath(home.productDir());
        raw.open(path);
        for (const TableInfo* table : allTables())
            raw.executeScript(table->createSql());
        // Marked current, so that no creation routine touches these tables when the database opens.
        raw.setUserVersion(TallyraDatabase::kSchemaVersion);
        // A second connection to the same file. The raw one stays open beside it, so a test can
        // write through the typed layer and look at the stored values directly.
        database = std::make_unique<TallyraDatabase>(openDatabaseFile(path));
    }
    void TearDown() override
    {
        // The database object goes first and the raw connection last, so both handles on the file
        // are closed before the fixture's members are destroyed.
        database.reset();
        raw.close();
    }

    static std::vector<const TableInfo*> allTables()
    {
        // In creation order: referenced tables first.
        return {&categoriasTable(), &subcategoriasTable(), &servicesTable(), &serviceCategoryEligibilityTable(),
                &masterFeesTable(), &clientsTable(), &serviceAssignmentsTable(), &ledgerEntriesTable(),
                &paymentApplicationsTable()};
    }

    // Compares by position, so a column in the wrong place fails even if its name and type are
    // right. The ASSERT macros leave this helper alone; the calling test carries on with its next
    // check.
    void expectColumns(const TableInfo& table, const std::vector<ColumnExpect>& expected)
    {
        SCOPED_TRACE(table.sqlName.toStdString());
        const QueryResult info = raw.query(QStringLiteral("PRAGMA table_info(%1)").arg(quoteIdentifier(table.sqlName)));
        ASSERT_EQ(info.size(), expected.size());
        // The typed description must have as many columns as the stored table. Names and types are
        // checked on the stored side.
        ASSERT_EQ(table.columns.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            const auto& row = info.rows[i];
            const ColumnExpect& want = expected[i];
            // Adds the column name to each failure message of this pass; the outer trace adds the
            // table.
            SCOPED_TRACE(want.name);
            EXPECT_EQ(textOf(row[std::size_t(info.indexOf(QStringLiteral("name")))]).toStdString(), want.name);
            EXPECT_EQ(textOf(row[std::size_t(info.indexOf(QStringLiteral("type")))]).toStdString(), want.type);
            EXPECT_EQ(std::get<qint64>(row[std::size_t(info.indexOf(QStringLiteral("notnull")))]), want.notNull ? 1 : 0);
            // A missing default is reported as NULL, while an existing one is SQL text. The text
            // 'active' therefore arrives with its quotes, and the number 1 arrives as the string
            // "1".
            const SqlValue& dflt = row[std::size_t(info.indexOf(QStringLiteral("dflt_value")))];
            if (want.defaultValue)
                EXPECT_EQ(textOf(dflt).toStdString(), want.defaultValue);
            else
                EXPECT_TRUE(isNull(dflt)) << textOf(dflt).toStdString();
            // pk counts from 1 within the key, not merely yes or no. In a key of two columns the
            // first has 1 and the second 2, so swapping them would be noticed.
            EXPECT_EQ(std::get<qint64>(row[std::size_t(info.indexOf(QStringLiteral("pk")))]), want.pk);
        }
    }

    // The references are collected into a set because the order in which SQLite lists them carries
    // no meaning here. The comparison goes both ways: a reference too many fails like one that is
    // missing, and an empty expectation means no references.
    void expectForeignKeys(const QString& table, const std::set<ForeignKey>& expected)
    {
        const QueryResult list = raw.query(QStringLiteral("PRAGMA foreign_key_list(%1)").arg(quoteIdentifier(table)));
        std::set<ForeignKey> found;
        for (const auto& row : list.rows)
            found.emplace(textOf(row[std::size_t(list.indexOf(QStringLiteral("from")))]).toStdString(),
                          textOf(row[std::size_t(list.indexOf(QStringLiteral("table")))]).toStdString(),
                          textOf(row[std::size_t(list.indexOf(QStringLiteral("to")))]).toStdString(),
                          textOf(row[std::size_t(list.indexOf(QStringLiteral("on_delete")))]).toStdString());
        EXPECT_EQ(found, expected) << table.toStdString();
    }

    // The column lists of the UNIQUE constraints (not of the primary key), each joined by ", ".
    std::set<std::string> uniqueKeys(const QString& table)
    {
        // index_list also names the indexes SQLite creates by itself to enforce constraints, which
        // is how a UNIQUE clause can be seen from outside.
        const QueryResult list = raw.query(QStringLiteral("PRAGMA index_list(%1)").arg(quoteIdentifier(table)));
        std::set<std::string> keys;
        for (const auto& row : list.rows) {
            // SQLite marks the origin of an index as "u" for a UNIQUE constraint, "pk" for a
            // primary key and "c" for CREATE INDEX. Indexes of the last two kinds are skipped, so
            // a separately created unique index would not show up in the result.
            if (textOf(row[std::size_t(list.indexOf(QStringLiteral("origin")))]) != QLatin1String("u"))
                continue;
            const QString index = textOf(row[std::size_t(list.indexOf(QStringLiteral("name")))]);
            // index_info lists the columns in key order, so the joined text depends on that order:
            // "categoria_id, nombre" is not the same as "nombre, categoria_id".
            const QueryResult columns = raw.query(QStringLiteral("PRAGMA index_info(%1)").arg(quoteIdentifier(index)));
            QStringList names;
            for (const auto& column : columns.rows)
                names << textOf(column[std::size_t(columns.indexOf(QStringLiteral("name")))]);
            keys.insert(names.join(QStringLiteral(", ")).toStdString());
        }
        return keys;
    }

    // Runs each statement in order on the raw connection; `accepted` says whether SQLite takes it.
    void expectStatements(const std::vector<std::pair<const char*, bool>>& cases)
    {
        // Statements that were accepted stay in the table, so later cases can rely on earlier
        // ones, for example to provoke a duplicate. A refused statement leaves no row. Inserting a
        // case in the middle can therefore change the ids and the outcome of those after it.
        for (const auto& [sql, accepted] : cases) {
            bool ran = true;
            QString error;
            try {
                // A SqliteException counts as a refusal; another kind of exception is not caught
                // and fails the test. A mistyped column name also raises one, so a case expected
                // to be refused needs correct SQL, and the message printed below helps to tell.
                raw.execute(QString::fromUtf8(sql));
            } catch (const SqliteException& e) {
                ran = false;
                error = e.sqliteMessage();
            }
            EXPECT_EQ(ran, accepted) << sql << " -> " << error.toStdString();
        }
    }

    // The field names that the insert check reports for a value set, joined by ", ".
    static std::string missingOnInsert(const TableInfo& table, const Slots& slots)
    {
        // Each fault reads as a field name, a colon and more text, and the part before the first
        // colon is kept. The flag true asks for the insert rules, under which absent required
        // fields count as faults.
        QStringList names;
        for (const QString& fault : table.faults(slots, true))
            names << fault.section(QLatin1Char(':'), 0, 0);
        return names.join(QStringLiteral(", ")).toStdString();
    }

    // Reads through the typed layer, so column conversion is part of what gets tested. The tail is
    // extra SQL such as an ORDER BY; without it the row order is not guaranteed, which is why
    // calls without a tail are used where a single row is expected.
    template <typename Row, typename Companion>
    std::vector<Row> rowsOf(const Table<Row, Companion>& table, const QString& tail = {})
    {
        return runTask(selectAll(*database, table, tail));
    }

    // Returns the row id that insertRow reports, which the tests compare with the id or rowid read
    // back.
    template <typename Row, typename Companion>
    qint64 insert(const Table<Row, Companion>& table, const Companion& values)
    {
        return runTask(insertRow(*database, table, values));
    }

    // Reads one integer over the raw connection, bypassing the typed layer. A NULL or a text
    // result makes std::get throw.
    qint64 scalar(const QString& sql) { return std::get<qint64>(raw.query(sql).scalar()); }

    // Cut to whole seconds because created_at is stored that way. With milliseconds, a start time
    // of 10:00:00.500 would be later than the 10:00:00 stored by an insert at 10:00:00.700, and
    // the lower bound would fail.
    static QDateTime nowSeconds() { return QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch(), Qt::UTC); }

    // Members are destroyed in reverse order of declaration, so the temporary home outlives both
    // connections to the file inside it. Keep it first.
    test::TempHome home;
    QString path;
    SqliteConnection raw;
    std::unique_ptr<TallyraDatabase> database;
};

// Every table refuses an insert lacking a required column before any SQL runs: the error is the
// layer's own (SQLite would have answered with a constraint error) and nothing is written.
template <typename Row, typename Companion>
void expectRefusedBeforeSql(TallyraDatabase& database, const Table<Row, Companion>& table, const QString& missing)
{
    // An empty companion has no field present. The message must name the given field, which the
    // callers pick from the required ones, and the count afterwards proves that the table is still
    // empty. It must therefore run before the test inserts into that table.
    try {
        runTask(insertRow(database, table, Companion{}));
        ADD_FAILURE() << "insert without required columns into " << table.sqlName.toStdString() << " was accepted";
    } catch (const InvalidDataException& e) {
        EXPECT_TRUE(QString::fromStdString(e.what()).contains(missing)) << e.what();
    }
    const QueryResult count = runTask(database.select(QStringLiteral("SELECT COUNT(*) FROM ") + table.sqlName));
    EXPECT_EQ(std::get<qint64>(count.scalar()), 0) << table.sqlName.toStdString();
}

// --- service catalogue ---------------------------------------------------------------------------

using ServiceCatalogTablesTest = CoreTablesTest;

// The suite name is an alias of the common fixture, so tests are grouped in reports by subject
// while sharing one setup. The same holds for the category, client and ledger suites below.
TEST_F(ServiceCatalogTablesTest, ColumnsKeysAndReferencesAreDeclaredAsStored)
{
    expectColumns(servicesTable(), {
        {"id", "INTEGER", true, nullptr, 1},
        {"code", "TEXT", true, nullptr, 0},
        {"name", "TEXT", true, nullptr, 0},
        {"periodicity", "TEXT", true, nullptr, 0},
        {"active", "INTEGER", true, "1", 0},
        {"tipo", "TEXT", true, "'recurring'", 0},
        {"depende_de_categoria", "INTEGER", true, "1", 0},
        {"price_level", "TEXT", true, "'categoria'", 0},
        {"created_at", "INTEGER", true, kNow, 0},
    });
    // The pair forms the primary key, hence positions 1 and 2. There is no id column in this
    // table.
    expectColumns(serviceCategoryEligibilityTable(), {
        {"service_id", "INTEGER", true, nullptr, 1},
        {"categoria_id", "INTEGER", true, nullptr, 2},
    });
    // Both category columns are nullable, since a fee belongs to one or the other; the rule that
    // exactly one is filled is a CHECK, which table_info does not show.
    expectColumns(masterFeesTable(), {
        {"id", "INTEGER", true, nullptr, 1},
        {"service_id", "INTEGER", true, nullptr, 0},
        {"categoria_id", "INTEGER", false, nullptr, 0},
        {"subcategoria_id", "INTEGER", false, nullptr, 0},
        {"amount_cents", "INTEGER", true, nullptr, 0},
        {"effective_from", "TEXT", true, nullptr, 0},
        {"created_at", "INTEGER", true, kNow, 0},
    });
    EXPECT_EQ(uniqueKeys(QStringLiteral("services")), (std::set<std::string>{"code"}));
    // No UNIQUE constraint on fees, so the table definition itself does not forbid two prices for
    // the same service, category and date.
    EXPECT_TRUE(uniqueKeys(QStringLiteral("master_fee")).empty());
    expectForeignKeys(QStringLiteral("services"), {});
    // Deleting a service or a category is declared to take its eligibility pairs along, whereas
    // the fees of the same service are declared to block the deletion.
    expectForeignKeys(QStringLiteral("service_category_eligibility"),
                      {{"service_id", "services", "id", "CASCADE"}, {"categoria_id", "categorias", "id", "CASCADE"}});
    expectForeignKeys(QStringLiteral("master_fee"), {{"service_id", "services", "id", "RESTRICT"},
                                                     {"categoria_id", "categorias", "id", "RESTRICT"},
                                                     {"subcategoria_id", "subcategorias", "id", "RESTRICT"}});
    // A table with a composite key has a rowid apart from its columns, and the typed layer gives
    // it a slot. Where the key is a single INTEGER id, that id is the rowid itself and no extra
    // slot is needed.
    EXPECT_TRUE(serviceCategoryEligibilityTable().rowidSlot);
    EXPECT_FALSE(servicesTable().rowidSlot);
    EXPECT_FALSE(masterFeesTable().rowidSlot);
}

TEST_F(ServiceCatalogTablesTest, ChecksAndKeysRefuseWhatTheyShould)
{
    // The first insert becomes service 1, which the eligibility and fee rows use. Of the cases
    // that should fail, the second repeats the code 'A', 'weekly' is no known periodicity, and the
    // value 2 is outside the 0 or 1 of the flag columns. The repeated pair (1, 1) is stopped by
    // the primary key, while (1, 2) differs in one half and passes.
    expectStatements({
        {"INSERT INTO services (code, name, periodicity) VALUES ('A', 'Alta', 'monthly')", true},
        {"INSERT INTO services (code, name, periodicity) VALUES ('A', 'Otra', 'monthly')", false},
        {"INSERT INTO services (code, name, periodicity) VALUES ('B', 'Semanal', 'weekly')", false},
        {"INSERT INTO services (code, name, periodicity, tipo) VALUES ('C', 'x', 'annual', 'both')", true},
        {"INSERT INTO services (code, name, periodicity, tipo) VALUES ('D', 'x', 'annual', 'other')", false},
        {"INSERT INTO services (code, name, periodicity, active) VALUES ('E', 'x', 'one_off', 2)", false},
        {"INSERT INTO services (code, name, periodicity, depende_de_categoria) VALUES ('F', 'x', 'bimonthly', 2)",
         false},
        {"INSERT INTO services (code, name, periodicity, price_level) VALUES ('G', 'x', 'annual', 'cliente')",
         false},
        {"INSERT INTO service_category_eligibility (service_id, categoria_id) VALUES (1, 1)", true},
        {"INSERT INTO service_category_eligibility (service_id, categoria_id) VALUES (1, 1)", false},
        {"INSERT INTO service_category_eligibility (service_id, categoria_id) VALUES (1, 2)", true},
        // A zero price is a price; a negative one is not.
        {"INSERT INTO master_fee (service_id, categoria_id, amount_cents, effective_from) "
         "VALUES (1, 1, 0, '2024-01-01')", true},
        {"INSERT INTO master_fee (service_id, categoria_id, amount_cents, effective_from) "
         "VALUES (1, 1, -1, '2024-02-01')", false},
        // Exactly one of categoría and subcategoría.
        {"INSERT INTO master_fee (service_id, categoria_id, subcategoria_id, amount_cents, effective_from) "
         "VALUES (1, 1, 1, 100, '2024-03-01')", false},
        {"INSERT INTO master_fee (service_id, amount_cents, effective_from) VALUES (1, 100, '2024-03-01')", false},
        {"INSERT INTO master_fee (service_id, subcategoria_id, amount_cents, effective_from) "
         "VALUES (1, 1, 100, '2024-01-01')", true},
    });
}

TEST_F(ServiceCatalogTablesTest, InsertFormsStoreRequiredValuesAndTakeTheDefaults)
{
    // Taken just before and just after the insert, these two times enclose the default timestamp,
    // whose exact value cannot be predicted.
    const QDateTime before = nowSeconds();
    const qint64 serviceId = insert(servicesTable(), ServicesCompanion::insert("MONO", "Monotributo", "monthly"));
    const QDateTime after = nowSeconds();
    const std::vector<ServiceRow> services = rowsOf(servicesTable());
    ASSERT_EQ(services.size(), 1u);
    const ServiceRow& service = services[0];
    EXPECT_GE(service.createdAt, before);
    EXPECT_LE(service.createdAt, after);
    // createdAt is copied from the row that was read, because its range has been checked above.
    // The comparison then covers the remaining fields: active, tipo, the category flag and
    // price_level are not set by the companion and show the column defaults.
    EXPECT_EQ(service, (ServiceRow{serviceId, "MONO", "Monotributo", "monthly", true, "recurring", true, "categoria",
                                   service.createdAt}));

    // The eligibility value set carries the rowid slot after its columns.
    ServiceCategoryEligibilityCompanion pair = ServiceCategoryEligibilityCompanion::insert(serviceId, 4);
    pair.rowid = 42;
    // The insert reports the chosen rowid, which shows that the slot reached SQLite. The next pair
    // sets none, so SQLite assigns one.
    EXPECT_EQ(insert(serviceCategoryEligibilityTable(), pair), 42);
    insert(serviceCategoryEligibilityTable(), ServiceCategoryEligibilityCompanion::insert(serviceId, 5));
    EXPECT_EQ(rowsOf(serviceCategoryEligibilityTable(), QStringLiteral("ORDER BY categoria_id")),
              (std::vector<ServiceCategoryEligibilityRow>{{serviceId, 4}, {serviceId, 5}}));
    // The typed row has no rowid field, so the raw connection is asked whether 42 was really
    // stored.
    EXPECT_EQ(scalar(QStringLiteral("SELECT rowid FROM service_category_eligibility WHERE categoria_id = 4")), 42);

    MasterFeesCompanion fee = MasterFeesCompanion::insert(serviceId, 1'500'000, "2024-03-01");
    // A category has to be set, because a fee with neither a category nor a subcategory is refused
    // by the table's CHECK. The required values alone do not make a valid fee.
    fee.categoriaId = std::optional<qint64>(3);
    const qint64 feeId = insert(masterFeesTable(), fee);
    const std::vector<MasterFeeRow> fees = rowsOf(masterFeesTable());
    ASSERT_EQ(fees.size(), 1u);
    EXPECT_EQ(fees[0], (MasterFeeRow{feeId, serviceId, 3, std::nullopt, 1'500'000, "2024-03-01", fees[0].createdAt}));
    // There is no upper bound here: the variable after was taken before this insert, so a fee
    // stored in the next second would exceed it.
    EXPECT_GE(fees[0].createdAt, before);
}

TEST_F(ServiceCatalogTablesTest, InsertFormRefusesMissingRequiredColumnsBeforeSql)
{
    // The names follow column order. The id is assigned by SQLite, and active, tipo, the category
    // flag, price_level and created_at have defaults, so their absence is no fault.
    EXPECT_EQ(missingOnInsert(servicesTable(), servicesTable().slotsOf(ServicesCompanion{})),
              "code, name, periodicity");
    EXPECT_EQ(missingOnInsert(serviceCategoryEligibilityTable(),
                              serviceCategoryEligibilityTable().slotsOf(ServiceCategoryEligibilityCompanion{})),
              "serviceId, categoriaId");
    EXPECT_EQ(missingOnInsert(masterFeesTable(), masterFeesTable().slotsOf(MasterFeesCompanion{})),
              "serviceId, amountCents, effectiveFrom");
    // The last argument is one field expected in the error text; the complete list of missing
    // fields was compared above.
    expectRefusedBeforeSql(*database, servicesTable(), QStringLiteral("periodicity"));
    expectRefusedBeforeSql(*database, serviceCategoryEligibilityTable(), QStringLiteral("categoriaId"));
    expectRefusedBeforeSql(*database, masterFeesTable(), QStringLiteral("effectiveFrom"));

    // A present null in a NOT NULL column is refused too; on a nullable one it is a value.
    MasterFeesCompanion fee = MasterFeesCompanion::insert(1, 100, "2024-01-01");
    fee.categoriaId = std::optional<qint64>();
    // The check looks at columns one at a time. This fee has neither a category nor a subcategory
    // and still shows no fault; the rule that exactly one is filled is left to the CHECK in
    // SQLite.
    EXPECT_TRUE(masterFeesTable().faults(masterFeesTable().slotsOf(fee), true).isEmpty());
}

// --- categorías ----------------------------------------------------------------------------------

using CategoryTablesTest = CoreTablesTest;

TEST_F(CategoryTablesTest, ColumnsKeysAndReferencesAreDeclaredAsStored)
{
    // The VAT rate is a nullable REAL without a default, so an unset rate stays distinct from a
    // rate of 0.
    expectColumns(categoriasTable(), {
        {"id", "INTEGER", true, nullptr, 1},
        {"nombre", "TEXT", true, nullptr, 0},
        {"descripcion", "TEXT", false, nullptr, 0},
        {"codigo_afip", "TEXT", false, nullptr, 0},
        {"alicuota_iva_default", "REAL", false, nullptr, 0},
        {"activa", "INTEGER", true, "1", 0},
        {"orden", "INTEGER", true, "0", 0},
        {"es_base", "INTEGER", true, "0", 0},
        {"created_at", "INTEGER", true, kNow, 0},
        {"updated_at", "INTEGER", true, kNow, 0},
    });
    expectColumns(subcategoriasTable(), {
        {"id", "INTEGER", true, nullptr, 1},
        {"categoria_id", "INTEGER", true, nullptr, 0},
        {"nombre", "TEXT", true, nullptr, 0},
        {"codigo_afip", "TEXT", false, nullptr, 0},
        {"alicuota_iva", "REAL", false, nullptr, 0},
        {"tope_facturacion", "REAL", false, nullptr, 0},
        {"descripcion", "TEXT", false, nullptr, 0},
        {"activa", "INTEGER", true, "1", 0},
        {"orden", "INTEGER", true, "0", 0},
        {"created_at", "INTEGER", true, kNow, 0},
        {"updated_at", "INTEGER", true, kNow, 0},
    });
    EXPECT_EQ(uniqueKeys(QStringLiteral("categorias")), (std::set<std::string>{"nombre"}));
    // The name of a subcategory is unique within its category, not overall, and the category comes
    // first in the key.
    EXPECT_EQ(uniqueKeys(QStringLiteral("subcategorias")),
              (std::set<std::string>{"categoria_id, nombre"}));
    expectForeignKeys(QStringLiteral("categorias"), {});
    // RESTRICT declares that a category with subcategories cannot be deleted.
    expectForeignKeys(QStringLiteral("subcategorias"), {{"categoria_id", "categorias", "id", "RESTRICT"}});
}

TEST_F(CategoryTablesTest, ChecksAndKeysRefuseWhatTheyShould)
{
    // The two spellings of the name become categories 1 and 2. Subcategory 'A' is then accepted
    // once under each, and its second appearance under category 1 is refused. In the cases with 2,
    // -1 and 5 the name is new, so the flag value is what SQLite objects to.
    expectStatements({
        {"INSERT INTO categorias (nombre) VALUES ('Monotributista')", true},
        // Names are compared case-sensitively.
        {"INSERT INTO categorias (nombre) VALUES ('monotributista')", true},
        {"INSERT INTO categorias (nombre) VALUES ('Monotributista')", false},
        {"INSERT INTO categorias (nombre, activa) VALUES ('X', 2)", false},
        {"INSERT INTO categorias (nombre, es_base) VALUES ('Y', -1)", false},
        {"INSERT INTO subcategorias (categoria_id, nombre) VALUES (1, 'A')", true},
        {"INSERT INTO subcategorias (categoria_id, nombre) VALUES (2, 'A')", true},
        {"INSERT INTO subcategorias (categoria_id, nombre) VALUES (1, 'A')", false},
        {"INSERT INTO subcategorias (categoria_id, nombre, activa) VALUES (1, 'B', 5)", false},
    });
}

TEST_F(CategoryTablesTest, InsertFormsStoreRequiredValuesAndTakeTheDefaults)
{
    const QDateTime before = nowSeconds();
    // Carries the name alone, so the remaining values of this row are defaults or NULL.
    const qint64 plainId = insert(categoriasTable(), CategoriasCompanion::insert("Responsable Inscripto"));
    CategoriasCompanion full = CategoriasCompanion::insert("Monotributista");
    full.descripcion = std::optional<QString>("Régimen simplificado");
    full.codigoAfip = std::optional<QString>("MT");
    full.alicuotaIvaDefault = std::optional<double>(10.5);
    // false, 7 and true are chosen to differ from the defaults true, 0 and false. A value lost on
    // the way to the table would show up as a default in the row read back.
    full.activa = false;
    full.orden = 7;
    full.esBase = true;
    const qint64 fullId = insert(categoriasTable(), full);
    const QDateTime after = nowSeconds();

    const std::vector<CategoriaRow> rows = rowsOf(categoriasTable(), QStringLiteral("ORDER BY id"));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_GE(rows[0].createdAt, before);
    EXPECT_LE(rows[0].createdAt, after);
    // Both columns default to the current time, and SQLite keeps that time fixed while one
    // statement step runs, so the two cannot fall into different seconds.
    EXPECT_EQ(rows[0].updatedAt, rows[0].createdAt);
    EXPECT_EQ(rows[0], (CategoriaRow{plainId, "Responsable Inscripto", std::nullopt, std::nullopt, std::nullopt, true,
                                     0, false, rows[0].createdAt, rows[0].createdAt}));
    // The timestamps are taken from the row itself; the other fields must match what the companion
    // carried.
    EXPECT_EQ(rows[1], (CategoriaRow{fullId, "Monotributista", QString("Régimen simplificado"), QString("MT"), 10.5,
                                     false, 7, true, rows[1].createdAt, rows[1].updatedAt}));

    // A subcategoría without its own rate keeps NULL; the cap is a real number.
    SubcategoriasCompanion letter = SubcategoriasCompanion::insert(fullId, "K");
    // This amount has no exact binary form, yet comparing with == works because SQLite stores a
    // REAL as the same 8-byte floating-point number that was bound.
    letter.topeFacturacion = std::optional<double>(94'805'682.90);
    letter.orden = 10;
    const qint64 letterId = insert(subcategoriasTable(), letter);
    const std::vector<SubcategoriaRow> letters = rowsOf(subcategoriasTable());
    ASSERT_EQ(letters.size(), 1u);
    EXPECT_EQ(letters[0], (SubcategoriaRow{letterId, fullId, "K", std::nullopt, std::nullopt, 94'805'682.90,
                                           std::nullopt, true, 10, letters[0].createdAt, letters[0].createdAt}));
}

TEST_F(CategoryTablesTest, InsertFormRefusesMissingRequiredColumnsBeforeSql)
{
    // One required field for a category and two for a subcategory; flags, order and timestamps
    // have defaults and the other columns accept NULL.
    EXPECT_EQ(missingOnInsert(categoriasTable(), categoriasTable().slotsOf(CategoriasCompanion{})),
              "nombre");
    EXPECT_EQ(missingOnInsert(subcategoriasTable(), subcategoriasTable().slotsOf(SubcategoriasCompanion{})),
              "categoriaId, nombre");
    expectRefusedBeforeSql(*database, categoriasTable(), QStringLiteral("nombre"));
    expectRefusedBeforeSql(*database, subcategoriasTable(), QStringLiteral("categoriaId"));

    // The same value set is fine for an update, which writes only what it carries.
    SubcategoriasCompanion rename;
    rename.nombre = QStringLiteral("B");
    // The flag false asks for the update rules. The absent categoriaId, a fault on insert, is fine
    // here because the stored value is simply left alone.
    EXPECT_TRUE(subcategoriasTable().faults(subcategoriasTable().slotsOf(rename), false).isEmpty());
}

// --- clients ----------------------------------------------------------------------------------

using ClientTablesTest = CoreTablesTest;

TEST_F(ClientTablesTest, ColumnsKeysAndReferencesAreDeclaredAsStored)
{
    // The consent state defaults to 'not_asked', while date and method stay NULL until they are
    // set. The consent date is an INTEGER like created_at, not text.
    expectColumns(clientsTable(), {
        {"id", "INTEGER", true, nullptr, 1},
        {"business_name", "TEXT", true, nullptr, 0},
        {"cuit", "TEXT", false, nullptr, 0},
        {"categoria_id", "INTEGER", true, nullptr, 0},
        {"subcategoria_id", "INTEGER", false, nullptr, 0},
        {"phone", "TEXT", false, nullptr, 0},
        {"email", "TEXT", false, nullptr, 0},
        {"address", "TEXT", false, nullptr, 0},
        {"status", "TEXT", true, "'active'", 0},
        {"notes", "TEXT", false, nullptr, 0},
        {"tipo", "TEXT", true, "'recurring'", 0},
        {"created_at", "INTEGER", true, kNow, 0},
        {"parent_id", "INTEGER", false, nullptr, 0},
        {"whatsapp_consent_state", "TEXT", true, "'not_asked'", 0},
        {"whatsapp_consent_date", "INTEGER", false, nullptr, 0},
        {"whatsapp_consent_method", "TEXT", false, nullptr, 0},
        {"owner_user_id", "TEXT", false, nullptr, 0},
    });
    // start_date and end_date are text, in contrast to created_at, and a missing end_date is
    // allowed.
    expectColumns(serviceAssignmentsTable(), {
        {"id", "INTEGER", true, nullptr, 1},
        {"client_id", "INTEGER", true, nullptr, 0},
        {"service_id", "INTEGER", true, nullptr, 0},
        {"start_date", "TEXT", true, nullptr, 0},
        {"end_date", "TEXT", false, nullptr, 0},
        {"override_amount_cents", "INTEGER", false, nullptr, 0},
        {"override_reason", "TEXT", false, nullptr, 0},
        {"notes", "TEXT", false, nullptr, 0},
        {"mode", "TEXT", true, "'recurring'", 0},
        {"created_at", "INTEGER", true, kNow, 0},
    });
    EXPECT_EQ(uniqueKeys(QStringLiteral("clients")), (std::set<std::string>{"cuit"}));
    // The start date is part of the key, so a client can have the same service again from another
    // date.
    EXPECT_EQ(uniqueKeys(QStringLiteral("service_assignment")),
              (std::set<std::string>{"client_id, service_id, start_date"}));
    // parent_id deliberately has no reference.
    expectForeignKeys(QStringLiteral("clients"), {{"categoria_id", "categorias", "id", "RESTRICT"},
                                                  {"subcategoria_id", "subcategorias", "id", "SET NULL"}});
    // Clients and services with assignments are declared as not deletable. For a client's
    // subcategory the declaration above is SET NULL, so deleting a subcategory would clear the
    // field instead of blocking.
    expectForeignKeys(QStringLiteral("service_assignment"),
                      {{"client_id", "clients", "id", "RESTRICT"}, {"service_id", "services", "id", "RESTRICT"}});
}

TEST_F(ClientTablesTest, ChecksAndKeysRefuseWhatTheyShould)
{
    // Two clients without a CUIT pass because SQLite treats NULLs in a UNIQUE column as distinct.
    // An override amount may be NULL, since a CHECK that evaluates to NULL does not refuse, or
    // positive; 0 and -5 fail, unlike the master fee, where 0 is allowed. The value 'both' is
    // refused for a client's tipo and an assignment's mode although a service accepts it.
    expectStatements({
        {"INSERT INTO clients (business_name, categoria_id) VALUES ('Sin CUIT 1', 1)", true},
        {"INSERT INTO clients (business_name, categoria_id) VALUES ('Sin CUIT 2', 1)", true},
        {"INSERT INTO clients (business_name, categoria_id, cuit) VALUES ('A', 1, '20123456786')", true},
        {"INSERT INTO clients (business_name, categoria_id, cuit) VALUES ('B', 1, '20123456786')", false},
        {"INSERT INTO clients (business_name, categoria_id, status) VALUES ('C', 1, 'baja')", true},
        {"INSERT INTO clients (business_name, categoria_id, status) VALUES ('D', 1, 'deleted')", false},
        {"INSERT INTO clients (business_name, categoria_id, tipo) VALUES ('E', 1, 'both')", false},
        {"INSERT INTO clients (business_name, categoria_id, whatsapp_consent_state) VALUES ('F', 1, 'opted_in')",
         true},
        {"INSERT INTO clients (business_name, categoria_id, whatsapp_consent_state) VALUES ('G', 1, 'maybe')",
         false},
        {"INSERT INTO clients (business_name, categoria_id, whatsapp_consent_state, whatsapp_consent_method) "
         "VALUES ('H', 1, 'revoked', NULL)", true},
        {"INSERT INTO clients (business_name, categoria_id, whatsapp_consent_method) VALUES ('I', 1, 'manual')",
         true},
        {"INSERT INTO clients (business_name, categoria_id, whatsapp_consent_method) VALUES ('J', 1, 'email')",
         false},
        {"INSERT INTO service_assignment (client_id, service_id, start_date) VALUES (1, 1, '2024-01-01')", true},
        {"INSERT INTO service_assignment (client_id, service_id, start_date) VALUES (1, 1, '2024-06-01')", true},
        {"INSERT INTO service_assignment (client_id, service_id, start_date) VALUES (1, 1, '2024-01-01')", false},
        {"INSERT INTO service_assignment (client_id, service_id, start_date, override_amount_cents) "
         "VALUES (2, 1, '2024-01-01', NULL)", true},
        {"INSERT INTO service_assignment (client_id, service_id, start_date, override_amount_cents) "
         "VALUES (2, 1, '2024-02-01', 1)", true},
        {"INSERT INTO service_assignment (client_id, service_id, start_date, override_amount_cents) "
         "VALUES (2, 1, '2024-03-01', 0)", false},
        {"INSERT INTO service_assignment (client_id, service_id, start_date, override_amount_cents) "
         "VALUES (2, 1, '2024-04-01', -5)", false},
        {"INSERT INTO service_assignment (client_id, service_id, start_date, mode) VALUES (3, 1, '2024-01-01', "
         "'one_time')", true},
        {"INSERT INTO service_assignment (client_id, service_id, start_date, mode) VALUES (3, 1, '2024-02-01', "
         "'both')", false},
    });
}

TEST_F(ClientTablesTest, InsertFormsStoreRequiredValuesAndTakeTheDefaults)
{
    const QDateTime before = nowSeconds();
    const qint64 plainId = insert(clientsTable(), ClientsCompanion::insert("Estudio Pérez", 2));
    const QDateTime after = nowSeconds();

    // Every column present, the consent instant with a fraction of a second that is not stored.
    const QDateTime consent = QDateTime(QDate(2024, 5, 6), QTime(10, 0, 0, 999), Qt::UTC);
    // Each optional field gets a value of its own, and the three with defaults, status, tipo and
    // consent state, get something other than the default. Two swapped or dropped columns would
    // therefore show in the row comparison.
    ClientsCompanion full = ClientsCompanion::insert("Gómez SRL", 3);
    full.cuit = std::optional<QString>("30712345671");
    full.subcategoriaId = std::optional<qint64>(4);
    full.phone = std::optional<QString>("541112345678");
    full.email = std::optional<QString>("admin@gomez.com.ar");
    full.address = std::optional<QString>("Av. Corrientes 1234");
    full.status = QStringLiteral("suspended");
    full.notes = std::optional<QString>("Paga por transferencia");
    full.tipo = QStringLiteral("one_time");
    // Points at the client inserted just before, so the parent exists, although the table declares
    // no reference for this column.
    full.parentId = std::optional<qint64>(plainId);
    full.whatsappConsentState = QStringLiteral("opted_in");
    full.whatsappConsentDate = std::optional<QDateTime>(consent);
    full.whatsappConsentMethod = std::optional<QString>("manual");
    full.ownerUserId = std::optional<QString>("user-1");
    const qint64 fullId = insert(clientsTable(), full);

    const std::vector<ClientRow> rows = rowsOf(clientsTable(), QStringLiteral("ORDER BY id"));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_GE(rows[0].createdAt, before);
    EXPECT_LE(rows[0].createdAt, after);
    // The long run of nullopt follows the column order of the table. 'active', 'recurring' and
    // 'not_asked' come from the defaults.
    EXPECT_EQ(rows[0], (ClientRow{plainId, "Estudio Pérez", std::nullopt, 2, std::nullopt, std::nullopt, std::nullopt,
                                  std::nullopt, "active", std::nullopt, "recurring", rows[0].createdAt, std::nullopt,
                                  "not_asked", std::nullopt, std::nullopt, std::nullopt}));
    // Of the consent time 10:00:00.999 the whole second 10:00:00 is expected back, hence the 999
    // milliseconds taken off. The fraction is cut, not rounded; rounding would give 10:00:01.
    EXPECT_EQ(rows[1], (ClientRow{fullId, "Gómez SRL", QString("30712345671"), 3, 4, QString("541112345678"),
                                  QString("admin@gomez.com.ar"), QString("Av. Corrientes 1234"), "suspended",
                                  QString("Paga por transferencia"), "one_time", rows[1].createdAt, plainId,
                                  "opted_in", consent.addMSecs(-999), QString("manual"), QString("user-1")}));
    // Confirms over the raw connection that the column holds seconds since the epoch, not
    // milliseconds or text.
    EXPECT_EQ(scalar(QStringLiteral("SELECT whatsapp_consent_date FROM clients WHERE id = %1").arg(fullId)),
              consent.toSecsSinceEpoch());
    // Guards the comparison used above: if the equality operator left out the consent date, a
    // wrong date would go unnoticed. A copy that differs in that field by 1001 milliseconds must
    // compare as unequal.
    ClientRow otherConsent = rows[1];
    otherConsent.whatsappConsentDate = consent.addSecs(1);
    EXPECT_NE(otherConsent, rows[1]);

    ServiceAssignmentsCompanion assignment = ServiceAssignmentsCompanion::insert(fullId, 9, "2024-01-01");
    assignment.endDate = std::optional<QString>("2024-07-01");
    // 250'000 cents are 2,500.00. An override has to be above zero to pass the CHECK.
    assignment.overrideAmountCents = std::optional<qint64>(250'000);
    assignment.overrideReason = std::optional<QString>("Acuerdo anual");
    const qint64 assignmentId = insert(serviceAssignmentsTable(), assignment);
    const std::vector<AssignmentRow> assignments = rowsOf(serviceAssignmentsTable());
    ASSERT_EQ(assignments.size(), 1u);
    // The notes were not set and read back as nullopt, and the mode comes from its default.
    EXPECT_EQ(assignments[0], (AssignmentRow{assignmentId, fullId, 9, "2024-01-01", QString("2024-07-01"), 250'000,
                                             QString("Acuerdo anual"), std::nullopt, "recurring",
                                             assignments[0].createdAt}));
}

TEST_F(ClientTablesTest, InsertFormRefusesMissingRequiredColumnsBeforeSql)
{
    // The CUIT is not in the list: a client without one is valid, so a name and a category are
    // enough.
    EXPECT_EQ(missingOnInsert(clientsTable(), clientsTable().slotsOf(ClientsCompanion{})),
              "businessName, categoriaId");
    EXPECT_EQ(missingOnInsert(serviceAssignmentsTable(), serviceAssignmentsTable().slotsOf(ServiceAssignmentsCompanion{})),
              "clientId, serviceId, startDate");
    // One field of each list is looked for in the error text, and the empty tables are confirmed
    // at the same time.
    expectRefusedBeforeSql(*database, clientsTable(), QStringLiteral("categoriaId"));
    expectRefusedBeforeSql(*database, serviceAssignmentsTable(), QStringLiteral("startDate"));

    // The parent-only update the client store makes passes the check.
    ClientsCompanion parentOnly;
    // An empty optional assigned to the field makes it present with a NULL value, so the update
    // would clear the parent. Leaving the field untouched would keep the stored parent instead.
    parentOnly.parentId = std::optional<qint64>();
    EXPECT_TRUE(clientsTable().faults(clientsTable().slotsOf(parentOnly), false).isEmpty());
}

// --- ledger ------------------------------------------------------------------------------------

using LedgerTablesTest = CoreTablesTest;

TEST_F(LedgerTablesTest, ColumnsKeysAndReferencesAreDeclaredAsStored)
{
    // occurred_at and deleted_at are text while created_at is an integer of seconds, so the
    // columns cannot be compared directly in SQL. The category columns hold the values at the time
    // of the entry and are nullable.
    expectColumns(ledgerEntriesTable(), {
        {"id", "INTEGER", true, nullptr, 1},
        {"client_id", "INTEGER", true, nullptr, 0},
        {"entry_type", "TEXT", true, nullptr, 0},
        {"amount_cents", "INTEGER", true, nullptr, 0},
        {"description", "TEXT", true, nullptr, 0},
        {"occurred_at", "TEXT", true, nullptr, 0},
        {"period", "TEXT", false, nullptr, 0},
        {"service_id", "INTEGER", false, nullptr, 0},
        {"reverts_entry_id", "INTEGER", false, nullptr, 0},
        {"source_job_run_id", "INTEGER", false, nullptr, 0},
        {"metadata", "TEXT", false, nullptr, 0},
        {"categoria_id_at_time", "INTEGER", false, nullptr, 0},
        {"subcategoria_id_at_time", "INTEGER", false, nullptr, 0},
        {"created_at", "INTEGER", true, kNow, 0},
        {"deleted_at", "TEXT", false, nullptr, 0},
        {"receipt_number", "INTEGER", false, nullptr, 0},
    });
    expectColumns(paymentApplicationsTable(), {
        {"payment_entry_id", "INTEGER", true, nullptr, 1},
        {"fee_entry_id", "INTEGER", true, nullptr, 2},
        {"amount_cents", "INTEGER", true, nullptr, 0},
    });
    // uniqueKeys leaves out primary keys, so the composite key of payment_application does not
    // appear. The ledger has no UNIQUE constraint, not even on receipt_number.
    EXPECT_TRUE(uniqueKeys(QStringLiteral("ledger_entry")).empty());
    EXPECT_TRUE(uniqueKeys(QStringLiteral("payment_application")).empty());
    // reverts_entry_id points back into the same table. source_job_run_id is absent from the list
    // because it is declared without a reference.
    expectForeignKeys(QStringLiteral("ledger_entry"), {{"client_id", "clients", "id", "RESTRICT"},
                                                       {"service_id", "services", "id", "RESTRICT"},
                                                       {"reverts_entry_id", "ledger_entry", "id", "RESTRICT"},
                                                       {"categoria_id_at_time", "categorias", "id", "RESTRICT"},
                                                       {"subcategoria_id_at_time", "subcategorias", "id", "RESTRICT"}});
    // Both references lead to the same table and column; the name of the referring column keeps
    // them apart in the set.
    expectForeignKeys(QStringLiteral("payment_application"),
                      {{"payment_entry_id", "ledger_entry", "id", "RESTRICT"},
                       {"fee_entry_id", "ledger_entry", "id", "RESTRICT"}});
    EXPECT_TRUE(paymentApplicationsTable().rowidSlot);
    EXPECT_FALSE(ledgerEntriesTable().rowidSlot);
    // The key of ledger_entry is on its column, so no separate primary-key clause.
    EXPECT_FALSE(ledgerEntriesTable().createSql().contains(QStringLiteral("PRIMARY KEY (")));
}

TEST_F(LedgerTablesTest, ChecksAndKeysRefuseWhatTheyShould)
{
    // The first two inserts become entries 1 and 2, a fee and a payment, and the negative amount
    // is accepted. 'refund' is no known entry type. The pair (2, 1) is refused the second time by
    // the primary key even though the amount differs. The last two cases use new pairs, (2, 3) and
    // (2, 4), so their refusal comes from the amounts 0 and -1.
    expectStatements({
        {"INSERT INTO ledger_entry (client_id, entry_type, amount_cents, description, occurred_at) "
         "VALUES (1, 'fee_accrual', 100, 'Honorario', '2024-01-01T00:00:00.000Z')", true},
        {"INSERT INTO ledger_entry (client_id, entry_type, amount_cents, description, occurred_at) "
         "VALUES (1, 'payment', -100, 'Pago', '2024-01-02T00:00:00.000Z')", true},
        {"INSERT INTO ledger_entry (client_id, entry_type, amount_cents, description, occurred_at) "
         "VALUES (1, 'refund', 100, 'x', '2024-01-03T00:00:00.000Z')", false},
        {"INSERT INTO ledger_entry (client_id, entry_type, amount_cents, description, occurred_at) "
         "VALUES (1, 'adjustment', 100, 'x', NULL)", false},
        {"INSERT INTO payment_application (payment_entry_id, fee_entry_id, amount_cents) VALUES (2, 1, 100)", true},
        {"INSERT INTO payment_application (payment_entry_id, fee_entry_id, amount_cents) VALUES (2, 1, 50)", false},
        {"INSERT INTO payment_application (payment_entry_id, fee_entry_id, amount_cents) VALUES (2, 3, 0)", false},
        {"INSERT INTO payment_application (payment_entry_id, fee_entry_id, amount_cents) VALUES (2, 4, -1)", false},
    });
}

TEST_F(LedgerTablesTest, InsertFormsStoreRequiredValuesAndTakeTheDefaults)
{
    const QDateTime before = nowSeconds();
    // Amounts are in cents, so 1'200'000 stands for 12,000.00. A fee is entered as positive and
    // the payment below as negative.
    const qint64 feeId = insert(ledgerEntriesTable(), LedgerEntriesCompanion::insert(
                                                          7, "fee_accrual", 1'200'000, "Honorario marzo",
                                                          "2024-03-01T12:00:00.000Z"));
    const QDateTime after = nowSeconds();

    LedgerEntriesCompanion payment =
        LedgerEntriesCompanion::insert(7, "payment", -500'000, "Pago parcial", "2024-03-10T15:30:00.000Z");
    // From here on the optional columns are filled, so that the second row proves each of them is
    // written and read in its proper place. The combination, a payment that reverts a fee and is
    // already deleted, is meant as test data and not as a realistic entry.
    payment.period = std::optional<QString>("2024-03");
    payment.serviceId = std::optional<qint64>(2);
    payment.revertsEntryId = std::optional<qint64>(feeId);
    payment.sourceJobRunId = std::optional<qint64>(11);
    payment.metadata = std::optional<QString>(R"({"kind":"manual_fee"})");
    payment.categoriaIdAtTime = std::optional<qint64>(3);
    payment.subcategoriaIdAtTime = std::optional<qint64>(4);
    payment.deletedAt = std::optional<QString>("2024-04-01T00:00:00.000Z");
    payment.receiptNumber = std::optional<qint64>(1);
    const qint64 paymentId = insert(ledgerEntriesTable(), payment);
    // Nothing else was inserted in between, so SQLite hands out consecutive ids.
    EXPECT_EQ(paymentId, feeId + 1);

    const std::vector<LedgerEntryRow> rows = rowsOf(ledgerEntriesTable(), QStringLiteral("ORDER BY id"));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_GE(rows[0].createdAt, before);
    EXPECT_LE(rows[0].createdAt, after);
    // The entry was given the required fields alone, so apart from the id and created_at the rest
    // reads back as nullopt.
    EXPECT_EQ(rows[0], (LedgerEntryRow{feeId, 7, "fee_accrual", 1'200'000, "Honorario marzo",
                                       "2024-03-01T12:00:00.000Z", std::nullopt, std::nullopt, std::nullopt,
                                       std::nullopt, std::nullopt, std::nullopt, std::nullopt, rows[0].createdAt,
                                       std::nullopt, std::nullopt}));
    // Counts over the raw connection to show that unset text columns are NULL in the file and not
    // empty strings. The payment has both fields set, so just the fee matches.
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM ledger_entry WHERE period IS NULL AND metadata IS NULL")), 1);
    EXPECT_EQ(rows[1], (LedgerEntryRow{paymentId, 7, "payment", -500'000, "Pago parcial", "2024-03-10T15:30:00.000Z",
                                       QString("2024-03"), 2, feeId, 11, QString(R"({"kind":"manual_fee"})"), 3, 4,
                                       rows[1].createdAt, QString("2024-04-01T00:00:00.000Z"), 1}));

    PaymentApplicationsCompanion imputation = PaymentApplicationsCompanion::insert(paymentId, feeId, 500'000);
    // As with the eligibility pairs, the rowid is not a column of the row struct. The insert must
    // report the chosen number, and the row read below has three fields.
    imputation.rowid = 77;
    EXPECT_EQ(insert(paymentApplicationsTable(), imputation), 77);
    EXPECT_EQ(rowsOf(paymentApplicationsTable()),
              (std::vector<PaymentApplicationRow>{{paymentId, feeId, 500'000}}));
}

TEST_F(LedgerTablesTest, InsertFormRefusesMissingRequiredColumnsBeforeSql)
{
    // A missing field stands for the whole set of required ones here: five for an entry and,
    // below, three for an application. Leaving out period, service or receipt number is allowed.
    EXPECT_EQ(missingOnInsert(ledgerEntriesTable(), ledgerEntriesTable().slotsOf(LedgerEntriesCompanion{})),
              "clientId, entryType, amountCents, description, occurredAt");
    EXPECT_EQ(missingOnInsert(paymentApplicationsTable(),
                              paymentApplicationsTable().slotsOf(PaymentApplicationsCompanion{})),
              "paymentEntryId, feeEntryId, amountCents");
    // The two tables are independent here, since each attempt fails before a reference could
    // matter.
    expectRefusedBeforeSql(*database, ledgerEntriesTable(), QStringLiteral("occurredAt"));
    expectRefusedBeforeSql(*database, paymentApplicationsTable(), QStringLiteral("feeEntryId"));

    // Soft delete writes deleted_at alone.
    LedgerEntriesCompanion softDelete;
    softDelete.deletedAt = std::optional<QString>("2024-05-01T00:00:00.000Z");
    // Under the update rules a single present field is enough, so the five fields required on
    // insert need not be repeated to mark an entry as deleted.
    EXPECT_TRUE(ledgerEntriesTable().faults(ledgerEntriesTable().slotsOf(softDelete), false).isEmpty());
}

} // namespace
