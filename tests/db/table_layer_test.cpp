/*
 * Tests the typed table layer on a real on-disk database, using three small tables declared here
 * instead of the application schema. A row struct holds what is read, a companion holds what is to
 * be written with each slot absent or present, and a table object ties both to its columns. Writes
 * turn a companion into slots, check them, and only then build SQL; reads map result labels back
 * to row fields. Tests call create() for the tables they need, since the fixture starts with none.
 * The fixture also records change announcements, so tests can check when a write is reported.
 */
#include "schema/tallyra_database.h"
#include "db/disk_open.h"
#include "db/table/typed_ops.h"
#include "support/qt_printers.h"
#include "support/run_task.h"
#include "support/temp_home.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QFileInfo>
#include <QTimeZone>

using namespace tallyra;
using namespace tallyra::db;
using tallyra::test::runTask;

namespace {

// --- services, as the service catalogue declares it -----------------------------------------

struct ServiceRow {
    // Tests build this struct by position, so the field order must stay as it is. The booleans
    // start false while their columns default to 1, so a true after a bare insert must have come
    // from the database.
    qint64 id = 0;
    QString code;
    QString name;
    QString periodicity;
    bool active = false;
    QString tipo;
    bool dependeDeCategoria = false;
    QString priceLevel;
    QDateTime createdAt;
    bool operator==(const ServiceRow&) const = default;
};

// A slot that is never assigned stays absent: an insert then leaves the column to its default, and
// an update leaves the stored value alone.
struct ServicesCompanion {
    Value<qint64> id;
    Value<QString> code;
    Value<QString> name;
    Value<QString> periodicity;
    Value<bool> active;
    Value<QString> tipo;
    Value<bool> dependeDeCategoria;
    Value<QString> priceLevel;
    Value<QDateTime> createdAt;

    // Takes just the columns that are NOT NULL without a default. The id is assigned by SQLite and
    // the others have defaults, so the result is a complete insert.
    static ServicesCompanion insert(QString code, QString name, QString periodicity)
    {
        ServicesCompanion values;
        values.code = std::move(code);
        values.name = std::move(name);
        values.periodicity = std::move(periodicity);
        return values;
    }
};

using ServicesTable = Table<ServiceRow, ServicesCompanion>;

const ServicesTable& services()
{
    using S = ServiceRow;
    using C = ServicesCompanion;
    // The column order here fixes the order in both the CREATE statement and the printed row. A
    // custom definition replaces the generated constraints entirely, which is why those texts
    // spell out NOT NULL themselves. Boolean columns get their 0 or 1 check without asking for it.
    static const ServicesTable table(
        QStringLiteral("services"), QStringLiteral("ServiceRow"), QStringLiteral("ServicesCompanion"),
        {
            ServicesTable::column<&S::id, &C::id>(QStringLiteral("id")).primaryKeyAutoIncrement(),
            ServicesTable::column<&S::code, &C::code>(QStringLiteral("code")).unique(),
            ServicesTable::column<&S::name, &C::name>(QStringLiteral("name")),
            ServicesTable::column<&S::periodicity, &C::periodicity>(QStringLiteral("periodicity"))
                .custom(QStringLiteral(
                    "NOT NULL CHECK (periodicity IN ('monthly','bimonthly','annual','one_off'))")),
            ServicesTable::column<&S::active, &C::active>(QStringLiteral("active")).defaultsTo(QStringLiteral("1")),
            ServicesTable::column<&S::tipo, &C::tipo>(QStringLiteral("tipo"))
                .custom(QStringLiteral(
                    "NOT NULL DEFAULT 'recurring' CHECK (tipo IN ('recurring','one_time','both'))")),
            ServicesTable::column<&S::dependeDeCategoria, &C::dependeDeCategoria>(
                QStringLiteral("depende_de_categoria"))
                .defaultsTo(QStringLiteral("1")),
            ServicesTable::column<&S::priceLevel, &C::priceLevel>(QStringLiteral("price_level"))
                .custom(QStringLiteral(
                    "NOT NULL DEFAULT 'categoria' CHECK (price_level IN ('categoria','subcategoria'))")),
            ServicesTable::column<&S::createdAt, &C::createdAt>(QStringLiteral("created_at")).defaultsToNow(),
        });
    return table;
}

// --- a small table with nullable columns ---------------------------------------------------

struct NoteRow {
    qint64 id = 0;
    // An optional field makes its column nullable; a plain one makes it NOT NULL.
    std::optional<QString> body;
    std::optional<QDateTime> remindAt;
    bool operator==(const NoteRow&) const = default;
};

// The nested optional gives a slot three states: absent, present with NULL, and present with a
// value. Without the outer layer an update could not tell "leave it" from "clear it".
struct NotesCompanion {
    Value<qint64> id;
    Value<std::optional<QString>> body;
    Value<std::optional<QDateTime>> remindAt;
};

using NotesTable = Table<NoteRow, NotesCompanion>;

// Whether a column may bind these two fields (a mismatch is refused when compiling).
template <auto RowField, auto CompanionField>
constexpr bool bindsNote = requires { NotesTable::column<RowField, CompanionField>(QString()); };

const NotesTable& notes()
{
    // Besides the generated id every column is nullable, so even a companion with no slot set is a
    // valid insert.
    static const NotesTable table(
        QStringLiteral("notes"), QStringLiteral("NoteRow"), QStringLiteral("NotesCompanion"),
        {
            NotesTable::column<&NoteRow::id, &NotesCompanion::id>(QStringLiteral("id")).primaryKeyAutoIncrement(),
            NotesTable::column<&NoteRow::body, &NotesCompanion::body>(QStringLiteral("body")),
            NotesTable::column<&NoteRow::remindAt, &NotesCompanion::remindAt>(QStringLiteral("remind_at")),
        });
    return table;
}

// --- a single-row table: id 1 under CHECK (id = 1), key as a table constraint --------------

struct PrefsRow {
    qint64 id = 0;
    QString theme;
    std::optional<qint64> lastBackupAt;
    bool operator==(const PrefsRow&) const = default;
};

struct PrefsCompanion {
    Value<qint64> id;
    Value<QString> theme;
    Value<std::optional<qint64>> lastBackupAt;
};

using PrefsTable = Table<PrefsRow, PrefsCompanion>;

const PrefsTable& prefs()
{
    // The key list is a member set after construction, so a lambda builds the table and hands over
    // the finished object to the const static.
    static const PrefsTable table = [] {
        PrefsTable t(QStringLiteral("prefs"), QStringLiteral("PrefsRow"), QStringLiteral("PrefsCompanion"),
                     {
                         PrefsTable::column<&PrefsRow::id, &PrefsCompanion::id>(QStringLiteral("id")).singleRowId(),
                         PrefsTable::column<&PrefsRow::theme, &PrefsCompanion::theme>(QStringLiteral("theme"))
                             .defaultsTo(QStringLiteral("'system'")),
                         PrefsTable::column<&PrefsRow::lastBackupAt, &PrefsCompanion::lastBackupAt>(
                             QStringLiteral("last_backup_at")),
                     });
        // The id column carries only its CHECK. This list adds the separate PRIMARY KEY clause at
        // the end of the CREATE statement.
        t.primaryKey = QStringList{QStringLiteral("id")};
        return t;
    }();
    return table;
}

QDateTime utc(int year, int month, int day, int h, int m, int s, int ms = 0)
{
    // Fixing the zone to UTC keeps the expected instants independent of the time zone of the
    // machine running the tests.
    return QDateTime(QDate(year, month, day), QTime(h, m, s, ms), Qt::UTC);
}

// Gives each test its own home and connection. Members are destroyed in reverse order, so home,
// declared before database, outlives the connection that uses its paths.
class TableLayerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        database = std::make_unique<DatabaseConnection>(openOnDiskDatabase(home.sharedPaths()));
        // With no receiver object given, the lambda runs directly in the emitting call. Tests can
        // therefore look at announced right after a write, without turning an event loop.
        QObject::connect(database.get(), &DatabaseConnection::tablesChanged,
                         [this](const QSet<QString>& tables) { announced.push_back(tables); });
    }

    // Creating a table adds nothing to announced: tests that create a table and then write once
    // expect exactly one entry.
    void create(const TableInfo& table) { runTask(database->execute(table.createSql())); }

    // True while no statement has reached the worker: the lazy open has not even made the folder.
    bool nothingRan() const { return !QFileInfo::exists(home.productDir()); }

    qint64 count(const QString& table)
    {
        // The name is joined into the text because SQL does not allow a table name as a bound
        // parameter. COUNT(*) gives one integer cell even for an empty table.
        return std::get<qint64>(runTask(database->select(QStringLiteral("SELECT COUNT(*) FROM ") + table)).scalar());
    }

    std::vector<ServiceRow> allServices()
    {
        // The ids grow with each insert, so ordering by id lets tests address rows by the order in
        // which they were inserted.
        return runTask(selectAll(*database, services(), QStringLiteral("ORDER BY id")));
    }

    // Gives back the new row's id, which tests use to select that row later.
    qint64 insertService(const ServicesCompanion& values) { return runTask(insertRow(*database, services(), values)); }

    test::TempHome home;
    std::unique_ptr<DatabaseConnection> database;  // the bare layer, without the application schema
    std::vector<QSet<QString>> announced;
};

// Runs fn and returns the text of the exception it throws. E appears only inside the body, so
// callers must name it. An exception of another type is not caught here and fails the test in the
// framework.
template <typename E>
QString messageOf(const std::function<void()>& fn)
{
    try {
        fn();
    } catch (const E& e) {
        return e.toString();
    }
    // FAIL() would return without a value, which a function returning a string does not allow.
    // ADD_FAILURE() records the failure and lets the empty string go back.
    ADD_FAILURE() << "expected an exception";
    return {};
}

} // namespace

TEST_F(TableLayerTest, CreateSqlAndTheCreatedTableMatchTheDeclaration)
{
    // The text is compared whole, so a change in spacing, quoting or constraint order shows up
    // here. Custom checks name their column without quotes as written in the declaration, while
    // the generated boolean checks quote it.
    EXPECT_EQ(services().createSql(),
              QStringLiteral(
                  "CREATE TABLE IF NOT EXISTS \"services\" ("
                  "\"id\" INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, "
                  "\"code\" TEXT NOT NULL UNIQUE, "
                  "\"name\" TEXT NOT NULL, "
                  "\"periodicity\" TEXT NOT NULL CHECK (periodicity IN ('monthly','bimonthly','annual','one_off')), "
                  "\"active\" INTEGER NOT NULL DEFAULT 1 CHECK (\"active\" IN (0, 1)), "
                  "\"tipo\" TEXT NOT NULL DEFAULT 'recurring' CHECK (tipo IN ('recurring','one_time','both')), "
                  "\"depende_de_categoria\" INTEGER NOT NULL DEFAULT 1 CHECK (\"depende_de_categoria\" IN (0, 1)), "
                  "\"price_level\" TEXT NOT NULL DEFAULT 'categoria' "
                  "CHECK (price_level IN ('categoria','subcategoria')), "
                  "\"created_at\" INTEGER NOT NULL DEFAULT (CAST(strftime('%s', CURRENT_TIMESTAMP) AS INTEGER)))"));
    EXPECT_EQ(prefs().createSql(),
              QStringLiteral("CREATE TABLE IF NOT EXISTS \"prefs\" (\"id\" INTEGER NOT NULL CHECK (id = 1), "
                             "\"theme\" TEXT NOT NULL DEFAULT 'system', \"last_backup_at\" INTEGER NULL, "
                             "PRIMARY KEY (\"id\"))"));

    create(services());
    create(services()); // IF NOT EXISTS: a second run leaves the table alone
    const QueryResult info = runTask(database->select(QStringLiteral("PRAGMA table_info(services)")));
    struct Expected {
        const char* name;
        const char* type;
        qint64 notNull;
        std::optional<QString> defaultValue;
        qint64 pk;
    };
    const std::vector<Expected> expected = {
        {"id", "INTEGER", 1, std::nullopt, 1},
        {"code", "TEXT", 1, std::nullopt, 0},
        {"name", "TEXT", 1, std::nullopt, 0},
        {"periodicity", "TEXT", 1, std::nullopt, 0},
        {"active", "INTEGER", 1, QStringLiteral("1"), 0},
        {"tipo", "TEXT", 1, QStringLiteral("'recurring'"), 0},
        {"depende_de_categoria", "INTEGER", 1, QStringLiteral("1"), 0},
        {"price_level", "TEXT", 1, QStringLiteral("'categoria'"), 0},
        {"created_at", "INTEGER", 1, QStringLiteral("CAST(strftime('%s', CURRENT_TIMESTAMP) AS INTEGER)"), 0},
    };
    // Must stop the test on a mismatch, because the loop below indexes the result by the expected
    // count.
    ASSERT_EQ(info.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const auto& row = info.rows[i];
        const auto cell = [&](const char* label) { return row[std::size_t(info.indexOf(QLatin1String(label)))]; };
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(std::get<QString>(cell("name")), QLatin1String(expected[i].name));
        EXPECT_EQ(std::get<QString>(cell("type")), QLatin1String(expected[i].type));
        EXPECT_EQ(std::get<qint64>(cell("notnull")), expected[i].notNull);
        // SQLite reports a default as its SQL text: 'recurring' keeps its quotes, while the
        // expression for created_at comes back without the parentheses that enclosed it in the
        // CREATE statement.
        const SqlValue dflt = cell("dflt_value");
        EXPECT_EQ(isNull(dflt) ? std::nullopt : std::optional<QString>(std::get<QString>(dflt)),
                  expected[i].defaultValue);
        EXPECT_EQ(std::get<qint64>(cell("pk")), expected[i].pk);
    }
}

TEST_F(TableLayerTest, AnInsertOfTheRequiredSlotsTakesEveryOtherColumnFromItsDefault)
{
    create(services());
    // The two clock readings enclose the insert, giving bounds for a creation time that SQLite
    // itself picks.
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    const qint64 id = insertService(ServicesCompanion::insert(QStringLiteral("HON"), QStringLiteral("Honorarios"),
                                                              QStringLiteral("monthly")));
    const qint64 after = QDateTime::currentSecsSinceEpoch();

    // Reads the cells without the row mapping, so the stored form is what gets checked: booleans
    // as integers and the time as an integer rather than text.
    const QueryResult raw = runTask(database->select(
        QStringLiteral("SELECT active, tipo, depende_de_categoria, price_level, typeof(created_at), created_at "
                       "FROM services WHERE id = ?"),
        SqlParams{id}));
    ASSERT_EQ(raw.size(), 1u);
    const auto& r = raw.rows[0];
    EXPECT_EQ(std::get<qint64>(r[0]), 1);
    EXPECT_EQ(std::get<QString>(r[1]), QStringLiteral("recurring"));
    EXPECT_EQ(std::get<qint64>(r[2]), 1);
    EXPECT_EQ(std::get<QString>(r[3]), QStringLiteral("categoria"));
    EXPECT_EQ(std::get<QString>(r[4]), QStringLiteral("integer"));
    const qint64 createdAt = std::get<qint64>(r[5]);
    EXPECT_GE(createdAt, before);
    EXPECT_LE(createdAt, after);

    const std::vector<ServiceRow> rows = allServices();
    ASSERT_EQ(rows.size(), 1u);
    // The creation time comes from the raw read above, which has already been checked against the
    // clock, so the whole row can be compared exactly.
    const ServiceRow expected{id,   QStringLiteral("HON"),       QStringLiteral("Honorarios"),
                              QStringLiteral("monthly"), true,   QStringLiteral("recurring"),
                              true, QStringLiteral("categoria"), QDateTime::fromSecsSinceEpoch(createdAt, Qt::UTC)};
    EXPECT_EQ(rows[0], expected);
    // Only the insert is announced; creating the table beforehand added no entry.
    ASSERT_EQ(announced.size(), 1u);
    EXPECT_EQ(announced[0], QSet<QString>{QStringLiteral("services")});
}

TEST_F(TableLayerTest, AWriteThatBreaksTheValueSetRulesIsRefusedBeforeAnySql)
{
    // The table does not even exist: a refusal must come from the check, not from SQLite.
    auto missingPeriodicity = ServicesCompanion::insert(QStringLiteral("HON"), QStringLiteral("Honorarios"), {});
    // The empty text passed to insert() is still a present value and would count as given.
    // Resetting the slot is what makes the column missing.
    missingPeriodicity.periodicity = Value<QString>::absent();
    const QString message = messageOf<InvalidDataException>([&] { insertService(missingPeriodicity); });
    // The faults follow the value set's own text; only they must name the fields.
    const QString missing = message.section(QStringLiteral("because:"), 1);
    // Text without the "because:" marker would leave an empty section and fail this check. The
    // full message would not do for the next one, since the companion's own text also prints the
    // code field.
    EXPECT_TRUE(missing.contains(QStringLiteral("periodicity"))) << message.toStdString();
    EXPECT_FALSE(missing.contains(QStringLiteral("code"))) << message.toStdString();

    // A present null in NOT NULL columns, on insert and on update, custom definitions included.
    Slots nulls = services().slotsOf(
        ServicesCompanion::insert(QStringLiteral("HON"), QStringLiteral("Honorarios"), QStringLiteral("monthly")));
    // A companion slot of plain QString cannot hold NULL, so the test goes one level down and puts
    // a null SqlValue in the slot. That is a present NULL, not an absent slot.
    nulls[std::size_t(services().columnIndex(QStringLiteral("name")))] = SqlValue{};
    nulls[std::size_t(services().columnIndex(QStringLiteral("periodicity")))] = SqlValue{};
    const QString onInsert = messageOf<InvalidDataException>([&] { runTask(insertSlots(*database, services(), nulls)); });
    EXPECT_TRUE(onInsert.contains(QStringLiteral("name")) && onInsert.contains(QStringLiteral("periodicity")))
        << onInsert.toStdString();

    // All slots start absent, which is no fault in an update even for required columns. The one
    // present NULL is refused although tipo has a default, because a default applies only to a
    // column left out.
    Slots update(services().columns.size());
    update[std::size_t(services().columnIndex(QStringLiteral("tipo")))] = SqlValue{};
    const QString onUpdate = messageOf<InvalidDataException>(
        [&] { runTask(updateSlots(*database, services(), update, QStringLiteral("id = 1"), {})); });
    EXPECT_TRUE(onUpdate.contains(QStringLiteral("tipo"))) << onUpdate.toStdString();

    // A batch with one refused row sends none of them.
    std::vector<ServicesCompanion> batch = {
        ServicesCompanion::insert(QStringLiteral("A"), QStringLiteral("Uno"), QStringLiteral("monthly")),
        missingPeriodicity,
    };
    // The first row is valid on its own. It must not be sent either, so all rows have to be
    // checked before the first insert runs.
    EXPECT_THROW(runTask(insertAll(*database, services(), batch)), InvalidDataException);

    // This covers the whole test: any statement sent by an attempt above would have opened the
    // database and created the folder.
    EXPECT_TRUE(nothingRan());
    EXPECT_TRUE(announced.empty());
}

TEST_F(TableLayerTest, AnUpdateWritesOnlyItsPresentSlotsOnTheSelectedRows)
{
    create(services());
    auto first = ServicesCompanion::insert(QStringLiteral("A"), QStringLiteral("Uno"), QStringLiteral("monthly"));
    // These values differ from the column defaults, so an update that wrongly reset columns it was
    // not given would change the row and be noticed.
    first.active = false;
    first.tipo = QStringLiteral("both");
    first.dependeDeCategoria = false;
    first.createdAt = utc(2024, 1, 2, 3, 4, 5);
    const qint64 idA = insertService(first);
    // The second row differs only in its code, which has to be unique.
    auto second = first;
    second.code = QStringLiteral("B");
    const qint64 idB = insertService(second);
    const std::vector<ServiceRow> before = allServices();
    ASSERT_EQ(before.size(), 2u);

    ServicesCompanion rename;
    rename.name = QStringLiteral("Nuevo nombre");
    // The parameters belong to the placeholders of the condition; the new values come from the
    // companion. The result is the number of rows changed.
    const qint64 changed = runTask(updateRows(*database, services(), rename, QStringLiteral("id = ?"), SqlParams{idA}));
    EXPECT_EQ(changed, 1);

    // Starting from the row as read before the update means that any other changed field breaks
    // the comparison.
    ServiceRow expectedA = before[0];
    expectedA.name = QStringLiteral("Nuevo nombre");
    const std::vector<ServiceRow> after = allServices();
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after[0], expectedA);
    EXPECT_EQ(after[1], before[1]);
    EXPECT_EQ(after[1].id, idB);

    // A present boolean is written as 1 or 0.
    ServicesCompanion reactivate;
    reactivate.active = true;
    runTask(updateRows(*database, services(), reactivate, QStringLiteral("id = ?"), SqlParams{idB}));
    const QueryResult raw = runTask(database->select(QStringLiteral("SELECT active FROM services ORDER BY id")));
    // Row A was stored as inactive and stays 0; only row B, picked by its id, turns to 1.
    EXPECT_EQ(std::get<qint64>(raw.rows[0][0]), 0);
    EXPECT_EQ(std::get<qint64>(raw.rows[1][0]), 1);
}

TEST_F(TableLayerTest, ADateTimeIsStoredAsWholeSecondsAndComparedAsAnInstant)
{
    create(services());
    auto values = ServicesCompanion::insert(QStringLiteral("HON"), QStringLiteral("Honorarios"), QStringLiteral("annual"));
    // With 999 milliseconds, rounding would give 10:00:01. The checks below expect 10:00:00, so
    // the fraction has to be dropped.
    values.createdAt = utc(2024, 3, 1, 10, 0, 0, 999);
    insertService(values);

    const QueryResult raw = runTask(database->select(QStringLiteral("SELECT created_at FROM services")));
    EXPECT_EQ(std::get<qint64>(raw.scalar()), utc(2024, 3, 1, 10, 0, 0).toSecsSinceEpoch());
    const std::vector<ServiceRow> rows = allServices();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].createdAt, utc(2024, 3, 1, 10, 0, 0));
    // The same instant written in another offset is the same value.
    const QDateTime buenosAires(QDate(2024, 3, 1), QTime(7, 0, 0), QTimeZone(-3 * 3600));
    // 07:00 at three hours behind UTC is 10:00 UTC, and QDateTime compares the instants rather
    // than the clock readings.
    EXPECT_EQ(rows[0].createdAt, buenosAires);
}

TEST_F(TableLayerTest, MappingRefusesANullInANotNullColumnAndReadsAMissingNullableLabelAsNull)
{
    create(services());
    create(notes());
    insertService(ServicesCompanion::insert(QStringLiteral("HON"), QStringLiteral("Honorarios"), QStringLiteral("monthly")));

    // The table itself would refuse a NULL name, so the query makes one up under the right label.
    // All other columns are present, leaving name as the only possible complaint.
    const QString nullName = messageOf<RowMappingException>([&] {
        runTask(selectRows(*database, services(),
                           QStringLiteral("SELECT id, code, NULL AS name, periodicity, active, tipo, "
                                          "depende_de_categoria, price_level, created_at FROM services")));
    });
    EXPECT_TRUE(nullName.contains(QStringLiteral("name"))) << nullName.toStdString();
    // Here id and code are present, so name is the first missing column in declaration order. A
    // missing label is an error for a NOT NULL column.
    const QString missingLabel = messageOf<RowMappingException>(
        [&] { runTask(selectRows(*database, services(), QStringLiteral("SELECT id, code FROM services"))); });
    EXPECT_TRUE(missingLabel.contains(QStringLiteral("name"))) << missingLabel.toStdString();

    NotesCompanion note;
    note.body = QStringLiteral("llamar");
    note.remindAt = utc(2024, 5, 6, 7, 8, 9);
    const qint64 id = runTask(insertRow(*database, notes(), note));
    // Both nullable columns hold values in the stored row, so the empty fields expected below can
    // only come from the labels the query leaves out.
    const std::vector<NoteRow> partial =
        runTask(selectRows(*database, notes(), QStringLiteral("SELECT id FROM notes")));
    ASSERT_EQ(partial.size(), 1u);
    EXPECT_EQ(partial[0], (NoteRow{id, std::nullopt, std::nullopt}));

    // Joins select each table's columns under a prefix.
    const QueryResult joined = runTask(database->select(
        QStringLiteral("SELECT n.id AS \"n.id\", n.body AS \"n.body\", n.remind_at AS \"n.remind_at\" FROM notes n")));
    // The prefix is given without its dot: "n" finds the labels "n.id", "n.body" and
    // "n.remind_at". The aliases are quoted in the SQL because they contain a dot.
    const std::vector<NoteRow> mapped = notes().mapAll(joined, QStringLiteral("n"));
    ASSERT_EQ(mapped.size(), 1u);
    EXPECT_EQ(mapped[0], (NoteRow{id, QStringLiteral("llamar"), utc(2024, 5, 6, 7, 8, 9)}));
}

TEST_F(TableLayerTest, NullableColumnsRoundTripAbsentPresentAndNull)
{
    create(notes());
    NotesCompanion withValues;
    withValues.body = QStringLiteral("hola");
    withValues.remindAt = utc(2030, 12, 31, 23, 59, 59);
    const qint64 a = runTask(insertRow(*database, notes(), withValues));
    NotesCompanion presentNull;
    // Assigning an empty optional makes the slot present and NULL. Leaving it unassigned, as in
    // the third insert, reaches the same stored NULL by way of the column's default.
    presentNull.body = std::optional<QString>();
    const qint64 b = runTask(insertRow(*database, notes(), presentNull));
    const qint64 c = runTask(insertRow(*database, notes(), NotesCompanion{})); // DEFAULT VALUES

    NotesCompanion clear;
    // Only remindAt is present, so the update sets it to NULL and the body "hola" must remain.
    clear.remindAt = std::optional<QDateTime>();
    runTask(updateRows(*database, notes(), clear, QStringLiteral("id = ?"), SqlParams{a}));

    const std::vector<NoteRow> rows = runTask(selectAll(*database, notes(), QStringLiteral("ORDER BY id")));
    const std::vector<NoteRow> expected = {
        {a, QStringLiteral("hola"), std::nullopt},
        {b, std::nullopt, std::nullopt},
        {c, std::nullopt, std::nullopt},
    };
    EXPECT_EQ(rows, expected);
}

TEST_F(TableLayerTest, RowsCompareByValueAndPrintEveryFieldInColumnOrder)
{
    const ServiceRow row{7,    QStringLiteral("HON"),       QStringLiteral("Honorarios"),
                         QStringLiteral("monthly"), true,   QStringLiteral("recurring"),
                         false, QStringLiteral("categoria"), utc(2024, 3, 1, 10, 0, 0)};
    ServiceRow other = row;
    EXPECT_EQ(row, other);
    other.dependeDeCategoria = true;
    EXPECT_NE(row, other);

    // How a boolean or a date-time reads is the table's wording; the frame and the order are fixed.
    const QString text = services().rowText(row);
    EXPECT_TRUE(text.startsWith(QStringLiteral("ServiceRow(id: 7, code: HON, name: Honorarios, periodicity: monthly, ")))
        << text.toStdString();
    EXPECT_TRUE(text.endsWith(QLatin1Char(')')));
    // Each label must be found after the previous one, which proves the order as well as the
    // presence. A missing label gives -1, which fails the comparison. The labels are member names
    // such as priceLevel, not column names such as price_level.
    qsizetype at = 0;
    for (const char* field : {"active: ", "tipo: recurring, ", "dependeDeCategoria: ", "priceLevel: categoria, ",
                              "createdAt: "}) {
        const qsizetype next = text.indexOf(QLatin1String(field), at);
        EXPECT_GT(next, at) << field;
        at = next;
    }

    auto values = ServicesCompanion::insert(QStringLiteral("HON"), QStringLiteral("Honorarios"), QStringLiteral("monthly"));
    // The id was never assigned, so it must print as absent rather than as some empty or zero
    // value.
    EXPECT_TRUE(services().companionText(values).startsWith(
        QStringLiteral("ServicesCompanion(id: Value.absent(), code: Value(HON), name: Value(Honorarios), ")));
}

TEST_F(TableLayerTest, AnUpsertOfTheSingleRowInsertsItOnceThenUpdatesOnlyThePresentSlots)
{
    create(prefs());
    create(services());
    const QStringList target{QStringLiteral("id")};

    // The table is empty, so this upsert takes the insert path.
    PrefsCompanion first;
    first.id = 1;
    first.theme = QStringLiteral("dark");
    EXPECT_EQ(runTask(upsertRow(*database, prefs(), first, target)), 1);

    // Another table's insert in between must not leak into the upsert's answer.
    insertService(ServicesCompanion::insert(QStringLiteral("A"), QStringLiteral("Uno"), QStringLiteral("monthly")));
    // The last row id generated on the connection is now 2. An upsert answering with that leftover
    // value would return 2 instead of the expected 1.
    insertService(ServicesCompanion::insert(QStringLiteral("B"), QStringLiteral("Dos"), QStringLiteral("monthly")));

    PrefsCompanion second;
    second.id = 1;
    // The theme is absent, so the update must keep "dark". Writing the column default instead
    // would turn it into "system".
    second.lastBackupAt = std::optional<qint64>(1700000000000);
    EXPECT_EQ(runTask(upsertRow(*database, prefs(), second, target)), 1);

    const std::vector<PrefsRow> rows = runTask(selectAll(*database, prefs()));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0], (PrefsRow{1, QStringLiteral("dark"), 1700000000000}));

    // The schema, not the code, keeps it a single row.
    PrefsCompanion stray;
    // An id of 2 does not conflict with the stored row, so this goes down the insert path and
    // fails on CHECK (id = 1).
    stray.id = 2;
    EXPECT_THROW(runTask(upsertRow(*database, prefs(), stray, target)), SqliteException);
    EXPECT_EQ(count(QStringLiteral("prefs")), 1);
}

TEST_F(TableLayerTest, InsertIfAbsentIgnoresOnlyTheUniquenessConflictOnItsTarget)
{
    create(services());
    const QStringList target{QStringLiteral("code")};
    const qint64 id = runTask(insertSlotsIfAbsent(
        *database, services(),
        services().slotsOf(ServicesCompanion::insert(QStringLiteral("HON"), QStringLiteral("Honorarios"),
                                                     QStringLiteral("monthly"))),
        target));
    EXPECT_GT(id, 0);

    const std::vector<ServiceRow> before = allServices();
    // The code is the same but the name and periodicity differ, so comparing the rows afterwards
    // shows that the existing row was kept and not updated.
    const qint64 again = runTask(insertSlotsIfAbsent(
        *database, services(),
        services().slotsOf(ServicesCompanion::insert(QStringLiteral("HON"), QStringLiteral("Otro nombre"),
                                                     QStringLiteral("annual"))),
        target));
    // Zero means that nothing was inserted. It cannot be confused with a new row, whose generated
    // id here is above zero.
    EXPECT_EQ(again, 0);
    EXPECT_EQ(allServices(), before);

    // A CHECK violation is not a conflict to ignore.
    EXPECT_THROW(runTask(insertSlotsIfAbsent(
                     *database, services(),
                     services().slotsOf(ServicesCompanion::insert(QStringLiteral("NEW"), QStringLiteral("Nuevo"),
                                                                  QStringLiteral("weekly"))),
                     target)),
                 SqliteException);
    // Nor is a NOT NULL violation, even when the check before the write is bypassed.
    Slots nullName = services().slotsOf(
        ServicesCompanion::insert(QStringLiteral("NEW"), QStringLiteral("Nuevo"), QStringLiteral("monthly")));
    // The code "NEW" is not in the table yet, so no conflict on the target can hide the NULL name.
    nullName[std::size_t(services().columnIndex(QStringLiteral("name")))] = SqlValue{};
    // This refusal comes from the check on the slots, as the exception type shows; the raw
    // statement below reaches SQLite itself.
    EXPECT_THROW(runTask(insertSlotsIfAbsent(*database, services(), nullName, target)), InvalidDataException);
    SqlParams params;
    // insertStatement() fills params while it builds the text, so it has to run before both are
    // passed to execute(). It lets the NULL through, and the conflict clause is added by hand to
    // match the normal path.
    const QString raw = insertStatement(services(), nullName, params) + QStringLiteral(" ON CONFLICT (\"code\") DO NOTHING");
    EXPECT_THROW(runTask(database->execute(raw, params)), SqliteException);
    // Each refused attempt, including the raw one, must leave the table as it was after the first
    // insert.
    EXPECT_EQ(allServices(), before);
}

TEST_F(TableLayerTest, InsertAllIsOneTransaction)
{
    create(services());
    // The duplicate sits in the middle: the first row succeeds before the failure, so an empty
    // table afterwards proves a rollback and not just an early stop.
    const std::vector<ServicesCompanion> bad = {
        ServicesCompanion::insert(QStringLiteral("A"), QStringLiteral("Uno"), QStringLiteral("monthly")),
        ServicesCompanion::insert(QStringLiteral("A"), QStringLiteral("Repetido"), QStringLiteral("monthly")),
        ServicesCompanion::insert(QStringLiteral("C"), QStringLiteral("Tres"), QStringLiteral("monthly")),
    };
    try {
        runTask(insertAll(*database, services(), bad));
        FAIL() << "the duplicate code must fail the batch";
    } catch (const SqliteException& e) {
        // The exception type alone would also fit a failed CHECK, so the test confirms that the
        // repeated code was the cause.
        EXPECT_TRUE(e.isUniqueViolation()) << e.toString().toStdString();
    }
    EXPECT_EQ(count(QStringLiteral("services")), 0);
    EXPECT_TRUE(announced.empty()) << "a rolled-back batch announces nothing";

    const std::vector<ServicesCompanion> good = {
        ServicesCompanion::insert(QStringLiteral("A"), QStringLiteral("Uno"), QStringLiteral("monthly")),
        ServicesCompanion::insert(QStringLiteral("B"), QStringLiteral("Dos"), QStringLiteral("annual")),
        ServicesCompanion::insert(QStringLiteral("C"), QStringLiteral("Tres"), QStringLiteral("one_off")),
    };
    runTask(insertAll(*database, services(), good));
    const std::vector<ServiceRow> rows = allServices();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[1].code, QStringLiteral("B"));
    EXPECT_EQ(rows[2].periodicity, QStringLiteral("one_off"));
    // Three rows make one entry, and the failed batch before added none. An announcement per row
    // would give three.
    ASSERT_EQ(announced.size(), 1u) << "one announcement after the commit";
    EXPECT_EQ(announced[0], QSet<QString>{QStringLiteral("services")});
}

TEST(TableColumn, BindsOnlyARowFieldAndAValueSlotOfTheSameType)
{
    // The extra parentheses keep the macro from splitting its argument at the comma between the
    // template arguments. A refused pair makes bindsNote false instead of stopping the build.
    EXPECT_TRUE((bindsNote<&NoteRow::id, &NotesCompanion::id>));
    EXPECT_TRUE((bindsNote<&NoteRow::body, &NotesCompanion::body>));
    // Fields of other types, nullable or not.
    EXPECT_FALSE((bindsNote<&NoteRow::id, &NotesCompanion::body>));
    // Both are nullable, but one holds text and the other a date-time, so being optional is not
    // enough to match.
    EXPECT_FALSE((bindsNote<&NoteRow::body, &NotesCompanion::remindAt>));
    EXPECT_FALSE((bindsNote<&NoteRow::remindAt, &NotesCompanion::id>));
    // The types agree here, both being qint64; the pair is refused because the field belongs to
    // PrefsRow and not to NoteRow.
    EXPECT_FALSE((bindsNote<&PrefsRow::id, &NotesCompanion::id>)) << "a field of another row";
}
