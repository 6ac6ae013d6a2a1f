// The reports on the ledger benchmark's data set (5,000 clients, about 200,000 entries), with
// account groups, a price history, overrides and end dates added:
//  - each report function, timed (median of the runs);
//  - each report's data against independent set-based SQL written from what the report shows,
//    in interleaved pairs, every row and figure checked to agree (goal: ratio of medians <= 1.5,
//    the projection <= 1.2), with the machine's load when the pairs began and ended;
//  - the 5,000-row balances report exported as CSV, XLSX and PDF, and the XLSX export against
//    bare libxlsxwriter writing the same cells (target <= 1.5);
//  - a 50-page statement PDF (target under 2 s), and the same while an agency exchange lasts
//    against alone (target at most 1.2 times);
//  - the peak memory (getrusage).
// BENCH_PAIRS sets the pairs of the store reads (default 15); exports run a third as many.
// BENCH_SAME_CPU=1 holds each pair to one processor (see interleaved.h).
// BENCH_COMPARE=<text> runs only the comparisons whose name holds it (e.g. "Projection") and
// skips the function timings and the exports.
// Exits 1 when a target is missed or two sides disagree.

#include "bench_data.h"
#include "interleaved.h"
#include "xlsx_reader.h"
#include "audit/application/audit_service.h"
#include "audit/infrastructure/sqlite_change_event_repository.h"
#include "client/infrastructure/sqlite_client_repository.h"
#include "db/disk_open.h"
#include "db/sqlite/sqlite_connection.h"
#include "ledger/application/ledger_service.h"
#include "ledger/infrastructure/sqlite_ledger_repository.h"
#include "platform/clock.h"
#include "platform/qt_http_client.h"
#include "reports/application/aging_report_service.h"
#include "reports/application/audit_trail_service.h"
#include "reports/application/client_statement_service.h"
#include "reports/application/group_report_service.h"
#include "reports/application/projection_service.h"
#include "reports/application/report_services.h"
#include "reports/export/csv_writing.h"
#include "reports/export/statement_pdfs.h"
#include "reports/export/xlsx_writing.h"
#include "reports/infrastructure/sqlite_projection_reader.h"
#include "reports/infrastructure/sqlite_reports_repository.h"
#include "schema/tallyra_database.h"
#include "service_catalog/infrastructure/sqlite_service_catalog_repository.h"
#include "shared/domain/client_status.h"
#include "shared/domain/iso_time.h"

#include <sqlite3.h>
#include <sys/resource.h>
#include <xlsxwriter.h>

#include <QGuiApplication>
#include <QTcpServer>
#include <QTcpSocket>
#include <QElapsedTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimeZone>

#include <array>
#include <cstdio>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <tuple>
#include <variant>
#include <vector>

using namespace tallyra;
using namespace tallyra::bench;

namespace {

// Last millisecond of 2023 in UTC. The program's reads take it as a QDateTime; the baselines bind
// its text form to an inclusive "occurred_at <= ?1", so an entry stamped at this very instant
// still counts on both sides.
const QDateTime kCutOff(QDate(2023, 12, 31), QTime(23, 59, 59, 999), QTimeZone::utc());
// Twelve whole months. The comparison of the monthly reports insists on exactly 12 rows, so a
// shorter or longer range here makes it fail.
const MonthRange kYear(ReportMonth(2023, 1), ReportMonth(2023, 12));

// The high-water mark of the whole process, not the present use: it includes populating the data
// and both sides of each comparison, which is why main asks for it last.
double peakMemoryMb()
{
    // A reading of 524288 kilobytes comes out as 512.0 MB.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0; // kilobytes on Linux
}

// Times one call on an elapsed-time clock, so that the result holds the whole of the work,
// including any waiting inside await. 2,500,000 ns gives 2.5 ms.
double milliseconds(const std::function<void()>& work)
{
    QElapsedTimer clock;
    clock.start();
    work();
    return double(clock.nsecsElapsed()) / 1e6;
}

// The median of `runs` runs after one untimed run.
double medianOf(int runs, const std::function<void()>& work)
{
    // The untimed run fills the page and statement caches, so a cold first read does not enter the
    // samples.
    work();
    std::vector<double> times;
    for (int i = 0; i < runs; ++i)
        times.push_back(milliseconds(work));
    // The callers keep the number of runs at one or more, so there is a sample to take the median
    // of.
    return Comparison::median(times);
}

// --- the bare side -------------------------------------------------------------------------------

using BareValue = std::variant<std::monostate, qint64, double, std::string>;
using BareRow = std::vector<BareValue>;

// Every column of every row kept the way a caller of the C API would keep it.
class BareStatement {
public:
    // Prepares the statement once; rows() may then run it as often as wanted. The connection is
    // borrowed and must outlive this object.
    BareStatement(sqlite3* db, const QString& sql)
    {
        // The -1 makes SQLite read up to the terminating NUL, and the UTF-8 temporary lives until
        // the call returns. When preparing fails SQLite leaves the statement pointer null, so the
        // throw leaks nothing although the destructor does not run.
        if (sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &m_statement, nullptr) != SQLITE_OK)
            throw std::runtime_error(std::string("prepare: ") + sqlite3_errmsg(db));
    }
    // Has to run before the connection is closed, because sqlite3_close refuses to close while a
    // statement is still open. Finalizing a null pointer does nothing.
    ~BareStatement() { sqlite3_finalize(m_statement); }
    // Copying is forbidden because two owners would finalize the same statement twice. The lambdas
    // that need a statement therefore share it through a shared_ptr.
    BareStatement(const BareStatement&) = delete;
    BareStatement& operator=(const BareStatement&) = delete;

    int column(const char* name) const
    {
        for (int i = 0; i < sqlite3_column_count(m_statement); ++i)
            if (std::string(sqlite3_column_name(m_statement, i)) == name)
                return i;
        throw std::runtime_error(std::string("no column ") + name);
    }

    // Runs the statement from the start with the given parameters and returns every row in the
    // statement's order. It leaves the statement reset and unbound, so the next interleaved run
    // starts from the same state.
    std::vector<BareRow> rows(const std::vector<BareValue>& params)
    {
        for (std::size_t i = 0; i < params.size(); ++i) {
            // SQLite numbers its parameters from 1, so params[0] is bound to ?1. The order of the
            // vector must follow the numbers in the SQL.
            const int index = int(i) + 1;
            // The callers pass integers and text. The text is bound with SQLITE_TRANSIENT, which
            // makes SQLite take its own copy, so the binding does not depend on how long the
            // caller's vector lives.
            if (const auto* number = std::get_if<qint64>(&params[i]))
                sqlite3_bind_int64(m_statement, index, *number);
            else if (const auto* text = std::get_if<std::string>(&params[i]))
                sqlite3_bind_text(m_statement, index, text->c_str(), int(text->size()), SQLITE_TRANSIENT);
            else
                sqlite3_bind_null(m_statement, index);
        }
        std::vector<BareRow> result;
        const int columns = sqlite3_column_count(m_statement);
        while (sqlite3_step(m_statement) == SQLITE_ROW) {
            // Each value starts as monostate, which stands for NULL here; that is why the
            // SQLITE_NULL case below has nothing to assign.
            BareRow row(static_cast<std::size_t>(columns));
            for (int c = 0; c < columns; ++c) {
                // The type is asked before the value is read, since SQLite leaves the type
                // undefined once a read has converted the column. Each value is then fetched in
                // its stored type, without conversion.
                switch (sqlite3_column_type(m_statement, c)) {
                case SQLITE_INTEGER: row[std::size_t(c)] = sqlite3_column_int64(m_statement, c); break;
                case SQLITE_FLOAT: row[std::size_t(c)] = sqlite3_column_double(m_statement, c); break;
                case SQLITE_NULL: break;
                default: {
                    // The text is fetched before its length, so that sqlite3_column_bytes reports
                    // the size of this UTF-8 form.
                    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(m_statement, c));
                    // Copied with its length because SQLite's pointer is valid only until the next
                    // step. Any type other than integer, float or NULL lands here, so a blob's
                    // bytes would be kept as a string too.
                    row[std::size_t(c)] = std::string(text, std::size_t(sqlite3_column_bytes(m_statement, c)));
                }
                }
            }
            result.push_back(std::move(row));
        }
        // The reset ends the read and makes the statement ready to run again. It keeps the
        // bindings, so these are cleared separately.
        sqlite3_reset(m_statement);
        sqlite3_clear_bindings(m_statement);
        return result;
    }

private:
    sqlite3_stmt* m_statement = nullptr;
};

// Reads a column as an integer, with 0 for anything that is not stored as one. A NULL therefore
// equals 0 in the comparisons, and where that difference matters isNull is asked as well; a
// floating-point sum has to be read in another way.
qint64 integerAt(const BareRow& row, std::size_t column)
{
    const auto* number = std::get_if<qint64>(&row[column]);
    return number ? *number : 0;
}

std::string stdText(const QString& value)
{
    return value.toStdString();
}

// --- the environment -----------------------------------------------------------------------------

StudioSettings studio()
{
    // The CUIT, address and IVA condition must stay set: bareCellsOf dereferences all three
    // without asking whether they are there.
    StudioSettings settings;
    settings.name = QStringLiteral("Estudio Contable Gómez & Asociados");
    settings.cuit = Cuit::parse(QStringLiteral("20123456786"));
    settings.address = QStringLiteral("Av. Corrientes 1234, piso 5, CABA");
    settings.condicionIva = QStringLiteral("Responsable inscripto");
    return settings;
}

// What a studio's file holds besides the ledger: account groups (three linked accounts under one
// principal in every ten), and for the projection a price rise within the horizon for half the
// categorías, a service priced alike for every categoría, overrides, assignments ending or
// starting within the horizon and some one-time clients.
void shapeGroupsAndFees(db::Executor& database)
{
    // The dates are built from today because the projection looks forward from today. With a run
    // in 2024-01, the price rise falls on 2024-05-01, the ends on 2024-07-01 and the later starts
    // on 2024-03-15, all inside the twelve projected months 2024-02 to 2025-01.
    const ReportMonth now = ReportMonth::fromDate(QDateTime::currentDateTimeUtc().date());
    ReportMonth rise = now;
    for (int i = 0; i < 4; ++i)
        rise = rise.next();
    const QString riseDay = rise.code() + QStringLiteral("-01");
    // An end date on the first of a month excludes that month: with an end on 2024-07-01 the
    // baseline's "end_date > first_day" keeps June as the last month charged.
    const QString endDay = rise.next().next().code() + QStringLiteral("-01");
    // The middle of a month, so the assignment misses the month it starts in: a start on
    // 2024-03-15 is after 2024-03-01, which makes April its first projected month.
    const QString startDay = now.next().next().code() + QStringLiteral("-15");
    // The order counts. Linking uses the tens: clients 21, 22 and 23 get parent 20, which itself
    // stays a principal. Assignment 143 is a multiple of both 11 and 13, so the later update wins
    // and it ends on 2024-01-01. ANALYZE comes last so that its statistics describe the data after
    // all the changes.
    const QStringList statements{
        QStringLiteral("UPDATE clients SET parent_id = id - id % 10 WHERE id > 20 AND id % 10 IN (1, 2, 3)"),
        QStringLiteral("INSERT INTO master_fee (service_id, categoria_id, amount_cents, effective_from) "
                       "SELECT service_id, categoria_id, amount_cents + 2500, '%1' FROM master_fee "
                       "WHERE categoria_id <= 3").arg(riseDay),
        QStringLiteral("UPDATE services SET depende_de_categoria = 0 WHERE id = (SELECT MIN(id) FROM services)"),
        QStringLiteral("UPDATE service_assignment SET override_amount_cents = 31500 WHERE id % 7 = 0"),
        QStringLiteral("UPDATE service_assignment SET end_date = '%1' WHERE id % 11 = 0").arg(endDay),
        QStringLiteral("UPDATE service_assignment SET end_date = '2024-01-01' WHERE id % 13 = 0"),
        QStringLiteral("UPDATE service_assignment SET start_date = '%1' WHERE id % 17 = 0").arg(startDay),
        QStringLiteral("UPDATE clients SET tipo = 'one_time' WHERE id % 50 = 0"),
        QStringLiteral("ANALYZE"),
    };
    // Each statement is awaited before the next is sent, which keeps the order of the list.
    for (const QString& sql : statements)
        await(database.execute(sql));
}

// Owns the temporary file, the program's database with the services on it, and a second, bare
// connection to the same file. Members are destroyed in reverse order, so the folder, declared
// first, is removed after everything that uses the file in it.
struct Environment {
    QTemporaryDir dir;
    QString path;
    std::unique_ptr<TallyraDatabase> database;
    std::shared_ptr<SqliteLedgerRepository> ledger = std::make_shared<SqliteLedgerRepository>();
    std::shared_ptr<SqliteClientRepository> clients = std::make_shared<SqliteClientRepository>();
    std::shared_ptr<SqliteServiceCatalogRepository> catalogue = std::make_shared<SqliteServiceCatalogRepository>();
    std::shared_ptr<SystemClock> clock = std::make_shared<SystemClock>();
    std::shared_ptr<SqliteReportsRepository> reports;
    std::shared_ptr<ClientStatementService> statements;
    std::unique_ptr<BalancesReportService> balances;
    std::unique_ptr<MonthlySummaryService> summary;
    std::unique_ptr<AgingReportService> aging;
    std::unique_ptr<GroupReportService> groups;
    std::unique_ptr<ProjectionService> projection;
    std::unique_ptr<AuditTrailService> auditTrail;
    // The ids and counts noted while the data was made; main needs the service ids later to add
    // another account.
    DataSet data;
    // A plain SQLite connection for the baselines, closed by hand in the destructor.
    sqlite3* bare = nullptr;

    // Opens the database first, since the services built after it are given a reference to it,
    // then fills the file and only at the end opens the bare connection.
    Environment()
    {
        path = dir.filePath(QStringLiteral("tallyra.db"));
        database = std::make_unique<TallyraDatabase>(openDatabaseFile(path));
        statements = std::make_shared<ClientStatementService>(ledger, *database);
        reports = std::make_shared<SqliteReportsRepository>(*database);
        balances = std::make_unique<BalancesReportService>(reports);
        summary = std::make_unique<MonthlySummaryService>(reports);
        std::shared_ptr<SqliteReportsRepository> store = reports;
        // The service hands its reader the limits of the age bands as well. The lambda drops them
        // because the repository's aging() takes the date alone. It holds its own shared_ptr, so
        // the repository lives as long as the service can call it.
        aging = std::make_unique<AgingReportService>(
            [store](QDateTime asOf, QList<int>) { return store->aging(std::move(asOf)); }, QList<int>{30, 60, 90});
        groups = std::make_unique<GroupReportService>(clients, ledger, *database);
        projection = std::make_unique<ProjectionService>(std::make_shared<SqliteProjectionReader>(*database), clock);
        auditTrail = std::make_unique<AuditTrailService>(
            std::make_shared<AuditService>(std::make_shared<SqliteChangeEventRepository>(), clock, *database));

        // Both steps must be finished before anything is measured: the baselines and the reports
        // read the same file and are expected to agree row by row.
        data = populateNoted(*database, *catalogue);
        shapeGroupsAndFees(*database);
        // Opened after ANALYZE because SQLite loads the planner's statistics together with the
        // schema. The baselines are thus planned with the statistics of the finished data.
        bare = openBare(path);
    }

    // The statements prepared on the bare connection must be gone by now. Those of compareStore
    // are local to its blocks.
    ~Environment()
    {
        sqlite3_close(bare);
        database->close();
    }
};

// One request used for the timing, the comparison and, with the client or the children changed,
// the later statements. The baseline for it binds the client and no date, so the two sides agree
// only while this cut-off leaves out none of the client's entries.
StatementRequest heavyStatement()
{
    StatementRequest request;
    request.asOf = AsOfDate(kCutOff);
    request.clientId = kHeavyClient;
    request.clientName = QStringLiteral("Distribuidora Patagónica del Atlántico Sur S.R.L.");
    return request;
}

// --- the program's reads against independent set-based SQL -------------------------------------
//
// Each baseline below is written from what its report must show, not from the program's query:
// one or two set-based statements stepped through the bare C API, every row kept. The program's
// result and the baseline's rows are compared field by field; a difference fails the benchmark.

std::string textAt(const BareRow& row, std::size_t column)
{
    // NULL reads as an empty string, so a client stored without a CUIT matches a program row whose
    // CUIT is absent.
    const auto* text = std::get_if<std::string>(&row[column]);
    return text ? *text : std::string();
}

// Tells a missing value from a stored 0 or empty text, which integerAt and textAt cannot do.
bool isNull(const BareRow& row, std::size_t column)
{
    return std::holds_alternative<std::monostate>(row[column]);
}

// Says which comparison disagreed and where, on stderr.
bool differ(const char* what, std::size_t at)
{
    // Returns false so that a comparer can write "return differ(...)". The row number counts from
    // 0. The comparers also pass 0 when the number of rows differs, and the number of rows when
    // each row agreed but a total did not.
    std::fprintf(stderr, "%s: the program and its baseline differ at row %zu\n", what, at);
    return false;
}

// The asked months, each with the sum of its movements (0 for a month without any).
const char* const kCollectionsBaseline =
    "WITH RECURSIVE months(code) AS (SELECT ?1 UNION ALL SELECT strftime('%Y-%m', code || '-01', '+1 month') "
    "FROM months WHERE code < ?2), "
    "received(month, cents) AS ("
    " SELECT substr(p.occurred_at, 1, 7), -p.amount_cents FROM ledger_entry p "
    " WHERE p.entry_type = 'payment' AND p.deleted_at IS NULL "
    " UNION ALL "
    " SELECT substr(r.occurred_at, 1, 7), -r.amount_cents FROM ledger_entry r "
    " JOIN ledger_entry undone ON undone.id = r.reverts_entry_id AND undone.entry_type = 'payment' "
    " WHERE r.entry_type = 'reversal' AND r.deleted_at IS NULL), "
    "per_month AS (SELECT month, SUM(cents) AS cents FROM received WHERE month BETWEEN ?1 AND ?2 GROUP BY month) "
    "SELECT m.code, COALESCE(t.cents, 0) FROM months m LEFT JOIN per_month t ON t.month = m.code ORDER BY m.code";

// An accrual counts in its period; a reversal of one in its own period, or else the accrual's.
const char* const kAccrualsBaseline =
    "WITH RECURSIVE months(code) AS (SELECT ?1 UNION ALL SELECT strftime('%Y-%m', code || '-01', '+1 month') "
    "FROM months WHERE code < ?2), "
    "accrued(month, cents) AS ("
    " SELECT f.period, f.amount_cents FROM ledger_entry f "
    " WHERE f.entry_type = 'fee_accrual' AND f.period IS NOT NULL AND f.deleted_at IS NULL "
    " UNION ALL "
    " SELECT COALESCE(r.period, fee.period), r.amount_cents FROM ledger_entry r "
    " JOIN ledger_entry fee ON fee.id = r.reverts_entry_id AND fee.entry_type = 'fee_accrual' "
    " WHERE r.entry_type = 'reversal' AND r.deleted_at IS NULL), "
    "per_month AS (SELECT month, SUM(cents) AS cents FROM accrued WHERE month BETWEEN ?1 AND ?2 GROUP BY month) "
    "SELECT m.code, COALESCE(t.cents, 0) FROM months m LEFT JOIN per_month t ON t.month = m.code ORDER BY m.code";

// Every client by name, its categoría's name (or "#id") and its live balance at the cut-off:
// the entries summed per client first, then joined to the clients.
QString balancesBaseline(bool byCategoria)
{
    // ?1 is the cut-off and, with the filter, ?2 to ?4 are exactly three categoría ids. The sums
    // are joined from the left, so a client without entries appears with 0. ES is not one of
    // SQLite's own collations: the connection must have it registered, or preparing this text
    // fails.
    return QStringLiteral(
               "SELECT c.id, c.business_name, c.cuit, CASE WHEN k.id IS NULL THEN '#' || c.categoria_id ELSE k.nombre END, "
               "c.status, IFNULL(b.cents, 0) FROM clients c "
               "LEFT JOIN categorias k ON k.id = c.categoria_id "
               "LEFT JOIN (SELECT client_id, SUM(amount_cents) AS cents FROM ledger_entry "
               "WHERE deleted_at IS NULL AND occurred_at <= ?1 GROUP BY client_id) b ON b.client_id = c.id ")
        + (byCategoria ? QStringLiteral("WHERE c.categoria_id IN (?2, ?3, ?4) ") : QString())
        + QStringLiteral("ORDER BY c.business_name COLLATE ES, c.id");
}

// The clients who owe at the cut-off, the largest debt first, with the days since their last accrual.
const char* const kAgingBaseline =
    "SELECT c.id, c.business_name, t.owed, CAST(julianday(?1) - julianday(t.last_accrual) AS INTEGER) "
    "FROM (SELECT client_id, SUM(amount_cents) AS owed, "
    "      MAX(CASE WHEN entry_type = 'fee_accrual' THEN occurred_at END) AS last_accrual "
    "      FROM ledger_entry WHERE deleted_at IS NULL AND occurred_at <= ?1 GROUP BY client_id) t "
    "JOIN clients c ON c.id = t.client_id WHERE t.owed > 0 ORDER BY t.owed DESC, c.id";

// A statement's lines: every entry oldest first with the live balance after it, whether a live
// reversal undoes it, and the imputations on either side.
const char* const kStatementBaseline =
    "WITH mine AS (SELECT id, entry_type, amount_cents, description, occurred_at, deleted_at, reverts_entry_id "
    "              FROM ledger_entry WHERE client_id = ?1), "
    "undone AS (SELECT DISTINCT reverts_entry_id AS id FROM mine "
    "           WHERE entry_type = 'reversal' AND deleted_at IS NULL AND reverts_entry_id IS NOT NULL), "
    "to_fee AS (SELECT fee_entry_id AS id, SUM(amount_cents) AS cents FROM payment_application "
    "           WHERE fee_entry_id IN (SELECT id FROM mine) GROUP BY fee_entry_id), "
    "from_payment AS (SELECT payment_entry_id AS id, SUM(amount_cents) AS cents FROM payment_application "
    "                 WHERE payment_entry_id IN (SELECT id FROM mine) GROUP BY payment_entry_id) "
    "SELECT m.id, m.amount_cents, m.description, "
    "SUM(CASE WHEN m.deleted_at IS NULL THEN m.amount_cents ELSE 0 END) "
    "    OVER (ORDER BY m.occurred_at, m.id ROWS UNBOUNDED PRECEDING), "
    "u.id IS NOT NULL, "
    "CASE WHEN m.entry_type = 'fee_accrual' THEN IFNULL(tf.cents, 0) END, "
    "CASE WHEN m.entry_type = 'fee_accrual' THEN MAX(0, m.amount_cents - IFNULL(tf.cents, 0)) END, "
    "CASE WHEN m.entry_type = 'payment' THEN IFNULL(fp.cents, 0) END, "
    "CASE WHEN m.entry_type = 'payment' THEN MAX(0, -m.amount_cents - IFNULL(fp.cents, 0)) END "
    "FROM mine m LEFT JOIN undone u ON u.id = m.id LEFT JOIN to_fee tf ON tf.id = m.id "
    "LEFT JOIN from_payment fp ON fp.id = m.id ORDER BY m.occurred_at, m.id";

// The group report as rows: every principal, then the accounts linked to it, with each account's
// live balance and its group's total; groups (principals with linked accounts) first.
const char* const kGroupsBaseline =
    "WITH balance AS (SELECT client_id, SUM(amount_cents) AS cents FROM ledger_entry WHERE deleted_at IS NULL "
    "                 GROUP BY client_id), "
    "principal AS (SELECT id, business_name FROM clients WHERE parent_id IS NULL), "
    "member AS (SELECT p.id AS principal_id, p.business_name AS principal_name, p.id AS client_id, "
    "                  p.business_name AS client_name, 0 AS linked FROM principal p "
    "           UNION ALL "
    "           SELECT p.id, p.business_name, c.id, c.business_name, 1 FROM clients c "
    "           JOIN principal p ON p.id = c.parent_id), "
    "shown AS (SELECT m.*, IFNULL(b.cents, 0) AS cents, "
    "          MAX(m.linked) OVER (PARTITION BY m.principal_id) AS grouped, "
    "          SUM(IFNULL(b.cents, 0)) OVER (PARTITION BY m.principal_id) AS group_total "
    "          FROM member m LEFT JOIN balance b ON b.client_id = m.client_id) "
    "SELECT principal_id, client_id, linked, cents, grouped, group_total FROM shown "
    "ORDER BY grouped DESC, principal_name COLLATE ES, principal_id, linked, client_name COLLATE ES, client_id";

// The projection: the price in force per service, categoría and month (the latest row on or
// before the month's first day; a service priced alike for every categoría takes any row, the
// lowest categoría among equal dates), then every active assignment of a recurring client
// priced by its override or that price. The assignments are joined to their clients and services
// once and numbered in display order, and the months expand from there, so the final order is
// two integers rather than names for every month.
QString projectionBaseline(qsizetype months)
{
    // One tuple per month with its place and two parameters. For two months the list is "(0, ?1,
    // ?2), (1, ?3, ?4)", so the caller must bind code and first day alternately, month after
    // month. At least one month is needed, as an empty VALUES list is not valid SQL.
    QStringList values;
    for (qsizetype i = 0; i < months; ++i)
        values << QStringLiteral("(%1, ?%2, ?%3)").arg(i).arg(2 * i + 1).arg(2 * i + 2);
    // "p.cat IS a.cat" matches NULL with NULL, which "=" would not; a service priced alike for
    // every categoría has NULL on both sides. "cents <> 0" drops zero amounts and also rows with
    // neither override nor price, whose cents are NULL. A price dated 2024-05-01 already counts
    // for May, since it is compared with the month's first day.
    return QStringLiteral("WITH months(place, code, first_day) AS (VALUES ") + values.join(QStringLiteral(", "))
        + QStringLiteral(
              "), ranked AS ("
              " SELECT f.service_id, CASE WHEN s.depende_de_categoria = 0 THEN NULL ELSE IFNULL(f.categoria_id, 0) END AS cat, "
              " m.code, f.amount_cents, ROW_NUMBER() OVER (PARTITION BY f.service_id, "
              " CASE WHEN s.depende_de_categoria = 0 THEN NULL ELSE IFNULL(f.categoria_id, 0) END, m.code "
              " ORDER BY f.effective_from DESC, f.categoria_id) AS place "
              " FROM master_fee f JOIN services s ON s.id = f.service_id JOIN months m ON f.effective_from <= m.first_day), "
              "price AS MATERIALIZED (SELECT service_id, cat, code, amount_cents FROM ranked WHERE place = 1), "
              "assigned AS MATERIALIZED ("
              " SELECT c.id AS client_id, c.business_name, s.id AS service_id, s.name, a.start_date, a.end_date, "
              " a.override_amount_cents AS override, "
              " CASE WHEN s.depende_de_categoria = 0 THEN NULL ELSE c.categoria_id END AS cat, "
              " ROW_NUMBER() OVER (ORDER BY c.business_name, s.name, c.id, s.id, a.id) AS place "
              " FROM service_assignment a JOIN clients c ON c.id = a.client_id JOIN services s ON s.id = a.service_id "
              " WHERE c.tipo = 'recurring') "
              "SELECT client_id, business_name, service_id, name, code, cents FROM ("
              " SELECT a.client_id, a.business_name, a.service_id, a.name, m.code, m.place AS month_place, "
              " a.place AS row_place, IFNULL(a.override, p.amount_cents) AS cents "
              " FROM months m JOIN assigned a ON m.first_day >= a.start_date "
              " AND (a.end_date IS NULL OR a.end_date > m.first_day) "
              " LEFT JOIN price p ON p.service_id = a.service_id AND p.code = m.code AND p.cat IS a.cat) "
              "WHERE cents <> 0 ORDER BY month_place, row_place");
}

// The monthly close: the month's and the previous month's collections and accruals in one pass
// over the live entries, and the positive balances at the month's last instant.
const char* const kCloseFlowsBaseline =
    "SELECT "
    "TOTAL(CASE WHEN collected AND substr(e.occurred_at, 1, 7) = ?1 THEN -e.amount_cents END), "
    "TOTAL(CASE WHEN accrued AND IFNULL(e.period, o_period) = ?1 THEN e.amount_cents END), "
    "TOTAL(CASE WHEN collected AND substr(e.occurred_at, 1, 7) = ?2 THEN -e.amount_cents END), "
    "TOTAL(CASE WHEN accrued AND IFNULL(e.period, o_period) = ?2 THEN e.amount_cents END) "
    "FROM (SELECT e.occurred_at, e.period, e.amount_cents, o.period AS o_period, "
    "      e.entry_type = 'payment' OR (e.entry_type = 'reversal' AND o.entry_type = 'payment') AS collected, "
    "      (e.entry_type = 'fee_accrual' AND e.period IS NOT NULL) "
    "      OR (e.entry_type = 'reversal' AND o.entry_type = 'fee_accrual') AS accrued "
    "      FROM ledger_entry e LEFT JOIN ledger_entry o ON o.id = e.reverts_entry_id "
    "      WHERE e.deleted_at IS NULL) e";
// The window sum and count are worked out before LIMIT applies, so they cover every debtor while
// at most five rows come back: with seven debtors, each of the five rows carries the count 7.
const char* const kCloseDebtorsBaseline =
    "SELECT client_id, cents, SUM(cents) OVER (), COUNT(*) OVER () FROM "
    "(SELECT client_id, SUM(amount_cents) AS cents FROM ledger_entry WHERE deleted_at IS NULL AND occurred_at <= ?1 "
    " GROUP BY client_id) WHERE cents > 0 ORDER BY cents DESC, client_id LIMIT 5";

// The fifty largest debts at the cut-off with the debt and the number of debtors of every client:
// the entries summed per client, the sums above zero kept, the largest first and equal ones by name.
const char* const kTopDebtorsBaseline =
    "SELECT b.client_id, c.business_name, b.cents, SUM(b.cents) OVER (), COUNT(*) OVER () FROM "
    "(SELECT client_id, SUM(amount_cents) AS cents FROM ledger_entry WHERE deleted_at IS NULL AND occurred_at <= ?1 "
    " GROUP BY client_id) b JOIN clients c ON c.id = b.client_id WHERE b.cents > 0 "
    "ORDER BY b.cents DESC, c.business_name COLLATE ES, c.id LIMIT 50";

// The same debtors in the same order, with the same totals.
bool sameTopDebtors(const BalanceReport& report, const std::vector<BareRow>& rows)
{
    // Asks the report for its first 50 debtors, whether it was read with that limit or holds every
    // client. The same check therefore serves both top-debtor comparisons.
    const QList<BalanceSnapshot> top = report.topDebtors(50);
    // The test for no rows stands before the reads of rows[0], which would otherwise go past the
    // end. The total and the count repeat in each baseline row, so the first is enough.
    if (std::size_t(top.size()) != rows.size() || rows.empty() || report.totalDebt().cents() != integerAt(rows[0], 3)
        || report.debtorsCount() != integerAt(rows[0], 4))
        return differ("top debtors", 0);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const BalanceSnapshot& row = top[qsizetype(i)];
        if (row.clientId != integerAt(rows[i], 0) || stdText(row.businessName) != textAt(rows[i], 1)
            || row.balance.cents() != integerAt(rows[i], 2))
            return differ("top debtors", i);
    }
    return true;
}

// Builds the comparison for one of the two monthly reports. Both baselines have the same shape,
// month code and cents with the range as ?1 and ?2, so one comparer serves both.
Comparison compareMonthly(Environment& env, ReportKind kind, const ReportFilters& filters, int pairs)
{
    const bool collections = kind == ReportKind::collections;
    // Prepared once, outside the functions that are run in pairs. It is shared because the lambda
    // captures it by value and a BareStatement cannot be copied.
    auto statement = std::make_shared<BareStatement>(
        env.bare, QString::fromUtf8(collections ? kCollectionsBaseline : kAccrualsBaseline));
    // The codes have the form 2023-01, so comparing them as text in the SQL gives the order of the
    // calendar.
    const std::vector<BareValue> params{stdText(filters.months.from().code()), stdText(filters.months.to().code())};
    const char* name = collections ? "collectionsByMonth (2023)" : "accrualsByMonth (2023)";
    return interleave(
        name, pairs,
        [&env, filters, collections] {
            // Only the chosen read is created; it is then awaited to its end, so the run includes
            // the complete report.
            auto read = collections ? env.reports->collectionsByMonth(filters) : env.reports->accrualsByMonth(filters);
            return await(std::move(read));
        },
        [statement, params] { return statement->rows(params); },
        [name](const MonthlyReport& report, const std::vector<BareRow>& rows) {
            // The baseline generates a row for each month asked, also for one without movements,
            // so a program that left out an empty month would fail here.
            if (std::size_t(report.buckets.size()) != rows.size() || rows.size() != 12)
                return differ(name, 0);
            qint64 total = 0;
            for (std::size_t i = 0; i < rows.size(); ++i) {
                const MonthBucket& bucket = report.buckets[qsizetype(i)];
                if (stdText(bucket.month.code()) != textAt(rows[i], 0) || bucket.total.cents() != integerAt(rows[i], 1))
                    return differ(name, i);
                total += integerAt(rows[i], 1);
            }
            // The program's own total must equal the sum of the baseline's months. A total of 0 is
            // refused, because two sides that both found nothing would otherwise pass as equal.
            return report.total.cents() == total && total != 0 ? true : differ(name, rows.size());
        });
}

// The same clients in the same order with the same name, categoría, status and balance.
bool sameBalances(const BalanceReport& report, const std::vector<BareRow>& rows)
{
    // An empty result counts as a difference, so that a query matching nothing on both sides
    // cannot pass.
    if (std::size_t(report.rows.size()) != rows.size() || rows.empty())
        return differ("balances", 0);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const BalanceSnapshot& row = report.rows[qsizetype(i)];
        // The CUIT is compared by its digits, the form the baseline reads from the table. Since
        // rows are matched by position, a different order of equal names fails here as well.
        if (row.clientId != integerAt(rows[i], 0) || stdText(row.businessName) != textAt(rows[i], 1)
            || (row.cuit ? stdText(row.cuit->digits()) : std::string()) != textAt(rows[i], 2)
            || stdText(row.categoriaNombre) != textAt(rows[i], 3) || stdText(codeOf(row.status)) != textAt(rows[i], 4)
            || row.balance.cents() != integerAt(rows[i], 5))
            return differ("balances", i);
    }
    return true;
}

// Runs the wanted comparisons one after another and returns them in a fixed order. Each block
// prepares its baseline, gives interleave the program's read, the baseline's read and the check
// that both agree, and lets the statement go when the block ends.
std::vector<Comparison> compareStore(Environment& env, int pairs)
{
    std::vector<Comparison> results;
    // BENCH_COMPARE=<text>: only the comparisons whose name holds it are run.
    const QByteArray only = qgetenv("BENCH_COMPARE");
    // The match is by case-sensitive substring: "topDebtors" selects both "topDebtorsAsOf (50)"
    // and "every balance, then topDebtors (50)". The name tested here must equal the one given to
    // interleave, because main filters the results again by that name.
    const auto wanted = [&only](const char* name) { return only.isEmpty() || QByteArray(name).contains(only); };
    ReportFilters year{kYear};
    if (wanted("collectionsByMonth (2023)"))
        results.push_back(compareMonthly(env, ReportKind::collections, year, pairs));
    if (wanted("accrualsByMonth (2023)"))
        results.push_back(compareMonthly(env, ReportKind::accruals, year, pairs));

    // The baselines compare occurred_at as text, so the cut-off has to be written in the same form
    // as the stored times.
    const std::string cutOff = stdText(isoUtcText(kCutOff));
    if (wanted("balancesAsOf")) {
        auto statement = std::make_shared<BareStatement>(env.bare, balancesBaseline(false));
        results.push_back(interleave(
            "balancesAsOf", pairs, [&env] { return await(env.reports->balancesAsOf(kCutOff)); },
            [statement, cutOff] { return statement->rows({cutOff}); }, sameBalances));
    }
    if (wanted("balancesAsOfWithFilters (categoria 1-3)")) {
        ReportFilters filters{kYear};
        // These ids must be the same as those bound to the baseline below, which has places for
        // exactly three.
        filters.categoriaIds = {1, 2, 3};
        auto statement = std::make_shared<BareStatement>(env.bare, balancesBaseline(true));
        results.push_back(interleave(
            "balancesAsOfWithFilters (categoria 1-3)", pairs,
            [&env, filters] { return await(env.reports->balancesAsOfWithFilters(kCutOff, filters)); },
            [statement, cutOff] { return statement->rows({cutOff, qint64(1), qint64(2), qint64(3)}); },
            sameBalances));
    }
    if (wanted("topDebtorsAsOf (50)")) {
        auto statement = std::make_shared<BareStatement>(env.bare, QString::fromUtf8(kTopDebtorsBaseline));
        results.push_back(interleave(
            "topDebtorsAsOf (50)", pairs, [&env] { return await(env.reports->topDebtorsAsOf(kCutOff, 50)); },
            [statement, cutOff] { return statement->rows({cutOff}); }, sameTopDebtors));
    }
    if (wanted("every balance, then topDebtors (50)")) {
        // How the top-debtors page read them before: every client's balance, the debtors picked after.
        auto statement = std::make_shared<BareStatement>(env.bare, QString::fromUtf8(kTopDebtorsBaseline));
        // The program's side reads the balance of every client, while the baseline returns the
        // debtors alone. The ratio thus shows the cost of reading everything in order to show
        // fifty rows.
        Comparison before = interleave(
            "every balance, then topDebtors (50)", pairs,
            [&env] { return await(env.reports->balancesAsOf(kCutOff)); },
            [statement, cutOff] { return statement->rows({cutOff}); }, sameTopDebtors);
        // Without a target the ratio cannot fail the run, but a difference in the rows still does.
        before.target = false;
        results.push_back(std::move(before));
    }
    if (wanted("aging")) {
        auto statement = std::make_shared<BareStatement>(env.bare, QString::fromUtf8(kAgingBaseline));
        results.push_back(interleave(
            "aging", pairs, [&env] { return await(env.reports->aging(kCutOff)); },
            [statement, cutOff] { return statement->rows({cutOff}); },
            [](const QList<AgingEntry>& entries, const std::vector<BareRow>& rows) {
                // Rows are matched by position, so the order by debt and then by id is checked
                // together with the figures.
                if (std::size_t(entries.size()) != rows.size() || rows.empty())
                    return differ("aging", 0);
                for (std::size_t i = 0; i < rows.size(); ++i) {
                    const AgingEntry& entry = entries[qsizetype(i)];
                    // The baseline cuts the days to a whole number: from an accrual on 2023-12-01
                    // at 10:00 to the cut-off are about 30.6 days, which gives 30. A debtor
                    // without an accrual has NULL there, which integerAt reads as 0, so the
                    // program's row must say 0 days too.
                    if (entry.clientId != integerAt(rows[i], 0) || stdText(entry.clientName) != textAt(rows[i], 1)
                        || entry.outstandingCents != integerAt(rows[i], 2) || entry.daysOverdue != integerAt(rows[i], 3))
                        return differ("aging", i);
                }
                return true;
            }));
    }
    if (wanted("clientStatement, heaviest client")) {
        auto statement = std::make_shared<BareStatement>(env.bare, QString::fromUtf8(kStatementBaseline));
        results.push_back(interleave(
            "clientStatement, heaviest client", pairs,
            [&env] { return await(env.statements->getStatement(heavyStatement())); },
            [statement] { return statement->rows({qint64(kHeavyClient)}); },
            [](const ClientStatement& statement, const std::vector<BareRow>& rows) {
                // An absent amount must be NULL in the baseline and a present one must equal it.
                // Comparing with integerAt alone would let an absent amount pass for 0: a payment
                // has no amount applied to a fee, which is not the same as a fee with 0 applied.
                const auto optional = [](const std::optional<Money>& value, const BareRow& row, std::size_t column) {
                    return value ? !isNull(row, column) && value->cents() == integerAt(row, column) : isNull(row, column);
                };
                if (std::size_t(statement.entries.size()) != rows.size() || rows.empty())
                    return differ("statement", 0);
                for (std::size_t i = 0; i < rows.size(); ++i) {
                    const ClientStatementEntry& line = statement.entries[qsizetype(i)];
                    const BareRow& row = rows[i];
                    // The running balance is checked on every line, so an entry out of order shows
                    // at the line where it occurs and not just in the closing figure.
                    if (line.entry.id != integerAt(row, 0) || line.entry.amount.cents() != integerAt(row, 1)
                        || stdText(line.entry.description) != textAt(row, 2)
                        || line.runningBalance.cents() != integerAt(row, 3) || line.isReverted != (integerAt(row, 4) != 0)
                        || !optional(line.appliedToFee, row, 5) || !optional(line.outstanding, row, 6)
                        || !optional(line.appliedFromPayment, row, 7) || !optional(line.unapplied, row, 8))
                        return differ("statement", i);
                }
                // The last running balance is the closing balance. The rows are known not to be
                // empty here, so back() is valid.
                return statement.closingBalance.cents() == integerAt(rows.back(), 3) ? true
                                                                                      : differ("statement", rows.size());
            }));
    }
    if (wanted("GroupReportService.buildReport")) {
        // This baseline takes no parameters and sums every live entry, without a cut-off of its
        // own.
        auto statement = std::make_shared<BareStatement>(env.bare, QString::fromUtf8(kGroupsBaseline));
        results.push_back(interleave(
            "GroupReportService.buildReport", pairs, [&env] { return await(env.groups->buildReport(kCutOff)); },
            [statement] { return statement->rows({}); },
            [](const GroupReport& report, const std::vector<BareRow>& rows) {
                // The report as the baseline's rows: (principal, account, linked, balance, grouped, total).
                std::vector<std::array<qint64, 6>> shown;
                // Added up from the baseline's rows below, to be checked against the report's
                // grand total.
                qint64 grand = 0;
                for (const GroupReportRow& group : report.groups) {
                    // The principal comes first with linked 0, then its accounts with linked 1. A
                    // principal 20 with accounts 21 to 23 gives four rows that start (20, 20, 0),
                    // (20, 21, 1), (20, 22, 1) and (20, 23, 1), all with grouped 1 and the same
                    // group total.
                    shown.push_back({group.principal.id(), group.principal.id(), 0, group.ownBalance.cents(), 1,
                                     group.total.cents()});
                    for (const ChildRow& child : group.children)
                        shown.push_back({group.principal.id(), child.client.id(), 1, child.balance.cents(), 1,
                                         group.total.cents()});
                }
                // A client outside any group is its own principal, with grouped 0 and its own
                // balance as the total. These rows follow the groups, as in the baseline's order.
                for (const UngroupedRow& row : report.ungrouped)
                    shown.push_back({row.client.id(), row.client.id(), 0, row.balance.cents(), 0, row.balance.cents()});
                // At least one group is required; otherwise the grouped half of the report would
                // go unchecked.
                if (shown.size() != rows.size() || report.groups.isEmpty())
                    return differ("group report", 0);
                for (std::size_t i = 0; i < rows.size(); ++i) {
                    for (std::size_t column = 0; column < 6; ++column)
                        if (shown[i][column] != integerAt(rows[i], column))
                            return differ("group report", i);
                    // Sums the account's balance in column 3 and not the group total in column 5,
                    // which repeats on each row of a group and would be counted several times.
                    grand += integerAt(rows[i], 3);
                }
                return report.grandTotal.cents() == grand ? true : differ("group report", rows.size());
            }));
    }
    if (wanted("ProjectionService.generate (12 months)")) {
        // The twelve months begin with the one after the current month: a run in 2024-11 asks for
        // 2024-12 to 2025-11. The baseline needs the same months as the service works out by
        // itself from its clock.
        QList<ReportMonth> months;
        ReportMonth month = ReportMonth::fromDate(QDateTime::currentDateTimeUtc().date());
        for (int i = 0; i < 12; ++i) {
            month = month.next();
            months.append(month);
        }
        auto statement = std::make_shared<BareStatement>(env.bare, projectionBaseline(months.size()));
        // Two values per month, the code and the first day, in the order in which
        // projectionBaseline numbers its parameters: month i uses ?(2i + 1) and ?(2i + 2).
        std::vector<BareValue> params;
        for (const ReportMonth& m : months) {
            params.emplace_back(stdText(m.code()));
            params.emplace_back(stdText(m.code()) + "-01");
        }
        Comparison projection = interleave(
            "ProjectionService.generate (12 months)", pairs, [&env] { return await(env.projection->generate(12)); },
            [statement, params] { return statement->rows(params); },
            [](const ProjectionReport& report, const std::vector<BareRow>& rows) {
                if (std::size_t(report.rows.size()) != rows.size() || rows.empty())
                    return differ("projection", 0);
                for (std::size_t i = 0; i < rows.size(); ++i) {
                    const ProjectionRow& row = report.rows[qsizetype(i)];
                    // The month is compared on each row because the rows run month by month and,
                    // within a month, by client and service name; a client and service can thus
                    // come up once for each month.
                    if (row.clientId != integerAt(rows[i], 0) || stdText(row.clientName) != textAt(rows[i], 1)
                        || row.serviceId != integerAt(rows[i], 2) || stdText(row.serviceName) != textAt(rows[i], 3)
                        || stdText(row.monthCode) != textAt(rows[i], 4) || row.amount.cents() != integerAt(rows[i], 5))
                        return differ("projection", i);
                }
                return true;
            });
        // Stricter than for the other reads and taken up by main through c.goal.
        projection.goal = 1.2;
        results.push_back(std::move(projection));
    }
    if (wanted("MonthlySummaryService.generate (2023-12)")) {
        const ReportMonth closed(2023, 12);
        auto flows = std::make_shared<BareStatement>(env.bare, QString::fromUtf8(kCloseFlowsBaseline));
        auto debtors = std::make_shared<BareStatement>(env.bare, QString::fromUtf8(kCloseDebtorsBaseline));
        // The next month's first instant less one millisecond, so that the inclusive comparison
        // takes in the whole month and nothing of the one after it.
        const std::string closing = stdText(isoUtcText(closed.next().firstInstantUtc().addMSecs(-1)));
        const std::string code = stdText(closed.code());
        const std::string previous = stdText(closed.previous().code());
        results.push_back(interleave(
            "MonthlySummaryService.generate (2023-12)", pairs,
            [&env, closed] { return await(env.summary->generate(closed)); },
            [=] { return std::make_pair(flows->rows({code, previous}), debtors->rows({closing})); },
            [](const MonthlySummary& summary, const std::pair<std::vector<BareRow>, std::vector<BareRow>>& bare) {
                // An aggregate without GROUP BY gives exactly one row, even over no entries.
                const BareRow& sums = bare.first.at(0);
                // TOTAL returns a floating-point value even for whole cents, and 0.0 instead of
                // NULL when nothing matches. integerAt would read such a column as 0, so the
                // double is taken out and converted; whole cents are exact in a double up to 2^53.
                const auto cents = [&sums](std::size_t column) { return qint64(std::get<double>(sums[column])); };
                // The debtors are tested for emptiness before their first row is read. The sums
                // are in the order collected, accrued, previous collected, previous accrued, and a
                // month with nothing collected is refused as proving nothing.
                if (bare.second.empty() || summary.collected.cents() != cents(0) || summary.accrued.cents() != cents(1)
                    || summary.previousCollected.cents() != cents(2) || summary.previousAccrued.cents() != cents(3)
                    || summary.totalDebt.cents() != integerAt(bare.second[0], 2)
                    || summary.debtorsCount != integerAt(bare.second[0], 3)
                    || std::size_t(summary.topDebtors.size()) != bare.second.size() || cents(0) == 0)
                    return differ("monthly close", 0);
                // The largest debts are compared by amount and position. The index is raised by
                // one in the message because 0 already stands for the sums above.
                for (std::size_t i = 0; i < bare.second.size(); ++i)
                    if (summary.topDebtors[qsizetype(i)].balance.cents() != integerAt(bare.second[i], 1))
                        return differ("monthly close", i + 1);
                return true;
            }));
    }
    return results;
}

// --- the exports -----------------------------------------------------------------------------------

// What bare libxlsxwriter does for the balances workbook: the same cells with the same formats.
struct BareBalanceCells {
    std::vector<std::string> header; // title and six studio lines
    std::vector<std::array<std::string, 4>> rows;
    std::vector<double> amounts;
    std::vector<bool> debtor;
    double totalDebt = 0;
};

// Takes its rows from the same report as the program's export, in the same order, and formats each
// field to the text that the export is expected to show.
BareBalanceCells bareCellsOf(const BalanceReport& report, const StudioSettings& settings)
{
    BareBalanceCells cells;
    // The date is the local day of the cut-off: in a zone three hours behind UTC it is still
    // 31/12/2023. The list must hold seven strings, since writeBareBalances reads indexes 0 to 6.
    cells.header = {"Saldos al " + stdText(report.asOf.toLocalTime().toString(QStringLiteral("dd/MM/yyyy"))),
                    stdText(settings.name), "CUIT: " + stdText(settings.cuit->toString()), stdText(*settings.address),
                    stdText(*settings.condicionIva), "", ""};
    for (const BalanceSnapshot& row : report.rows) {
        cells.rows.push_back({stdText(row.businessName), row.cuit ? stdText(row.cuit->toString()) : std::string(),
                              stdText(row.categoriaNombre), stdText(labelOf(row.status))});
        // The sheet holds units and not cents: 123456 cents become 1234.56.
        cells.amounts.push_back(double(row.balance.cents()) / 100.0);
        cells.debtor.push_back(row.isDebtor());
    }
    cells.totalDebt = double(report.totalDebt().cents()) / 100.0;
    return cells;
}

// The solid pattern is what makes the background colour show. The workbook owns the format and
// frees it when it is closed, so the caller must not.
lxw_format* fill(lxw_workbook* book, std::uint32_t colour)
{
    lxw_format* format = workbook_add_format(book);
    format_set_pattern(format, LXW_PATTERN_SOLID);
    format_set_bg_color(format, colour);
    return format;
}

lxw_format* moneyFill(lxw_workbook* book, std::uint32_t colour)
{
    lxw_format* format = fill(book, colour);
    format_set_num_format(format, kXlsxMoneyFormat);
    format_set_align(format, LXW_ALIGN_RIGHT);
    return format;
}

// Writes the workbook with one library call per cell and returns whether saving worked. The
// positions, texts and formats must follow the program's export exactly, since sameCells compares
// the two files cell by cell.
bool writeBareBalances(const BareBalanceCells& cells, const std::string& path)
{
    lxw_workbook* book = workbook_new(path.c_str());
    lxw_worksheet* sheet = workbook_add_worksheet(book, "Saldos");
    lxw_format* headerBold = fill(book, kXlsxHeaderBg);
    format_set_bold(headerBold);
    lxw_format* header = fill(book, kXlsxHeaderBg);
    lxw_format* tableHeader = fill(book, kXlsxTableHeaderBg);
    format_set_bold(tableHeader);
    // Two formats for the alternating rows, picked by i % 2, so the first client has the plain
    // fill and the second the alternate one. The formats are created once per workbook and not
    // once per cell.
    lxw_format* rowFill[2] = {fill(book, kXlsxRowBg), fill(book, kXlsxAltRowBg)};
    lxw_format* rowMoney[2] = {moneyFill(book, kXlsxRowBg), moneyFill(book, kXlsxAltRowBg)};
    lxw_format* debt = moneyFill(book, kXlsxColorDebt);
    lxw_format* totalMoney = moneyFill(book, kXlsxTableHeaderBg);
    lxw_format* bold = workbook_add_format(book);
    format_set_bold(bold);

    worksheet_write_string(sheet, 0, 0, cells.header[0].c_str(), headerBold);
    for (lxw_row_t row = 1; row <= 6; ++row)
        worksheet_write_string(sheet, row, 0, cells.header[row].c_str(), header);
    const char* labels[] = {"Cliente", "CUIT", "Categoría", "Estado", "Saldo"};
    // Rows count from 0: the title block fills rows 0 to 6, row 7 stays free and the table's
    // header stands in row 8.
    for (lxw_col_t column = 0; column < 5; ++column)
        worksheet_write_string(sheet, 8, column, labels[column], tableHeader);
    lxw_row_t row = 9;
    for (std::size_t i = 0; i < cells.rows.size(); ++i, ++row) {
        for (lxw_col_t column = 0; column < 4; ++column)
            worksheet_write_string(sheet, row, column, cells.rows[i][column].c_str(), rowFill[i % 2]);
        // A debtor's amount has the debt fill in either kind of row, while the four text cells
        // keep the alternation.
        worksheet_write_number(sheet, row, 4, cells.amounts[i], cells.debtor[i] ? debt : rowMoney[i % 2]);
    }
    // The loop leaves row just past the last client, so with n clients the total stands in row 9 +
    // n.
    worksheet_write_string(sheet, row, 0, "Total deuda cartera", bold);
    for (lxw_col_t column = 1; column <= 3; ++column)
        worksheet_write_string(sheet, row, column, "", nullptr);
    worksheet_write_number(sheet, row, 4, cells.totalDebt, totalMoney);
    // Closing is what writes the file, so an error in saving shows here. It also frees the
    // workbook with its sheet and formats.
    return workbook_close(book) == LXW_NO_ERROR;
}

// Both workbooks hold the same cells with the same text, kind, boldness, fill and number format,
// read back with unzip and an XML reader (not the library that wrote them): the title block, the
// table's header, a row per client and the total.
bool sameCells(const QString& exported, const QString& bare, qsizetype reportRows)
{
    const test::XlsxSheet a = test::readXlsx(exported);
    const test::XlsxSheet b = test::readXlsx(bare);
    // Five cells per client is the least a full table can hold, so two files that are both cut
    // short do not pass as equal.
    if (a.cells.size() != b.cells.size() || a.cells.size() < reportRows * 5 || a.sheetNames != b.sheetNames)
        return false;
    // Looking up each cell of one sheet in the other is enough in one direction, because the
    // numbers of cells are already known to be equal.
    for (auto cell = a.cells.cbegin(); cell != a.cells.cend(); ++cell) {
        const auto other = b.cells.constFind(cell.key());
        if (other == b.cells.cend())
            return false;
        const test::XlsxCell& x = cell.value();
        const test::XlsxCell& y = other.value();
        if (x.isNumber != y.isNumber || x.text != y.text || x.bold != y.bold || x.fill != y.fill
            || x.numberFormat != y.numberFormat) {
            // Prints the two texts only; when they are the same, the difference lies in the kind,
            // boldness, fill or number format.
            std::fprintf(stderr, "XLSX cell %s differs: \"%s\" and \"%s\"\n", qPrintable(cell.key()),
                         qPrintable(x.text), qPrintable(y.text));
            return false;
        }
    }
    return true;
}

// Counts the page objects in the raw PDF. The lookahead keeps "/Type /Pages", the node of the page
// tree, from being counted as a page. Latin-1 turns each byte into one character, so the binary
// parts of the file do no harm. The count relies on the page objects being written uncompressed.
int pageCount(const QByteArray& pdf)
{
    static const QRegularExpression page(QStringLiteral("/Type\\s*/Page(?![a-zA-Z])"));
    return int(QString::fromLatin1(pdf).count(page));
}

// A statement cut to the lines that fill 50 pages.
ClientStatement fiftyPageStatement(const ClientStatement& full, const StudioSettings& settings, int* pages)
{
    ClientStatementPdfExporter exporter;
    ClientStatement statement = full;
    // A first guess for the number of lines; the rounds below correct it from the pages it really
    // fills.
    qsizetype lines = std::min<qsizetype>(full.entries.size(), 1800);
    for (int attempt = 0; attempt < 6; ++attempt) {
        statement.entries = full.entries.first(lines);
        // The closing balance must be that of the last line kept, as the full statement's balance
        // would not follow from the lines shown.
        statement.closingBalance = statement.entries.isEmpty() ? Money(0) : statement.entries.last().runningBalance;
        *pages = pageCount(exporter.render(statement, settings));
        if (*pages == 50)
            break;
        // Scales the lines by the pages wanted over the pages got, with one line more or less to
        // move on: 1800 lines on 45 pages lead to 1800 * 50 / 45 + 1 = 2001, on 60 pages to 1499.
        // The result stays between 1 and the lines there are, and the inner max avoids a division
        // by zero.
        lines = std::min<qsizetype>(full.entries.size(), std::max<qsizetype>(1, lines * 50 / std::max(1, *pages)
                                                                                  + (*pages > 50 ? -1 : 1)));
    }
    // The statement returned is the one last rendered, so it belongs to the page count handed
    // back. That count may still not be 50 after six rounds or with too few entries; the caller
    // checks it.
    return statement;
}

} // namespace

int main(int argc, char** argv)
{
    // The PDFs lay out text with the application's fonts.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Picks its platform plugin while it is constructed, so the variable above has to be set
    // before this line.
    QGuiApplication app(argc, argv);
    // Line buffering lets each result appear as it is ready, also when the output goes to a file
    // or a pipe, and keeps it in step with the differences reported on stderr.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // A value that is not a number reads as 0 and, like a negative one, becomes 1 pair.
    const int pairs =
        qEnvironmentVariableIsSet("BENCH_PAIRS") ? std::max(1, qEnvironmentVariableIntValue("BENCH_PAIRS")) : 15;
    // The default of 15 pairs gives 5 runs; with 1 or 2 pairs the division gives 0, which is
    // raised to 1.
    const int exportRuns = std::max(1, pairs / 3);
    // Building it creates and fills the whole data set before anything is timed.
    Environment env;
    // Goes to false at the first missed target and stays so. The later measurements still run, so
    // one miss does not hide the other figures.
    bool ok = true;
    const QByteArray only = qgetenv("BENCH_COMPARE");

    // Each report function through its service.
    if (only.isEmpty())
        std::printf("\nReport functions (median of %d runs):\n", pairs);
    const ReportFilters year{kYear};
    // Each entry awaits its report to the end and passes it to DoNotOptimize, which keeps the
    // compiler from dropping a result that nothing else uses.
    const std::vector<std::pair<const char*, std::function<void()>>> functions{
        {"collectionsByMonth (2023)", [&] { benchmark::DoNotOptimize(await(env.reports->collectionsByMonth(year))); }},
        {"accrualsByMonth (2023)", [&] { benchmark::DoNotOptimize(await(env.reports->accrualsByMonth(year))); }},
        {"BalancesReportService.balancesAsOf", [&] { benchmark::DoNotOptimize(await(env.balances->balancesAsOf(kCutOff, year))); }},
        {"MonthlySummaryService.generate (2023-12)",
         [&] { benchmark::DoNotOptimize(await(env.summary->generate(ReportMonth(2023, 12)))); }},
        {"AgingReportService.generate", [&] { benchmark::DoNotOptimize(await(env.aging->generate(kCutOff))); }},
        {"clientStatement, heaviest client",
         [&] { benchmark::DoNotOptimize(await(env.statements->getStatement(heavyStatement()))); }},
        {"clientStatement, consolidated (1 + 10)",
         [&] {
             // Adds clients 2 to 11 as the ten linked accounts, so this statement gathers eleven
             // accounts. The ids are simply given in the request and need not be linked in the
             // clients table.
             StatementRequest request = heavyStatement();
             request.consolidated = true;
             for (qint64 id = 2; id <= 11; ++id)
                 request.childrenIds.append(id);
             benchmark::DoNotOptimize(await(env.statements->getStatement(request)));
         }},
        {"GroupReportService.buildReport", [&] { benchmark::DoNotOptimize(await(env.groups->buildReport(kCutOff))); }},
        {"ProjectionService.generate (12 months)", [&] { benchmark::DoNotOptimize(await(env.projection->generate(12))); }},
        {"AuditTrailService.generateForDays (2023)",
         [&] {
             benchmark::DoNotOptimize(
                 await(env.auditTrail->generateForDays(std::nullopt, QDate(2023, 1, 1), QDate(2023, 12, 31))));
         }},
    };
    // The results are not checked here, only timed; their correctness is the matter of the
    // comparisons below.
    for (const auto& [name, work] : functions) {
        if (only.isEmpty())
            std::printf("  %-44s %9.3f ms\n", name, medianOf(pairs, work));
    }

    std::printf("\nThe program against independent set-based SQL, %d interleaved pairs%s (medians, ratio of medians, "
                "the one-minute load when the pairs began and ended):\n",
                pairs, SameProcessor::on() ? ", each pair on one processor" : "");
    for (const Comparison& c : compareStore(env, pairs)) {
        if (!only.isEmpty() && !QByteArray::fromStdString(c.name).contains(only))
            continue;
        // Agreement of the rows is required in each case, the ratio only where the comparison has
        // a target. With a goal of 1.5, 12 ms against 8 ms is a ratio of 1.5 and still passes.
        const bool met = c.sameRows && (!c.target || c.ratio() <= c.goal);
        ok = ok && met;
        std::printf("  %-40s program %8.3f ms  baseline %8.3f ms  ratio %5.2f (goal <= %.2f)  rows %s  load %.2f-%.2f  %s\n",
                    c.name.c_str(), Comparison::median(c.service), Comparison::median(c.bare), c.ratio(), c.goal,
                    c.sameRows ? "same" : "DIFFER", c.loadBefore, c.loadAfter,
                    !c.target ? (c.sameRows ? "(for the record)" : "MISSED") : met ? "OK" : "MISSED");
    }

    // A filtered run ends here with the status of the comparisons chosen; the exports and the
    // memory figure are left out.
    if (!only.isEmpty())
        return ok ? 0 : 1;

    // The exports of the balances report.
    const StudioSettings settings = studio();
    // Read once and used for all the exports, so that their times hold no database work.
    const BalanceReport report = await(env.balances->balancesAsOf(kCutOff, year));
    const QDir out(env.dir.path());
    std::printf("\nExports of the balances report (%lld rows, median of %d runs):\n", qlonglong(report.rows.size()),
                exportRuns);
    BalanceCsvExporter csv;
    BalanceXlsxExporter xlsx;
    BalanceReportPdfExporter pdf;
    // The exporters are held as plain pointers to the three objects above, which therefore have to
    // stay in scope until the loop is done.
    const std::vector<std::tuple<const char*, ReportExporter<BalanceReport>*, ReportFormat, QString>> exports{
        {"CSV", &csv, ReportFormat::csv, out.filePath(QStringLiteral("saldos.csv"))},
        {"XLSX", &xlsx, ReportFormat::xlsx, out.filePath(QStringLiteral("saldos.xlsx"))},
        {"PDF", &pdf, ReportFormat::pdf, out.filePath(QStringLiteral("saldos.pdf"))},
    };
    for (const auto& [name, exporter, format, path] : exports) {
        // The names from the structured binding are captured again as variables of their own,
        // since C++17 does not let a lambda capture a structured binding directly. Each run writes
        // to the same path, so the size printed is that of the last run.
        const double ms = medianOf(exportRuns, [&, exporter = exporter, format = format, path = path] {
            benchmark::DoNotOptimize(await(exporter->exportReport(format, report, settings, path)));
        });
        std::printf("  %-6s %9.1f ms  %8lld bytes\n", name, ms, qlonglong(QFileInfo(path).size()));
    }
    {
        // Made before the pairs start, so the time for formatting the texts does not count for the
        // bare side.
        const BareBalanceCells cells = bareCellsOf(report, settings);
        const QString xlsxPath = out.filePath(QStringLiteral("saldos-export.xlsx"));
        const std::string barePath = QFile::encodeName(out.filePath(QStringLiteral("saldos-bare.xlsx"))).toStdString();
        // The two sides write to different files, and the check opens both again, so what is
        // compared is the content on disk and not what either side meant to write.
        const Comparison c = interleave(
            "XLSX export against bare libxlsxwriter", exportRuns,
            [&] { return await(xlsx.exportReport(ReportFormat::xlsx, report, settings, xlsxPath)); },
            [&] { return writeBareBalances(cells, barePath); },
            [&](const QString& written, bool bareWritten) {
                return bareWritten && sameCells(written, QString::fromStdString(barePath), report.rows.size());
            });
        // The limit is written here and in the printed text and does not come from c.goal, so a
        // change has to be made in both.
        const bool met = c.sameRows && c.ratio() <= 1.5;
        ok = ok && met;
        std::printf("  %s: export %.1f ms, bare %.1f ms, ratio %.2f (target <= 1.50)  cells %s  %s\n", c.name.c_str(),
                    Comparison::median(c.service), Comparison::median(c.bare), c.ratio(), c.sameRows ? "same" : "DIFFER",
                    met ? "OK" : "MISSED");
    }

    // A statement PDF of 50 pages.
    {
        // One more account, larger than the heaviest, whose statement is cut to 50 pages.
        StatementRequest request = heavyStatement();
        // Added only now because a further account changes the balances and debts that the
        // comparisons and exports above have read. It gets its own client id, which replaces the
        // one in the request.
        request.clientId = await(populateAccount(*env.database, env.data.serviceIds, 3000));
        const ClientStatement full = await(env.statements->getStatement(request));
        int pages = 0;
        // Cut before the timing starts, so the trial renderings that look for 50 pages are not
        // part of the measured time.
        const ClientStatement statement = fiftyPageStatement(full, settings, &pages);
        ClientStatementPdfExporter exporter;
        const QString path = out.filePath(QStringLiteral("extracto.pdf"));
        const double ms = medianOf(exportRuns, [&] {
            benchmark::DoNotOptimize(await(exporter.exportReport(ReportFormat::pdf, statement, settings, path)));
        });
        // The page count is part of the target: a quick rendering of fewer pages does not meet it.
        const bool met = pages == 50 && ms < 2000;
        ok = ok && met;
        std::printf("\nStatement PDF: %lld lines, %d pages, %.1f ms (target 50 pages under 2000 ms) %s\n",
                    qlonglong(statement.entries.size()), pages, ms, met ? "OK" : "MISSED");

        // The same PDF while an agency exchange lasts (a login request sent, its answer not come yet)
        // against alone: what a secret exchange does to keep its copies from outliving it costs
        // only its own threads.
        QTcpServer agency;
        // Keeps the accepted connections, so that the newest one can be watched and all of them
        // deleted at the end.
        QList<QTcpSocket*> held;
        // Port 0 lets the system choose a free port, which serverPort() tells below. Without a
        // listener no exchange can be held open, so the run ends with status 1.
        if (!agency.listen(QHostAddress::LocalHost, 0))
            return 1;
        // One signal may stand for several waiting connections, so they are taken until none is
        // left. Nothing is read from them or written to them, which keeps each exchange open.
        QObject::connect(&agency, &QTcpServer::newConnection, &agency, [&] {
            while (QTcpSocket* connection = agency.nextPendingConnection())
                held.append(connection);
        });
        // Used by both sides of the comparison, so that they differ in the open exchange alone.
        const auto render = [&] {
            return await(exporter.exportReport(ReportFormat::pdf, statement, settings, path));
        };
        // Opens an exchange, waits until the server holds the request, renders the PDF and then
        // ends the exchange. A new client is made for each run, so none starts with the connection
        // of the run before. The setting up and the ending belong to this function and so to its
        // time.
        const auto whileExchanging = [&] {
            auto http = std::make_unique<QtHttpClient>();
            HttpRequest request;
            request.method = QByteArrayLiteral("POST");
            request.url = QUrl(QStringLiteral("http://127.0.0.1:%1/ws/services/LoginCms").arg(agency.serverPort()));
            // The 4000 filler bytes make the request long enough for the wait below, which looks
            // for at least that many bytes at the server.
            request.body = QByteArrayLiteral("<soapenv:Envelope><wsaa:in0>") + QByteArray(4000, 'M')
                + QByteArrayLiteral("</wsaa:in0></soapenv:Envelope>");
            request.secretBody = true;
            request.timeout = std::chrono::seconds(90);
            // The task is kept and not awaited yet: awaiting it here would wait for an answer that
            // does not come.
            QCoro::Task<HttpResponse> exchange = http->send(std::move(request));
            // Under way: the request has reached the agency, which does not answer.
            const qsizetype before = held.size();
            // The server lives in this same thread, so events have to be processed for it to
            // accept the connection and receive the data. The first test covers the time before
            // the new connection is in the list; only after it is constLast() the connection of
            // this run.
            while (held.size() == before || held.constLast()->bytesAvailable() < 4000)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            auto written = render();
            // Closed before the task is awaited; otherwise the await would last until the
            // 90-second timeout.
            http->close();
            try {
                await(std::move(exchange));
            } catch (const std::exception&) {
                // Ended by close(), as a window closing mid-exchange ends it.
            }
            return written;
        };
        // Here "service" is the rendering during the exchange and "bare" the rendering alone, so
        // the ratio is during over alone: 600 ms against 500 ms gives 1.2, which still meets the
        // target.
        const Comparison c = interleave("Statement PDF while an agency exchange lasts, against alone", exportRuns,
                                        whileExchanging, render,
                                        [](const auto& during, const auto& alone) { return during == alone; });
        const bool metAside = c.ratio() <= 1.2;
        ok = ok && metAside;
        std::printf("  %s: during %.1f ms, alone %.1f ms, ratio %.2f (target <= 1.20)  load %.2f-%.2f  %s\n",
                    c.name.c_str(), Comparison::median(c.service), Comparison::median(c.bare), c.ratio(), c.loadBefore,
                    c.loadAfter, metAside ? "OK" : "MISSED");
        // The sockets are children of the server. Deleting them first is allowed, because a child
        // takes itself off its parent, and the server then has none of them left to delete.
        qDeleteAll(held);
    }

    // These counts were noted when the data set was made, so the account added for the 50-page
    // statement is not in them.
    std::printf("\nData: %lld entries, %lld imputations, heaviest client %lld entries\n", qlonglong(env.data.entries),
                qlonglong(env.data.applications), qlonglong(env.data.heavyEntries));
    std::printf("Peak memory (getrusage, maximum resident set): %.1f MB\n", peakMemoryMb());
    // The status covers all the targets and agreements gathered in ok; the figures printed above
    // show which one was missed.
    return ok ? 0 : 1;
}
