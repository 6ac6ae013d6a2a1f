// Ledger latency on a studio-sized database file: 5,000 clients, 10,000 assignments, about
// 200,000 entries and 90,000 imputations. Besides Google Benchmark's table it prints the ratio
// of the balances read to the same statement run bare through the SQLite C API, and exits 1
// when a target is missed.

#include "client/infrastructure/drift_client_repository.h"
#include "db/database.h"
#include "db/disk_open.h"
#include "db/sqlite/sqlite_connection.h"
#include "ledger/application/ledger_service.h"
#include "ledger/infrastructure/drift_ledger_repository.h"
#include "platform/clock.h"
#include "service_catalog/infrastructure/drift_service_catalog_repository.h"
#include "shared/domain/iso_time.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QCoro/QCoroTask>
#include <QTemporaryDir>
#include <QTimeZone>

#include <cstdio>
#include <exception>
#include <map>
#include <random>

using namespace tallyra;

namespace {

constexpr int kClients = 5000;
constexpr int kAssignments = 10000;
constexpr int kHeavyClient = 1;
constexpr int kHeavyAssignments = 20;
constexpr int kHeavyMonths = 48;  // 2020-01 .. 2023-12
constexpr int kRegularMonths = 12; // 2023-01 .. 2023-12
constexpr int kManualFeesPerClient = 6;

const char* const kBalancesSql =
    "SELECT client_id, SUM(amount_cents) AS balance_cents FROM ledger_entry WHERE deleted_at IS NULL "
    "GROUP BY client_id";

// --- running tasks from plain code ---------------------------------------------------------------

template <typename T>
QCoro::Task<void> capture(QCoro::Task<T> task, std::optional<T>* value, std::exception_ptr* error)
{
    try {
        value->emplace(co_await std::move(task));
    } catch (...) {
        *error = std::current_exception();
    }
}

template <typename T>
T await(QCoro::Task<T> task)
{
    std::optional<T> value;
    std::exception_ptr error;
    QCoro::waitFor(capture(std::move(task), &value, &error));
    if (error)
        std::rethrow_exception(error);
    return std::move(*value);
}

// --- the data set ---------------------------------------------------------------------------------

struct DataSet {
    qint64 entries = 0;
    qint64 applications = 0;
    qint64 heavyEntries = 0;
    QList<qint64> assignmentIds;
};

QString periodText(int year, int month)
{
    return QStringLiteral("%1-%2").arg(year).arg(month, 2, 10, QLatin1Char('0'));
}

QString dayText(int year, int month, int day)
{
    return isoUtcText(QDateTime(QDate(year, month, day), QTime(0, 0), QTimeZone::utc()));
}

// Everything below is one job on the database worker, inside one transaction.
DataSet generate(db::SqliteConnection& c, const QList<qint64>& serviceIds)
{
    DataSet data;
    std::mt19937_64 random(20240501);
    auto chance = [&random](int percent) { return int(random() % 100) < percent; };

    const QString insertClient = QStringLiteral("INSERT INTO clients (business_name, categoria_id) VALUES (?, ?)");
    const QString insertAssignment =
        QStringLiteral("INSERT INTO service_assignment (client_id, service_id, start_date) VALUES (?, ?, ?)");
    const QString insertEntry = QStringLiteral(
        "INSERT INTO ledger_entry (client_id, entry_type, amount_cents, description, occurred_at, period, "
        "service_id, reverts_entry_id, metadata, categoria_id_at_time, deleted_at, receipt_number) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    const QString insertApplication = QStringLiteral(
        "INSERT INTO payment_application (payment_entry_id, fee_entry_id, amount_cents) VALUES (?, ?, ?)");
    const db::SqlValue null;

    std::vector<qint64> categoria(kClients + 1);
    for (int client = 1; client <= kClients; ++client) {
        categoria[client] = 1 + qint64(random() % 6);
        c.execute(insertClient, {QStringLiteral("Cliente %1").arg(client, 4, 10, QLatin1Char('0')), categoria[client]});
    }

    // Client 1 takes 20 assignments, the next 4,990 clients two each, the last nine none.
    std::vector<std::vector<std::pair<qint64, qint64>>> assignments(kClients + 1); // (assignment, service)
    int made = 0;
    for (int client = 1; client <= kClients && made < kAssignments; ++client) {
        const int count = client == kHeavyClient ? kHeavyAssignments : 2;
        for (int i = 0; i < count && made < kAssignments; ++i, ++made) {
            // One accrual per client, service and period: a client's assignments name distinct services.
            const qint64 service = serviceIds[(client + i) % serviceIds.size()];
            // (client, service, start) is unique: each assignment starts on its own day before 2020.
            const QString start = QDate(2019, 1, 1).addDays(i).toString(Qt::ISODate);
            const qint64 id = c.execute(insertAssignment, {qint64(client), service, start}).lastInsertRowId;
            assignments[client].emplace_back(id, service);
            data.assignmentIds.push_back(id);
        }
    }

    for (int client = 1; client <= kClients; ++client) {
        const int months = client == kHeavyClient ? kHeavyMonths : kRegularMonths;
        const int firstYear = 2024 - months / 12;
        qint64 receipt = 0;
        qint64 clientEntries = 0;
        auto entry = [&](const QString& type, qint64 cents, const QString& description, const QString& at,
                         const db::SqlValue& period, const db::SqlValue& service, const db::SqlValue& reverts,
                         const db::SqlValue& metadata, const db::SqlValue& deletedAt, const db::SqlValue& receiptNo) {
            ++clientEntries;
            return c.execute(insertEntry, {qint64(client), type, cents, description, at, period, service, reverts,
                                           metadata, categoria[client], deletedAt, receiptNo})
                .lastInsertRowId;
        };
        for (int m = 0; m < months; ++m) {
            const int year = firstYear + m / 12;
            const int month = 1 + m % 12;
            const QString period = periodText(year, month);
            std::vector<std::pair<qint64, qint64>> fees; // (id, cents)
            for (const auto& [assignment, service] : assignments[client]) {
                const qint64 cents = 20000 + qint64(random() % 8) * 2500;
                const qint64 id = entry(QStringLiteral("fee_accrual"), cents,
                                        QStringLiteral("Honorarios - período ") + period, dayText(year, month, 1),
                                        period, service, null, null, null, null);
                fees.emplace_back(id, cents);
            }
            // A few accruals are reverted; some of those reversals were undone later.
            for (const auto& [id, cents] : fees) {
                if (!chance(2))
                    continue;
                const db::SqlValue undone = chance(30) ? db::SqlValue(dayText(year, month, 20)) : null;
                entry(QStringLiteral("reversal"), -cents, QStringLiteral("Reversión de #%1 - error").arg(id),
                      dayText(year, month, 15), null, null, id, null, undone, null);
            }
            // Most months are paid in one payment that settles that month's accruals.
            if (!fees.empty() && chance(75)) {
                qint64 total = 0;
                for (const auto& fee : fees)
                    total += fee.second;
                const qint64 payment = entry(QStringLiteral("payment"), -total, QStringLiteral("Transferencia"),
                                             dayText(year, month, 10), null, null, null, null, null, ++receipt);
                for (const auto& [fee, cents] : fees) {
                    c.execute(insertApplication, {payment, fee, cents});
                    ++data.applications;
                }
            }
        }
        for (int i = 0; i < kManualFeesPerClient; ++i) {
            const int month = 1 + int(random() % 12);
            entry(QStringLiteral("fee_accrual"), 5000 + qint64(random() % 20) * 500, QStringLiteral("Consulta"),
                  dayText(2023, month, 1 + int(random() % 28)), periodText(2023, month), null, null,
                  QStringLiteral("{\"kind\":\"manual_fee\"}"), null, null);
        }
        data.entries += clientEntries;
        if (client == kHeavyClient)
            data.heavyEntries = clientEntries;
    }
    c.execute(QStringLiteral("ANALYZE"));
    return data;
}

QCoro::Task<DataSet> generateAsOneJob(db::Executor& database, QList<qint64> serviceIds)
{
    std::function<QCoro::Task<DataSet>(db::Executor&)> body = [serviceIds](db::Executor& tx) -> QCoro::Task<DataSet> {
        auto call = tx.run([serviceIds](db::SqliteConnection& c) { return generate(c, serviceIds); });
        co_return co_await call;
    };
    auto task = database.transaction<DataSet>(std::move(body));
    co_return co_await std::move(task);
}

// --- the environment shared by the benchmarks ------------------------------------------------------

struct Environment {
    QTemporaryDir dir;
    QString path;
    std::unique_ptr<TallyraDatabase> database;
    std::shared_ptr<DriftLedgerRepository> ledger;
    std::unique_ptr<LedgerService> service;
    DataSet data;
    sqlite3* bare = nullptr;
    sqlite3_stmt* bareBalances = nullptr;

    Environment()
    {
        path = dir.filePath(QStringLiteral("tallyra.db"));
        database = std::make_unique<TallyraDatabase>(openDatabaseFile(path));
        ledger = std::make_shared<DriftLedgerRepository>(*database);
        auto clients = std::make_shared<DriftClientRepository>();
        auto catalogue = std::make_shared<DriftServiceCatalogRepository>(*database);
        auto clock = std::make_shared<SystemClock>();
        service = std::make_unique<LedgerService>(ledger, clients, catalogue, clock);

        QList<qint64> serviceIds;
        for (int i = 0; i < kHeavyAssignments; ++i) {
            const Service s(0, QStringLiteral("bench-%1").arg(i), QStringLiteral("Servicio %1").arg(i),
                            Periodicity::monthly, true, ServiceTipo::recurring, true);
            const qint64 id = await(catalogue->createService(s));
            for (qint64 categoria = 1; categoria <= 6; ++categoria) {
                const FeeEntry price(0, id, categoria, Money(20000 + 1000 * categoria),
                                     QDateTime(QDate(2020, 1, 1), QTime(0, 0), QTimeZone::utc()));
                await(catalogue->addFeeEntry(price));
            }
            serviceIds << id;
        }
        QElapsedTimer timer;
        timer.start();
        data = await(generateAsOneJob(*database, serviceIds));
        std::fprintf(stderr, "generated %lld entries, %lld imputations (heaviest client %lld entries) in %.2f s\n",
                     qlonglong(data.entries), qlonglong(data.applications), qlonglong(data.heavyEntries),
                     double(timer.elapsed()) / 1000.0);

        sqlite3_open_v2(path.toUtf8().constData(), &bare, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_prepare_v2(bare, kBalancesSql, -1, &bareBalances, nullptr);
    }

    ~Environment()
    {
        sqlite3_finalize(bareBalances);
        sqlite3_close(bare);
        service.reset();
        database->close();
    }
};

Environment* env = nullptr;

// --- benchmarks ------------------------------------------------------------------------------------

void BM_GetBalancesByClient(benchmark::State& state)
{
    std::size_t clients = 0;
    for (auto _ : state) {
        const std::map<qint64, Money> balances = await(env->service->getBalancesByClient());
        clients = balances.size();
        benchmark::DoNotOptimize(clients);
    }
    state.counters["clients"] = double(clients);
}

// The same statement, bare: prepared once, stepped, the two columns read.
void BM_GetBalancesByClient_BareSqlite(benchmark::State& state)
{
    std::vector<std::pair<qint64, qint64>> rows;
    rows.reserve(kClients);
    for (auto _ : state) {
        rows.clear();
        while (sqlite3_step(env->bareBalances) == SQLITE_ROW)
            rows.emplace_back(sqlite3_column_int64(env->bareBalances, 0), sqlite3_column_int64(env->bareBalances, 1));
        sqlite3_reset(env->bareBalances);
        benchmark::DoNotOptimize(rows.data());
    }
    state.counters["clients"] = double(rows.size());
}

void BM_GetClientLedger_Heaviest(benchmark::State& state)
{
    qsizetype entries = 0;
    for (auto _ : state) {
        const LedgerView view = await(env->service->getClientLedger(kHeavyClient));
        entries = view.entries.size();
        benchmark::DoNotOptimize(entries);
    }
    state.counters["entries"] = double(entries);
}

void BM_RegisterPayment(benchmark::State& state)
{
    qint64 client = 2;
    for (auto _ : state) {
        const qint64 id = await(env->service->registerPayment(1500, client, QStringLiteral("Efectivo"),
                                                              QStringLiteral("2024-02-10")));
        benchmark::DoNotOptimize(id);
        client = client % (kClients - 1) + 2;
    }
}

// The client page's path: reads the assignment, client and catalogue, tests for a duplicate and
// stores the accrual, every time for a period not yet accrued.
void BM_AccrueFee(benchmark::State& state)
{
    static int next = 0;
    const QList<qint64>& ids = env->data.assignmentIds;
    for (auto _ : state) {
        const qint64 assignment = ids[next % ids.size()];
        const int round = next / int(ids.size());
        ++next;
        const QString period = periodText(2025 + round / 12, 1 + round % 12);
        const AccrueResult result = await(env->service->accrueFee(assignment, period));
        benchmark::DoNotOptimize(result);
    }
}

// Keeps Google Benchmark's console output and notes the mean real time per benchmark.
class RecordingReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration || run.aggregate_name == "mean")
                realMs[run.benchmark_name()] = run.GetAdjustedRealTime() * toMs(run.time_unit);
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> realMs;

private:
    static double toMs(benchmark::TimeUnit unit)
    {
        switch (unit) {
        case benchmark::kNanosecond: return 1e-6;
        case benchmark::kMicrosecond: return 1e-3;
        case benchmark::kMillisecond: return 1.0;
        case benchmark::kSecond: return 1e3;
        }
        return 1.0;
    }
};

double find(const std::map<std::string, double>& times, const std::string& prefix)
{
    for (const auto& [name, ms] : times) {
        if (name.rfind(prefix, 0) == 0)
            return ms;
    }
    return -1;
}

} // namespace

BENCHMARK(BM_GetBalancesByClient)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GetBalancesByClient_BareSqlite)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GetClientLedger_Heaviest)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RegisterPayment)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AccrueFee)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 2;

    Environment environment;
    env = &environment;
    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    env = nullptr;

    const double service = find(reporter.realMs, "BM_GetBalancesByClient/");
    const double bare = find(reporter.realMs, "BM_GetBalancesByClient_BareSqlite");
    const double ledger = find(reporter.realMs, "BM_GetClientLedger_Heaviest");
    bool ok = true;
    std::printf("\nData: %lld entries, %lld imputations, heaviest client %lld entries\n",
                qlonglong(environment.data.entries), qlonglong(environment.data.applications),
                qlonglong(environment.data.heavyEntries));
    if (service > 0 && bare > 0) {
        const double ratio = service / bare;
        const bool met = ratio <= 1.5;
        ok = ok && met;
        std::printf("getBalancesByClient: %.3f ms, bare SQLite %.3f ms, ratio %.2f (target <= 1.50) %s\n", service,
                    bare, ratio, met ? "OK" : "MISSED");
    }
    if (ledger > 0) {
        const bool met = ledger < 20.0;
        ok = ok && met;
        std::printf("getClientLedger (%lld entries): %.3f ms (target < 20 ms) %s\n",
                    qlonglong(environment.data.heavyEntries), ledger, met ? "OK" : "MISSED");
    }
    return ok ? 0 : 1;
}
