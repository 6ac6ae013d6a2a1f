// Ledger latency on a studio-sized database file: 5,000 clients, 10,000 assignments, about
// 200,000 entries and 90,000 imputations. Besides Google Benchmark's table it prints the ratio
// of the balances read to the same statement run bare through the SQLite C API, and exits 1
// when a target is missed.

#include "bench_data.h"
#include "client/infrastructure/drift_client_repository.h"
#include "db/database.h"
#include "db/disk_open.h"
#include "ledger/application/ledger_service.h"
#include "ledger/infrastructure/drift_ledger_repository.h"
#include "platform/clock.h"
#include "service_catalog/infrastructure/drift_service_catalog_repository.h"
#include "shared/domain/typed_pesos.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QCoro/QCoroTask>
#include <QTemporaryDir>

#include <cstdio>
#include <map>

using namespace tallyra;
using namespace tallyra::bench;

namespace {

// The store's statement: sums that a row out of range cannot break.
const char* const kBalancesSql =
    "SELECT client_id, "
    "TOTAL(CASE WHEN typeof(amount_cents) = 'integer' AND amount_cents BETWEEN ?1 AND ?2 THEN amount_cents ELSE 0 END), "
    "TOTAL(CASE WHEN typeof(amount_cents) = 'integer' AND amount_cents BETWEEN ?1 AND ?2 THEN abs(amount_cents) "
    "ELSE 1e19 END) "
    "FROM ledger_entry WHERE deleted_at IS NULL GROUP BY client_id";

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

        QElapsedTimer timer;
        timer.start();
        data = await(populate(*database, *catalogue));
        std::fprintf(stderr, "generated %lld entries, %lld imputations (heaviest client %lld entries) in %.2f s\n",
                     qlonglong(data.entries), qlonglong(data.applications), qlonglong(data.heavyEntries),
                     double(timer.elapsed()) / 1000.0);

        sqlite3_open_v2(path.toUtf8().constData(), &bare, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_prepare_v2(bare, kBalancesSql, -1, &bareBalances, nullptr);
        sqlite3_bind_int64(bareBalances, 1, -kMaxAmountCents);
        sqlite3_bind_int64(bareBalances, 2, kMaxAmountCents);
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
        const BalancesByClient balances = await(env->service->getBalancesByClient());
        clients = balances.balances.size();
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
            rows.emplace_back(sqlite3_column_int64(env->bareBalances, 0),
                              qint64(sqlite3_column_double(env->bareBalances, 1)));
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
