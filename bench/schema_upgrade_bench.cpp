// Upgrades a version-1 database holding the ledger benchmark's size (5,000 clients, 10,000
// assignments, 200,000 ledger entries, 90,000 imputations) to the current version, the way the
// application opens it, and prints the total time and the slowest steps.
// Usage: schema_upgrade_bench [entries]   (goal: under 10 s for 200,000 entries)
#include "fixtures/schema_history.h"
#include "schema/tallyra_database.h"
#include "db/disk_open.h"
#include "db/sqlite/sqlite_connection.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <QCoro/QCoroTask>

#include <algorithm>
#include <cstdio>
#include <map>

using namespace tallyra;

namespace {

// A table of the current schema less the columns that later versions added.
QString tableWithout(db::SqliteConnection& current, const QString& table, const QStringList& later)
{
    // The table name is bound to the ? placeholder. std::get<QString> accepts only text, so the
    // query has to find the table in the reference file.
    db::SqlParams params{table};
    const QString sql = std::get<QString>(
        current.query(QStringLiteral("SELECT sql FROM sqlite_master WHERE type = 'table' AND name = ?"), params).scalar());
    return test::tableWithoutColumns(table, sql, later);
}

// The rows are not used. In main the first query on a TallyraDatabase is what gets awaited and
// timed, so this stands for the application's first access to the file.
QCoro::Task<void> selectOne(TallyraDatabase& database)
{
    auto select = database.select(QStringLiteral("SELECT 1"));
    co_await std::move(select);
}

// Blocks until the task ends and lets its exception surface in the caller. The wrapper coroutine
// catches whatever the task throws and leaves it in `error`, which outlives the coroutine because
// waitFor returns only once it has finished.
void runToEnd(QCoro::Task<void> task)
{
    std::exception_ptr error;
    // The lambda captures nothing and takes the task and the pointer as parameters: parameters are
    // kept in the coroutine's own frame, while captures would live in the closure object.
    auto guarded = [](QCoro::Task<void> inner, std::exception_ptr* out) -> QCoro::Task<void> {
        try {
            co_await std::move(inner);
        } catch (...) {
            *out = std::current_exception();
        }
    };
    QCoro::waitFor(guarded(std::move(task), &error));
    if (error)
        std::rethrow_exception(error);
}

// Writes the version-1 file: the schema of that version and a studio's worth of rows.
void writeVersion1File(const QString& reference, const QString& file, int entries)
{
    db::SqliteConnection current;
    current.open(reference);
    // Two statements come whole from the fixtures, the others from the reference file less the
    // named columns. When a new version adds a column to one of those tables, its name has to join
    // the list here, or the version-1 file would already hold it.
    const QStringList schema = {
        QString::fromUtf8(test::kClientsOfVersion1),
        QString::fromUtf8(test::kMasterFeeOfVersion1),
        tableWithout(current, QStringLiteral("services"), {"tipo", "depende_de_categoria", "price_level"}),
        tableWithout(current, QStringLiteral("service_assignment"), {"mode"}),
        tableWithout(current, QStringLiteral("ledger_entry"),
                     {"service_id", "categoria_id_at_time", "subcategoria_id_at_time", "deleted_at", "receipt_number"}),
        tableWithout(current, QStringLiteral("payment_application"), {}),
    };
    current.close();

    QFile::remove(file);
    db::SqliteConnection old;
    old.open(file);
    // One transaction spans the schema, the rows and the version number, so SQLite commits once
    // instead of after each statement.
    old.execute(QStringLiteral("BEGIN"));
    for (const QString& statement : schema)
        old.executeScript(statement);
    const int clients = 5000;
    // The cross join gives 6 services × 3 categories = 18 fees; service 1 costs 1,001,000 cents.
    // The assignments and the accrual descriptions below refer to services 1 and 2 by id, so the
    // order of this list matters.
    old.executeScript(QStringLiteral(
        "INSERT INTO services (code, name, periodicity) VALUES ('monotributo', 'Liquidación Monotributo', 'monthly'), "
        "('balance', 'Balance Anual', 'annual'), ('sueldos', 'Liquidación de Sueldos', 'monthly'), "
        "('asesoramiento', 'Asesoramiento', 'monthly'), ('ganancias', 'Liquidación Ganancias', 'monthly'), "
        "('iibb', 'Ingresos Brutos', 'monthly');"
        "INSERT INTO master_fee (service_id, client_category, amount_cents, effective_from) "
        "SELECT s.id, c.code, 1000000 + s.id * 1000, '2020-01-01' FROM services s, (SELECT 'monotributista' AS code "
        "UNION ALL SELECT 'responsable_inscripto' UNION ALL SELECT 'pyme_sociedad') c;"));
    // The SQL holds printf formats ("%04d"), so the sizes go in by name, not by QString::arg.
    const auto sized = [&](QString sql) {
        return sql.replace(QStringLiteral("{clients}"), QString::number(clients))
            .replace(QStringLiteral("{assignments}"), QString::number(2 * clients))
            .replace(QStringLiteral("{entries}"), QString::number(entries));
    };
    // Row 5000, for example, gets cuit 20-10005000-0 and, as 5000 % 3 is 2, the category
    // pyme_sociedad.
    old.executeScript(sized(QStringLiteral(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < {clients}) "
        "INSERT INTO clients (id, business_name, cuit, category, phone, email) SELECT i, 'Cliente ' || i, "
        "printf('20-%08d-%d', 10000000 + i, i % 10), CASE i % 3 WHEN 0 THEN 'monotributista' WHEN 1 THEN "
        "'responsable_inscripto' ELSE 'pyme_sociedad' END, printf('54911%08d', i), 'cliente' || i || '@example.com' FROM n;")));
    // The first 5,000 rows give every client service 1 and the next 5,000 give service 2: row 5001
    // is client 1 with service 2.
    old.executeScript(sized(QStringLiteral(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < {assignments}) "
        "INSERT INTO service_assignment (id, client_id, service_id, start_date) SELECT i, (i - 1) % {clients} + 1, "
        "(i - 1) / {clients} + 1, '2020-01-01' FROM n;")));
    // Per client: monthly accruals naming their service in the description, payments, a few
    // reversals (of accruals) and adjustments; about `entries` in all.
    old.executeScript(sized(QStringLiteral(
        "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < {entries} - 1) "
        "INSERT INTO ledger_entry (id, client_id, entry_type, amount_cents, description, occurred_at, period) "
        "SELECT i + 1, i % {clients} + 1, CASE WHEN i % 20 = 19 THEN 'adjustment' WHEN i % 10 IN (3, 7) THEN 'payment' "
        "ELSE 'fee_accrual' END, CASE WHEN i % 10 IN (3, 7) THEN -150000 ELSE 100000 END, "
        "CASE WHEN i % 10 IN (3, 7) THEN 'Pago' WHEN i % 20 = 19 THEN 'Ajuste' ELSE 'Honorarios servicio #' || "
        "((i / {clients}) % 2 + 1) END, "
        "printf('%04d-%02d-01T12:00:00.000Z', 2020 + (i / {clients}) / 12, (i / {clients}) % 12 + 1), "
        "printf('%04d-%02d', 2020 + (i / {clients}) / 12, (i / {clients}) % 12 + 1) FROM n;")));
    // Going back {clients} ids lands on the same client, and on an accrual too, because 5,000 is a
    // multiple of the 20-row pattern. Entry 5141 (97 × 53) thus reverts entry 141. The target is
    // never a reversal itself, since 5,000 is not a multiple of 97.
    old.executeScript(sized(QStringLiteral(
        "UPDATE ledger_entry SET entry_type = 'reversal', amount_cents = -100000, description = 'Anulación', "
        "reverts_entry_id = id - {clients} WHERE id % 97 = 0 AND id > {clients} AND entry_type = 'fee_accrual';")));
    // Runs after the reversals, so that an accrual turned into one receives no imputation. Payment
    // 4 puts 50,000 cents on entry 3 and, its id being divisible by 4, another 50,000 on entry 2,
    // which stays within the 150,000 paid.
    old.executeScript(QStringLiteral(
        "INSERT OR IGNORE INTO payment_application (payment_entry_id, fee_entry_id, amount_cents) "
        "SELECT p.id, f.id, 50000 FROM ledger_entry p JOIN ledger_entry f ON f.id = p.id - 1 "
        "WHERE p.entry_type = 'payment' AND f.entry_type = 'fee_accrual';"
        "INSERT OR IGNORE INTO payment_application (payment_entry_id, fee_entry_id, amount_cents) "
        "SELECT p.id, f.id, 50000 FROM ledger_entry p JOIN ledger_entry f ON f.id = p.id - 2 "
        "WHERE p.entry_type = 'payment' AND f.entry_type = 'fee_accrual' AND p.id % 4 = 0;"));
    old.setUserVersion(1);
    old.execute(QStringLiteral("COMMIT"));
    old.close();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Arguments: the number of entries, and where to keep a copy of the version-1 file (to watch
    // the application upgrade it).
    const int entries = argc > 1 ? std::max(1000, QString::fromLocal8Bit(argv[1]).toInt()) : 200000;
    // The folder and its files are deleted when main returns, hence the optional copy further
    // down. Declared before the database, it is destroyed after it.
    QTemporaryDir dir;
    const QString reference = dir.filePath(QStringLiteral("reference.db"));
    const QString file = dir.filePath(QStringLiteral("v1.db"));
    {
        // The application's own code creates the reference file, so the table definitions read
        // from it are the current ones. It is closed before writeVersion1File opens it.
        TallyraDatabase created(openDatabaseFile(reference));
        runToEnd(selectOne(created));
        created.close();
    }
    writeVersion1File(reference, file, entries);
    {
        db::SqliteConnection check;
        check.open(file);
        const auto count = std::get<qint64>(check.query(QStringLiteral("SELECT COUNT(*) FROM ledger_entry")).scalar());
        const auto applied = std::get<qint64>(check.query(QStringLiteral("SELECT COUNT(*) FROM payment_application")).scalar());
        std::printf("version-1 file: %lld ledger entries, %lld imputations, %.1f MB\n", qlonglong(count),
                    qlonglong(applied), double(QFile(file).size()) / 1e6);
        check.close();
    }
    // QFile::copy does not overwrite an existing file. A failed copy is only reported; the
    // measurement goes on.
    if (argc > 2 && !QFile::copy(file, QString::fromLocal8Bit(argv[2])))
        std::fprintf(stderr, "could not keep a copy of the version-1 file at %s\n", argv[2]);

    TallyraDatabase database(openDatabaseFile(file));
    // Milliseconds by step number. `running` is the step under way, with 0 meaning none.
    std::map<int, qint64> stepMs;
    QElapsedTimer total;
    QElapsedTimer step;
    int running = 0;
    // Each signal ends the step before it: when step 3 is announced, the time since the last
    // signal goes to step 2 and the clock restarts. The first signal finds `running` at 0 and
    // records nothing, and one that says the upgrade is no longer running closes the last step.
    QObject::connect(&database, &TallyraDatabase::upgradeProgressChanged,
                     [&](TallyraDatabase::UpgradeProgress progress) {
                         if (running)
                             stepMs[running] = step.elapsed();
                         running = progress.running() ? progress.step : 0;
                         step.start();
                     });
    total.start();
    runToEnd(selectOne(database));
    // Read before the events are processed, so that delivering leftover progress signals does not
    // count in the total but can still complete stepMs.
    const double seconds = double(total.nsecsElapsed()) / 1e9;
    QCoreApplication::processEvents();
    database.close();
    db::SqliteConnection upgraded;
    upgraded.open(file);
    const int version = upgraded.userVersion();
    const auto kept = std::get<qint64>(upgraded.query(QStringLiteral("SELECT COUNT(*) FROM ledger_entry")).scalar());
    upgraded.close();
    std::printf("the file is now at version %d with %lld ledger entries\n", version, qlonglong(kept));

    // The time comes first in the pair because pairs compare by their first member; sorting
    // through reverse iterators then puts the longest step at the front.
    std::vector<std::pair<qint64, int>> slowest;
    for (const auto& [target, ms] : stepMs)
        slowest.emplace_back(ms, target);
    std::sort(slowest.rbegin(), slowest.rend());
    std::printf("upgrade from version 1 to %d: %.2f s (goal < 10 s) %s\n", TallyraDatabase::kSchemaVersion, seconds,
                seconds < 10.0 ? "OK" : "SLOW");
    std::printf("slowest steps (as seen on the UI thread):");
    for (std::size_t i = 0; i < std::min<std::size_t>(5, slowest.size()); ++i)
        std::printf(" ->%d %lld ms;", slowest[i].second, qlonglong(slowest[i].first));
    std::printf("\n");
    // The exit code lets a script check the goal: 0 under ten seconds, 1 otherwise.
    return seconds < 10.0 ? 0 : 1;
}
