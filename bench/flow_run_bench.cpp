// A monthly automation run over the whole studio: a flow accruing the month's fees for all 5,000
// clients of the benchmark data set (10,000 recurring assignments) as one run, that is one
// transaction held on the database worker while the UI event loop keeps turning. Prints, over the
// repetitions, the run's time, the same inserts (the ledger rows and the per-assignment results)
// through the bare SQLite C API in one transaction, the ratio of the two, and the event loop's
// longest stall during the run (a 5-ms timer). Each repetition starts from a fresh copy of the
// populated file. Exits 1 when a run does not accrue every assignment or a stall exceeds 50 ms.
//   QT_QPA_PLATFORM=offscreen build/bench/flow_run_bench [repetitions]

#include "bench_data.h"
#include "event_loop_probe.h"

#include "client/infrastructure/drift_client_repository.h"
#include "db/disk_open.h"
#include "flows/application/actions/accrue_recurring_fees_action.h"
#include "flows/application/audience_resolver.h"
#include "flows/application/flow_engine.h"
#include "flows/domain/flow_action_dispatcher.h"
#include "flows/infrastructure/drift_flow_repository.h"
#include "flows/infrastructure/drift_flow_run_repository.h"
#include "ledger/application/consolidated_balance_service.h"
#include "ledger/application/ledger_service.h"
#include "ledger/infrastructure/drift_ledger_repository.h"
#include "platform/clock.h"
#include "schema/tallyra_database.h"
#include "service_catalog/infrastructure/drift_service_catalog_repository.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace tallyra;
using namespace tallyra::bench;

namespace {

constexpr double kStallGoalMs = 50;
// The run's day: the month after the data set's last accruals.
const QDateTime kRunDay(QDate(2025, 1, 6), QTime(12, 0), Qt::UTC);

struct Figures {
    double runMs = 0;
    double stallMs = 0;
    double bareMs = 0;
    FlowRunSummary summary;
};

// The stores and the engine over one copy of the file, as the application wires them.
struct Stack {
    std::unique_ptr<TallyraDatabase> database;
    std::shared_ptr<DriftLedgerRepository> ledger = std::make_shared<DriftLedgerRepository>();
    std::shared_ptr<DriftClientRepository> clients = std::make_shared<DriftClientRepository>();
    std::shared_ptr<DriftServiceCatalogRepository> catalogue = std::make_shared<DriftServiceCatalogRepository>();
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(kRunDay);
    std::shared_ptr<FlowRepository> flows = std::make_shared<DriftFlowRepository>();
    std::shared_ptr<FlowRunRepository> runs = std::make_shared<DriftFlowRunRepository>();
    std::unique_ptr<FlowEngine> engine;

    explicit Stack(const QString& path)
        : database(std::make_unique<TallyraDatabase>(openDatabaseFile(path)))
    {
        auto service = std::make_shared<LedgerService>(ledger, clients, catalogue, clock, *database);
        auto balances = std::make_shared<ConsolidatedBalanceService>(ledger, clients, *database);
        auto dispatcher = std::make_shared<FlowActionDispatcher>(FlowActionDispatcher::Handlers{
            {FlowActionKind::accrueRecurringFees, std::make_shared<AccrueRecurringFeesAction>(service)}});
        engine =
            std::make_unique<FlowEngine>(*database, flows, runs, dispatcher,
                                         std::make_shared<ClientAudienceResolver>(clients, ledger, balances), clock);
    }
    ~Stack()
    {
        engine.reset();
        database->close();
    }
};

Figures runEngine(const QString& path, qint64 expected)
{
    Stack stack(path);
    FlowFields fields;
    fields.nombre = QStringLiteral("Honorarios mensuales");
    fields.trigger = TriggerSchedule::monthlyOnDay(5);
    fields.audience = Audience(ClientsListFilter(), BalanceCondition::todos);
    fields.createdAt = kRunDay;
    fields.updatedAt = kRunDay;
    const QList<FlowAction> actions{FlowAction(0, 1, FlowActionKind::accrueRecurringFees, AccrueRecurringFeesParams{})};
    const qint64 flow = await(stack.flows->create(*stack.database, Flow(fields), actions));
    const qint64 run = await(stack.engine->queueManualRun(flow));

    Figures figures;
    StallMeter stalls;
    QElapsedTimer timer;
    stalls.start();
    timer.start();
    figures.summary = await(stack.engine->runOne(run));
    figures.runMs = double(timer.nsecsElapsed()) / 1e6;
    figures.stallMs = stalls.stopMs();
    if (figures.summary.succeeded != expected)
        std::fprintf(stderr, "the run accrued %lld of %lld assignments (failed %lld, skipped %lld)\n",
                     qlonglong(figures.summary.succeeded), qlonglong(expected), qlonglong(figures.summary.failed),
                     qlonglong(figures.summary.skipped));
    return figures;
}

bool ok(sqlite3* db, int rc, const char* what)
{
    if (rc == SQLITE_OK || rc == SQLITE_DONE || rc == SQLITE_ROW)
        return true;
    std::fprintf(stderr, "%s: %s\n", what, sqlite3_errmsg(db));
    return false;
}

// The rows the run writes (one fee accrual and one result per assignment), written bare: the same
// insert statements prepared once, in one transaction. Only the transaction is timed.
double runBare(const QString& path)
{
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    struct Assignment {
        qint64 id, client, service, categoria;
    };
    std::vector<Assignment> assignments;
    sqlite3_stmt* read = nullptr;
    ok(db,
       sqlite3_prepare_v2(db,
                          "SELECT a.id, a.client_id, a.service_id, c.categoria_id FROM service_assignment a "
                          "JOIN clients c ON c.id = a.client_id ORDER BY a.client_id, a.service_id",
                          -1, &read, nullptr),
       "prepare read");
    while (sqlite3_step(read) == SQLITE_ROW)
        assignments.push_back({sqlite3_column_int64(read, 0), sqlite3_column_int64(read, 1),
                               sqlite3_column_int64(read, 2), sqlite3_column_int64(read, 3)});
    sqlite3_finalize(read);
    sqlite3_exec(
        db,
        "INSERT INTO flows (nombre, trigger_json, audience_json) VALUES ('bare', '{}', '{}');"
        "INSERT INTO flow_action (flow_id, orden, tipo) VALUES (last_insert_rowid(), 1, 'accrueRecurringFees');"
        "INSERT INTO flow_run (flow_id, scheduled_for, status) VALUES (1, '2025-01-06', 'pending');",
        nullptr, nullptr, nullptr);
    const qint64 runId = sqlite3_last_insert_rowid(db);

    sqlite3_stmt* entry = nullptr;
    sqlite3_stmt* result = nullptr;
    ok(db,
       sqlite3_prepare_v2(db,
                          "INSERT INTO ledger_entry (client_id, entry_type, amount_cents, description, occurred_at, "
                          "period, service_id, reverts_entry_id, source_job_run_id, metadata, categoria_id_at_time, "
                          "subcategoria_id_at_time, receipt_number) VALUES (?, 'fee_accrual', ?, ?, "
                          "'2025-01-01T00:00:00.000Z', '2025-01', ?, NULL, ?, NULL, ?, NULL, NULL) ON CONFLICT "
                          "(client_id, service_id, period) WHERE entry_type = 'fee_accrual' AND reverts_entry_id "
                          "IS NULL DO NOTHING RETURNING id",
                          -1, &entry, nullptr),
       "prepare entry");
    ok(db,
       sqlite3_prepare_v2(db,
                          "INSERT INTO flow_run_action_result (run_id, action_id, entity_scope, status) "
                          "VALUES (?, 1, ?, 'succeeded')",
                          -1, &result, nullptr),
       "prepare result");
    QElapsedTimer timer;
    timer.start();
    sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    for (const Assignment& a : assignments) {
        const QByteArray description = QByteArray("Servicio ") + QByteArray::number(a.service) + " - período 2025-01";
        const QByteArray scope = "client:" + QByteArray::number(a.client) + ":assignment:" + QByteArray::number(a.id);
        sqlite3_bind_int64(entry, 1, a.client);
        sqlite3_bind_int64(entry, 2, 20000 + 1000 * a.categoria);
        sqlite3_bind_text(entry, 3, description.constData(), int(description.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int64(entry, 4, a.service);
        sqlite3_bind_int64(entry, 5, runId);
        sqlite3_bind_int64(entry, 6, a.categoria);
        while (sqlite3_step(entry) == SQLITE_ROW) {}
        sqlite3_reset(entry);
        sqlite3_bind_int64(result, 1, runId);
        sqlite3_bind_text(result, 2, scope.constData(), int(scope.size()), SQLITE_TRANSIENT);
        ok(db, sqlite3_step(result), "insert result");
        sqlite3_reset(result);
    }
    ok(db, sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), "commit");
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    sqlite3_finalize(entry);
    sqlite3_finalize(result);
    sqlite3_close(db);
    return ms;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;

    QTemporaryDir dir;
    const QString populated = dir.filePath(QStringLiteral("populated.db"));
    qint64 expected = 0;
    {
        TallyraDatabase database(openDatabaseFile(populated));
        DriftServiceCatalogRepository catalogue;
        const DataSet data = populateNoted(database, catalogue);
        expected = data.assignmentIds.size();
        database.close();
    }

    std::vector<double> runs, bares, ratios, stalls;
    bool failed = false;
    for (int i = 0; i < repetitions; ++i) {
        const QString engineCopy = dir.filePath(QStringLiteral("engine_%1.db").arg(i));
        const QString bareCopy = dir.filePath(QStringLiteral("bare_%1.db").arg(i));
        QFile::copy(populated, engineCopy);
        QFile::copy(populated, bareCopy);
        Figures figures = runEngine(engineCopy, expected);
        figures.bareMs = runBare(bareCopy);
        failed = failed || figures.summary.succeeded != expected || figures.stallMs > kStallGoalMs;
        std::printf("run %d: %lld accruals in %.0f ms, bare %.1f ms (x%.0f), longest stall %.1f ms\n", i + 1,
                    qlonglong(figures.summary.succeeded), figures.runMs, figures.bareMs, figures.runMs / figures.bareMs,
                    figures.stallMs);
        runs.push_back(figures.runMs);
        bares.push_back(figures.bareMs);
        ratios.push_back(figures.runMs / figures.bareMs);
        stalls.push_back(figures.stallMs);
        QFile::remove(engineCopy);
        QFile::remove(bareCopy);
    }
    std::printf("flow run, %lld assignments as one transaction: median %.0f ms; bare C API median %.1f ms; "
                "ratio median x%.0f; longest stall median %.1f ms, max %.1f ms (goal: under %.0f ms)\n",
                qlonglong(expected), median(runs), median(bares), median(ratios), median(stalls), maximum(stalls),
                kStallGoalMs);
    return failed ? 1 : 0;
}
