// The reports on the ledger benchmark's data set (5,000 clients, about 200,000 entries):
//  - each report function, timed (median of the runs);
//  - each store read against the same statement run bare through the SQLite C API, in
//    interleaved pairs, both results checked to agree (target: ratio of medians <= 1.5);
//  - the 5,000-row balances report exported as CSV, XLSX and PDF, and the XLSX export against
//    bare libxlsxwriter writing the same cells (target <= 1.5);
//  - a 50-page statement PDF (target under 2 s);
//  - the peak memory (getrusage).
// BENCH_PAIRS sets the pairs of the store reads (default 15); exports run a third as many.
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

// The statements the ledger view runs for a statement of account.
const char* const kEntriesSql = "SELECT * FROM ledger_entry WHERE client_id = ? ORDER BY occurred_at ASC, id ASC";
const char* const kApplicationsSql =
    "SELECT payment_application.payment_entry_id, payment_application.fee_entry_id, "
    "payment_application.amount_cents FROM payment_application "
    "INNER JOIN ledger_entry ON ledger_entry.id = payment_application.payment_entry_id "
    "WHERE ledger_entry.client_id = ? ORDER BY payment_application.payment_entry_id, "
    "payment_application.fee_entry_id";

const QDateTime kCutOff(QDate(2023, 12, 31), QTime(23, 59, 59, 999), QTimeZone::utc());
const MonthRange kYear(ReportMonth(2023, 1), ReportMonth(2023, 12));

double peakMemoryMb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0; // kilobytes on Linux
}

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
    work();
    std::vector<double> times;
    for (int i = 0; i < runs; ++i)
        times.push_back(milliseconds(work));
    return Comparison::median(times);
}

// --- the bare side -------------------------------------------------------------------------------

using BareValue = std::variant<std::monostate, qint64, double, std::string>;
using BareRow = std::vector<BareValue>;

// Every column of every row kept the way a caller of the C API would keep it.
class BareStatement {
public:
    BareStatement(sqlite3* db, const QString& sql)
    {
        if (sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &m_statement, nullptr) != SQLITE_OK)
            throw std::runtime_error(std::string("prepare: ") + sqlite3_errmsg(db));
    }
    ~BareStatement() { sqlite3_finalize(m_statement); }
    BareStatement(const BareStatement&) = delete;
    BareStatement& operator=(const BareStatement&) = delete;

    int column(const char* name) const
    {
        for (int i = 0; i < sqlite3_column_count(m_statement); ++i)
            if (std::string(sqlite3_column_name(m_statement, i)) == name)
                return i;
        throw std::runtime_error(std::string("no column ") + name);
    }

    std::vector<BareRow> rows(const std::vector<BareValue>& params)
    {
        for (std::size_t i = 0; i < params.size(); ++i) {
            const int index = int(i) + 1;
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
            BareRow row(static_cast<std::size_t>(columns));
            for (int c = 0; c < columns; ++c) {
                switch (sqlite3_column_type(m_statement, c)) {
                case SQLITE_INTEGER: row[std::size_t(c)] = sqlite3_column_int64(m_statement, c); break;
                case SQLITE_FLOAT: row[std::size_t(c)] = sqlite3_column_double(m_statement, c); break;
                case SQLITE_NULL: break;
                default: {
                    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(m_statement, c));
                    row[std::size_t(c)] = std::string(text, std::size_t(sqlite3_column_bytes(m_statement, c)));
                }
                }
            }
            result.push_back(std::move(row));
        }
        sqlite3_reset(m_statement);
        sqlite3_clear_bindings(m_statement);
        return result;
    }

private:
    sqlite3_stmt* m_statement = nullptr;
};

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
    StudioSettings settings;
    settings.name = QStringLiteral("Estudio Contable Gómez & Asociados");
    settings.cuit = Cuit::parse(QStringLiteral("20123456786"));
    settings.address = QStringLiteral("Av. Corrientes 1234, piso 5, CABA");
    settings.condicionIva = QStringLiteral("Responsable inscripto");
    return settings;
}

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
    DataSet data;
    sqlite3* bare = nullptr;

    Environment()
    {
        path = dir.filePath(QStringLiteral("tallyra.db"));
        database = std::make_unique<TallyraDatabase>(openDatabaseFile(path));
        statements = std::make_shared<ClientStatementService>(ledger, *database);
        reports = std::make_shared<SqliteReportsRepository>(*database);
        balances = std::make_unique<BalancesReportService>(reports);
        summary = std::make_unique<MonthlySummaryService>(reports);
        std::shared_ptr<SqliteReportsRepository> store = reports;
        aging = std::make_unique<AgingReportService>(
            [store](QDateTime asOf, QList<int>) { return store->aging(std::move(asOf)); }, QList<int>{30, 60, 90});
        groups = std::make_unique<GroupReportService>(clients, ledger, *database);
        projection = std::make_unique<ProjectionService>(std::make_shared<SqliteProjectionReader>(*database), clock);
        auditTrail = std::make_unique<AuditTrailService>(
            std::make_shared<AuditService>(std::make_shared<SqliteChangeEventRepository>(), clock, *database));

        data = populateNoted(*database, *catalogue);
        bare = openBare(path);
    }

    ~Environment()
    {
        sqlite3_close(bare);
        database->close();
    }
};

StatementRequest heavyStatement()
{
    StatementRequest request;
    request.asOf = AsOfDate(kCutOff);
    request.clientId = kHeavyClient;
    request.clientName = QStringLiteral("Distribuidora Patagónica del Atlántico Sur S.R.L.");
    return request;
}

// --- the store reads against bare SQLite ---------------------------------------------------------

// The monthly report's total and the bare rows' total agree (collections are stored negative).
Comparison compareMonthly(Environment& env, ReportKind kind, const ReportFilters& filters, int pairs)
{
    auto statement = std::make_shared<BareStatement>(env.bare, SqliteReportsRepository::monthlySql(kind, filters));
    const std::vector<BareValue> params{stdText(filters.months.from().code()), stdText(filters.months.to().code())};
    const bool collections = kind == ReportKind::collections;
    return interleave(
        collections ? "collectionsByMonth (2023)" : "accrualsByMonth (2023)", pairs,
        [&env, filters, collections] {
            auto read = collections ? env.reports->collectionsByMonth(filters) : env.reports->accrualsByMonth(filters);
            return await(std::move(read));
        },
        [statement, params] { return statement->rows(params); },
        [collections](const MonthlyReport& report, const std::vector<BareRow>& rows) {
            // Month by month: every bucket holds the bare sum of its month (0 for a month SQL
            // has no row for), and no bare month is left out.
            std::map<std::string, qint64> bare;
            for (const BareRow& row : rows)
                bare[std::get<std::string>(row[0])] = collections ? -integerAt(row, 3) : integerAt(row, 3);
            if (report.buckets.size() != 12 || bare.empty())
                return false;
            qint64 total = 0;
            for (const MonthBucket& bucket : report.buckets) {
                const auto found = bare.find(stdText(bucket.month.code()));
                const qint64 expected = found == bare.end() ? 0 : found->second;
                if (bucket.total.cents() != expected)
                    return false;
                total += expected;
                if (found != bare.end())
                    bare.erase(found);
            }
            return bare.empty() && report.total.cents() == total;
        });
}

// The same clients in the same order with the same balances.
bool sameBalances(const BalanceReport& report, const std::vector<BareRow>& rows)
{
    if (std::size_t(report.rows.size()) != rows.size() || rows.empty())
        return false;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const BalanceSnapshot& row = report.rows[qsizetype(i)];
        if (row.clientId != integerAt(rows[i], 0) || row.balance.cents() != integerAt(rows[i], 6))
            return false;
    }
    return true;
}

std::vector<Comparison> compareStore(Environment& env, int pairs)
{
    std::vector<Comparison> results;
    ReportFilters year{kYear};
    results.push_back(compareMonthly(env, ReportKind::collections, year, pairs));
    results.push_back(compareMonthly(env, ReportKind::accruals, year, pairs));

    const std::string cutOff = stdText(isoUtcText(kCutOff));
    {
        auto statement = std::make_shared<BareStatement>(env.bare, SqliteReportsRepository::balancesSql(std::nullopt));
        results.push_back(interleave(
            "balancesAsOf", pairs, [&env] { return await(env.reports->balancesAsOf(kCutOff)); },
            [statement, cutOff] { return statement->rows({cutOff}); }, sameBalances));
    }
    {
        ReportFilters filters{kYear};
        filters.categoriaIds = {1, 2, 3};
        auto statement = std::make_shared<BareStatement>(env.bare, SqliteReportsRepository::balancesSql(filters));
        results.push_back(interleave(
            "balancesAsOfWithFilters (categoria 1-3)", pairs,
            [&env, filters] { return await(env.reports->balancesAsOfWithFilters(kCutOff, filters)); },
            [statement, cutOff] { return statement->rows({cutOff, qint64(1), qint64(2), qint64(3)}); },
            sameBalances));
    }
    {
        auto statement = std::make_shared<BareStatement>(env.bare, SqliteReportsRepository::agingSql());
        results.push_back(interleave(
            "aging", pairs, [&env] { return await(env.reports->aging(kCutOff)); },
            [statement, cutOff] { return statement->rows({cutOff, cutOff}); },
            [](const QList<AgingEntry>& entries, const std::vector<BareRow>& rows) {
                if (std::size_t(entries.size()) != rows.size() || rows.empty())
                    return false;
                for (std::size_t i = 0; i < rows.size(); ++i) {
                    if (entries[qsizetype(i)].clientId != integerAt(rows[i], 0)
                        || entries[qsizetype(i)].outstandingCents != integerAt(rows[i], 2))
                        return false;
                }
                return true;
            }));
    }
    {
        auto entries = std::make_shared<BareStatement>(env.bare, QString::fromUtf8(kEntriesSql));
        auto applications = std::make_shared<BareStatement>(env.bare, QString::fromUtf8(kApplicationsSql));
        results.push_back(interleave(
            "clientStatement, heaviest client", pairs,
            [&env] { return await(env.statements->getStatement(heavyStatement())); },
            [entries, applications] {
                return std::make_pair(entries->rows({qint64(kHeavyClient)}), applications->rows({qint64(kHeavyClient)}));
            },
            [amount = std::size_t(entries->column("amount_cents")), deleted = std::size_t(entries->column("deleted_at"))](
                const ClientStatement& statement, const std::pair<std::vector<BareRow>, std::vector<BareRow>>& bare) {
                // The closing balance is the sum of the live entries.
                qint64 live = 0;
                for (const BareRow& row : bare.first) {
                    if (std::holds_alternative<std::monostate>(row[deleted]))
                        live += integerAt(row, amount);
                }
                return !bare.first.empty() && statement.closingBalance.cents() == live;
            }));
    }
    {
        // The group report against its set-based SQL: the clients, the children of every
        // principal and one grouped sum of every account.
        auto clients = std::make_shared<BareStatement>(
            env.bare, QStringLiteral("SELECT * FROM clients ORDER BY business_name COLLATE ES ASC"));
        auto children = std::make_shared<BareStatement>(
            env.bare, QStringLiteral("SELECT * FROM clients WHERE parent_id IS NOT NULL ORDER BY business_name COLLATE ES ASC"));
        auto sums = std::make_shared<BareStatement>(
            env.bare, QStringLiteral("SELECT client_id, SUM(amount_cents) FROM ledger_entry WHERE deleted_at IS NULL "
                                     "GROUP BY client_id"));
        struct BareGroups {
            std::vector<BareRow> clients, children, sums;
        };
        results.push_back(interleave(
            "GroupReportService.buildReport", pairs, [&env] { return await(env.groups->buildReport(kCutOff)); },
            [clients, children, sums] { return BareGroups{clients->rows({}), children->rows({}), sums->rows({})}; },
            [parent = std::size_t(clients->column("parent_id"))](const GroupReport& report, const BareGroups& bare) {
                std::map<qint64, qint64> balance;
                for (const BareRow& row : bare.sums)
                    balance[integerAt(row, 0)] = integerAt(row, 1);
                std::map<qint64, qint64> total; // per principal: its own balance and its children's
                qsizetype principals = 0;
                for (const BareRow& row : bare.clients) {
                    if (std::holds_alternative<std::monostate>(row[parent])) {
                        total[integerAt(row, 0)] += balance[integerAt(row, 0)];
                        ++principals;
                    }
                }
                qint64 grand = 0;
                for (const BareRow& row : bare.children) {
                    const auto principal = total.find(integerAt(row, parent));
                    if (principal != total.end())
                        principal->second += balance[integerAt(row, 0)];
                }
                for (const auto& [id, sum] : total)
                    grand += sum;
                for (const GroupReportRow& group : report.groups)
                    if (group.total.cents() != total[group.principal.id()])
                        return false;
                for (const UngroupedRow& row : report.ungrouped)
                    if (row.balance.cents() != total[row.client.id()])
                        return false;
                return report.groups.size() + report.ungrouped.size() == principals && report.grandTotal.cents() == grand
                    && grand != 0;
            }));
    }
    {
        // The projection of 12 months against the statement it runs, stepped bare.
        QList<ReportMonth> months;
        ReportMonth month = ReportMonth::fromDate(QDateTime::currentDateTimeUtc().date());
        for (int i = 0; i < 12; ++i) {
            month = month.next();
            months.append(month);
        }
        auto statement = std::make_shared<BareStatement>(env.bare, SqliteProjectionReader::sql(months.size()));
        std::vector<BareValue> params;
        for (const QString& value : SqliteProjectionReader::parameters(months))
            params.emplace_back(stdText(value));
        results.push_back(interleave(
            "ProjectionService.generate (12 months)", pairs, [&env] { return await(env.projection->generate(12)); },
            [statement, params] { return statement->rows(params); },
            [](const ProjectionReport& report, const std::vector<BareRow>& rows) {
                if (std::size_t(report.rows.size()) != rows.size() || rows.empty())
                    return false;
                for (std::size_t i = 0; i < rows.size(); ++i) {
                    const ProjectionRow& row = report.rows[qsizetype(i)];
                    if (row.clientId != integerAt(rows[i], 0) || stdText(row.clientName) != std::get<std::string>(rows[i][1])
                        || row.serviceId != integerAt(rows[i], 2)
                        || stdText(row.serviceName) != std::get<std::string>(rows[i][3])
                        || stdText(row.monthCode) != std::get<std::string>(rows[i][4])
                        || row.amount.cents() != integerAt(rows[i], 5))
                        return false;
                }
                return true;
            }));
    }
    {
        // The monthly close against its five statements stepped bare, one after another.
        const ReportMonth closed(2023, 12);
        const ReportFilters thisMonth{MonthRange::single(closed)};
        const QString monthly = SqliteReportsRepository::monthlySql(ReportKind::collections, thisMonth);
        const QString accrued = SqliteReportsRepository::monthlySql(ReportKind::accruals, thisMonth);
        auto collections = std::make_shared<BareStatement>(env.bare, monthly);
        auto accruals = std::make_shared<BareStatement>(env.bare, accrued);
        auto balances = std::make_shared<BareStatement>(env.bare, SqliteReportsRepository::balancesSql(std::nullopt));
        const std::string closing = stdText(isoUtcText(closed.next().firstInstantUtc().addMSecs(-1)));
        const std::string code = stdText(closed.code());
        const std::string previous = stdText(closed.previous().code());
        struct BareClose {
            std::vector<BareRow> collected, accrued, balances, previousCollected, previousAccrued;
        };
        results.push_back(interleave(
            "MonthlySummaryService.generate (2023-12)", pairs,
            [&env, closed] { return await(env.summary->generate(closed)); },
            [=] {
                return BareClose{collections->rows({code, code}), accruals->rows({code, code}), balances->rows({closing}),
                                 collections->rows({previous, previous}), accruals->rows({previous, previous})};
            },
            [](const MonthlySummary& summary, const BareClose& bare) {
                const auto sum = [](const std::vector<BareRow>& rows) {
                    qint64 total = 0;
                    for (const BareRow& row : rows)
                        total += integerAt(row, 3);
                    return total;
                };
                qint64 debt = 0;
                int debtors = 0;
                for (const BareRow& row : bare.balances) {
                    if (integerAt(row, 6) > 0) {
                        debt += integerAt(row, 6);
                        ++debtors;
                    }
                }
                return summary.collected.cents() == -sum(bare.collected) && summary.accrued.cents() == sum(bare.accrued)
                    && summary.previousCollected.cents() == -sum(bare.previousCollected)
                    && summary.previousAccrued.cents() == sum(bare.previousAccrued) && summary.totalDebt.cents() == debt
                    && summary.debtorsCount == debtors && debt != 0 && summary.collected.cents() != 0;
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

BareBalanceCells bareCellsOf(const BalanceReport& report, const StudioSettings& settings)
{
    BareBalanceCells cells;
    cells.header = {"Saldos al " + stdText(report.asOf.toLocalTime().toString(QStringLiteral("dd/MM/yyyy"))),
                    stdText(settings.name), "CUIT: " + stdText(settings.cuit->toString()), stdText(*settings.address),
                    stdText(*settings.condicionIva), "", ""};
    for (const BalanceSnapshot& row : report.rows) {
        cells.rows.push_back({stdText(row.businessName), row.cuit ? stdText(row.cuit->toString()) : std::string(),
                              stdText(row.categoriaNombre), stdText(labelOf(row.status))});
        cells.amounts.push_back(double(row.balance.cents()) / 100.0);
        cells.debtor.push_back(row.isDebtor());
    }
    cells.totalDebt = double(report.totalDebt().cents()) / 100.0;
    return cells;
}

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

bool writeBareBalances(const BareBalanceCells& cells, const std::string& path)
{
    lxw_workbook* book = workbook_new(path.c_str());
    lxw_worksheet* sheet = workbook_add_worksheet(book, "Saldos");
    lxw_format* headerBold = fill(book, kXlsxHeaderBg);
    format_set_bold(headerBold);
    lxw_format* header = fill(book, kXlsxHeaderBg);
    lxw_format* tableHeader = fill(book, kXlsxTableHeaderBg);
    format_set_bold(tableHeader);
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
    for (lxw_col_t column = 0; column < 5; ++column)
        worksheet_write_string(sheet, 8, column, labels[column], tableHeader);
    lxw_row_t row = 9;
    for (std::size_t i = 0; i < cells.rows.size(); ++i, ++row) {
        for (lxw_col_t column = 0; column < 4; ++column)
            worksheet_write_string(sheet, row, column, cells.rows[i][column].c_str(), rowFill[i % 2]);
        worksheet_write_number(sheet, row, 4, cells.amounts[i], cells.debtor[i] ? debt : rowMoney[i % 2]);
    }
    worksheet_write_string(sheet, row, 0, "Total deuda cartera", bold);
    for (lxw_col_t column = 1; column <= 3; ++column)
        worksheet_write_string(sheet, row, column, "", nullptr);
    worksheet_write_number(sheet, row, 4, cells.totalDebt, totalMoney);
    return workbook_close(book) == LXW_NO_ERROR;
}

// Both workbooks hold the same cells with the same text, kind, boldness, fill and number format,
// read back with unzip and an XML reader (not the library that wrote them): the title block, the
// table's header, a row per client and the total.
bool sameCells(const QString& exported, const QString& bare, qsizetype reportRows)
{
    const test::XlsxSheet a = test::readXlsx(exported);
    const test::XlsxSheet b = test::readXlsx(bare);
    if (a.cells.size() != b.cells.size() || a.cells.size() < reportRows * 5 || a.sheetNames != b.sheetNames)
        return false;
    for (auto cell = a.cells.cbegin(); cell != a.cells.cend(); ++cell) {
        const auto other = b.cells.constFind(cell.key());
        if (other == b.cells.cend())
            return false;
        const test::XlsxCell& x = cell.value();
        const test::XlsxCell& y = other.value();
        if (x.isNumber != y.isNumber || x.text != y.text || x.bold != y.bold || x.fill != y.fill
            || x.numberFormat != y.numberFormat) {
            std::fprintf(stderr, "XLSX cell %s differs: \"%s\" and \"%s\"\n", qPrintable(cell.key()),
                         qPrintable(x.text), qPrintable(y.text));
            return false;
        }
    }
    return true;
}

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
    qsizetype lines = std::min<qsizetype>(full.entries.size(), 1800);
    for (int attempt = 0; attempt < 6; ++attempt) {
        statement.entries = full.entries.first(lines);
        statement.closingBalance = statement.entries.isEmpty() ? Money(0) : statement.entries.last().runningBalance;
        *pages = pageCount(exporter.render(statement, settings));
        if (*pages == 50)
            break;
        lines = std::min<qsizetype>(full.entries.size(), std::max<qsizetype>(1, lines * 50 / std::max(1, *pages)
                                                                                  + (*pages > 50 ? -1 : 1)));
    }
    return statement;
}

} // namespace

int main(int argc, char** argv)
{
    // The PDFs lay out text with the application's fonts.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const int pairs =
        qEnvironmentVariableIsSet("BENCH_PAIRS") ? std::max(1, qEnvironmentVariableIntValue("BENCH_PAIRS")) : 15;
    const int exportRuns = std::max(1, pairs / 3);
    Environment env;
    bool ok = true;

    // Each report function through its service.
    std::printf("\nReport functions (median of %d runs):\n", pairs);
    const ReportFilters year{kYear};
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
    for (const auto& [name, work] : functions)
        std::printf("  %-44s %9.3f ms\n", name, medianOf(pairs, work));

    std::printf("\nStore reads against bare SQLite, %d interleaved pairs (medians, ratio of medians):\n", pairs);
    for (const Comparison& c : compareStore(env, pairs)) {
        const bool met = c.sameRows && c.ratio() <= 1.5;
        ok = ok && met;
        std::printf("  %-40s service %8.3f ms  bare %8.3f ms  ratio %5.2f (target <= 1.50)  rows %s  %s\n",
                    c.name.c_str(), Comparison::median(c.service), Comparison::median(c.bare), c.ratio(),
                    c.sameRows ? "same" : "DIFFER", met ? "OK" : "MISSED");
    }

    // The exports of the balances report.
    const StudioSettings settings = studio();
    const BalanceReport report = await(env.balances->balancesAsOf(kCutOff, year));
    const QDir out(env.dir.path());
    std::printf("\nExports of the balances report (%lld rows, median of %d runs):\n", qlonglong(report.rows.size()),
                exportRuns);
    BalanceCsvExporter csv;
    BalanceXlsxExporter xlsx;
    BalanceReportPdfExporter pdf;
    const std::vector<std::tuple<const char*, ReportExporter<BalanceReport>*, ReportFormat, QString>> exports{
        {"CSV", &csv, ReportFormat::csv, out.filePath(QStringLiteral("saldos.csv"))},
        {"XLSX", &xlsx, ReportFormat::xlsx, out.filePath(QStringLiteral("saldos.xlsx"))},
        {"PDF", &pdf, ReportFormat::pdf, out.filePath(QStringLiteral("saldos.pdf"))},
    };
    for (const auto& [name, exporter, format, path] : exports) {
        const double ms = medianOf(exportRuns, [&, exporter = exporter, format = format, path = path] {
            benchmark::DoNotOptimize(await(exporter->exportReport(format, report, settings, path)));
        });
        std::printf("  %-6s %9.1f ms  %8lld bytes\n", name, ms, qlonglong(QFileInfo(path).size()));
    }
    {
        const BareBalanceCells cells = bareCellsOf(report, settings);
        const QString xlsxPath = out.filePath(QStringLiteral("saldos-export.xlsx"));
        const std::string barePath = QFile::encodeName(out.filePath(QStringLiteral("saldos-bare.xlsx"))).toStdString();
        const Comparison c = interleave(
            "XLSX export against bare libxlsxwriter", exportRuns,
            [&] { return await(xlsx.exportReport(ReportFormat::xlsx, report, settings, xlsxPath)); },
            [&] { return writeBareBalances(cells, barePath); },
            [&](const QString& written, bool bareWritten) {
                return bareWritten && sameCells(written, QString::fromStdString(barePath), report.rows.size());
            });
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
        request.clientId = await(populateAccount(*env.database, env.data.serviceIds, 3000));
        const ClientStatement full = await(env.statements->getStatement(request));
        int pages = 0;
        const ClientStatement statement = fiftyPageStatement(full, settings, &pages);
        ClientStatementPdfExporter exporter;
        const QString path = out.filePath(QStringLiteral("extracto.pdf"));
        const double ms = medianOf(exportRuns, [&] {
            benchmark::DoNotOptimize(await(exporter.exportReport(ReportFormat::pdf, statement, settings, path)));
        });
        const bool met = pages == 50 && ms < 2000;
        ok = ok && met;
        std::printf("\nStatement PDF: %lld lines, %d pages, %.1f ms (target 50 pages under 2000 ms) %s\n",
                    qlonglong(statement.entries.size()), pages, ms, met ? "OK" : "MISSED");
    }

    std::printf("\nData: %lld entries, %lld imputations, heaviest client %lld entries\n", qlonglong(env.data.entries),
                qlonglong(env.data.applications), qlonglong(env.data.heavyEntries));
    std::printf("Peak memory (getrusage, maximum resident set): %.1f MB\n", peakMemoryMb());
    return ok ? 0 : 1;
}
