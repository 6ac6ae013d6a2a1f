// A monthly automation run over a studio of 10,000 clients: the benchmark data set (5,000
// clients with their ledger) and 5,000 more, each with two monthly services. The file first gets
// what a studio's holds by then: a price history, overrides, end dates, one-off and not-yet-started
// assignments, a service without a price for one categoría, and part of the month already
// accrued. Two measures:
//   - The accrual step: each pair runs a flow accruing the month's fees for every client as one
//     run (its preparation, then its one write transaction, while the UI event loop keeps turning) on
//     one fresh copy of that file, and independent set-based SQL doing the same work on another
//     (alternating which goes first; with BENCH_SAME_CPU=1 both held to one processor), checks both
//     left the same rows (ledger, results, run), and prints both times, the load and the event
//     loop's longest stall during the run (a 5-ms timer); then the medians and their ratio (goal
//     <= 1.5). One untimed pair warms both sides first.
//   - A payment typed while a run prepares: the monthly flow (the month's fee and a WhatsApp
//     message to every member, all of them consented) as the application wires it, on a fresh
//     copy; a payment is issued through LedgerService the moment the run starts (while it
//     prepares) and then every 20 ms until the run has committed, so payments meet both its
//     preparation and its write transaction, and each payment's wait from issue to written is
//     noted (goal: none over 300 ms), with the run's time from its start to its commit. The rows
//     the run wrote are then written again by bare SQL in one transaction on the file as it was
//     before the run: the least its write transaction, and so the longest wait, can take here.
// Exits 1 when the two sides leave different rows, a goal is missed or a stall exceeds 50 ms.
//   QT_QPA_PLATFORM=offscreen build/bench/flow_run_bench [pairs, default 5] [payment runs, default 3]

#include "bench_data.h"
#include "event_loop_probe.h"
#include "interleaved.h"

#include "app/providers.h"
#include "client/infrastructure/sqlite_client_repository.h"
#include "db/disk_open.h"
#include "db/sqlite/sqlite_connection.h"
#include "flows/application/actions/accrue_recurring_fees_action.h"
#include "flows/application/audience_resolver.h"
#include "flows/application/flow_engine.h"
#include "flows/domain/flow_action_dispatcher.h"
#include "flows/flows_module.h"
#include "flows/flows_module_internals.h"
#include "flows/infrastructure/sqlite_flow_repository.h"
#include "flows/infrastructure/sqlite_flow_run_repository.h"
#include "flows/infrastructure/sqlite_member_change_log.h"
#include "ledger/application/consolidated_balance_service.h"
#include "ledger/application/ledger_service.h"
#include "ledger/infrastructure/sqlite_ledger_repository.h"
#include "ledger/ledger_module.h"
#include "platform/in_memory_secure_store.h"
#include "platform/product_paths.h"
#include "platform/clock.h"
#include "schema/tallyra_database.h"
#include "service_catalog/infrastructure/sqlite_service_catalog_repository.h"
#include "shared/application/cached_future.h"
#include "shared/logging/fire_and_forget.h"
#include "whatsapp/domain/whatsapp_credentials.h"
#include "whatsapp/application/template_repository.h"
#include "whatsapp/domain/message_template.h"
#include "whatsapp/domain/variable_source.h"
#include "whatsapp/whatsapp_module.h"
#include "whatsapp/whatsapp_module_internals.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QHash>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <cstdlib>
#include <optional>
#include <vector>

using namespace tallyra;
using namespace tallyra::bench;

namespace {

constexpr double kStallGoalMs = 50;
constexpr double kRatioGoal = 1.5;
constexpr double kPaymentGoalMs = 300;
constexpr int kExtraClients = 5000;
// The run's day: the month after the data set's last accruals.
const QDateTime kRunDay(QDate(2025, 1, 6), QTime(12, 0), Qt::UTC);

struct Figures {
    double runMs = 0;
    double runCpuMs = 0;
    double stallMs = 0;
    double bareMs = 0;
    double bareCpuMs = 0;
    FlowRunSummary summary;
};

// The stores and the engine over one copy of the file, as the application wires them.
struct Stack {
    std::unique_ptr<TallyraDatabase> database;
    std::shared_ptr<SqliteLedgerRepository> ledger = std::make_shared<SqliteLedgerRepository>();
    std::shared_ptr<SqliteClientRepository> clients = std::make_shared<SqliteClientRepository>();
    std::shared_ptr<SqliteServiceCatalogRepository> catalogue = std::make_shared<SqliteServiceCatalogRepository>();
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(kRunDay);
    std::shared_ptr<FlowRepository> flows = std::make_shared<SqliteFlowRepository>();
    std::shared_ptr<FlowRunRepository> runs = std::make_shared<SqliteFlowRunRepository>();
    std::unique_ptr<FlowEngine> engine;

    explicit Stack(const QString& path)
        : database(std::make_unique<TallyraDatabase>(openDatabaseFile(path)))
    {
        auto service = std::make_shared<LedgerService>(ledger, clients, catalogue, clock, *database);
        auto balances = std::make_shared<ConsolidatedBalanceService>(ledger, clients, *database);
        auto dispatcher = std::make_shared<FlowActionDispatcher>(FlowActionDispatcher::Handlers{
            {FlowActionKind::accrueRecurringFees, std::make_shared<AccrueRecurringFeesAction>(service)}});
        engine = std::make_unique<FlowEngine>(*database, flows, runs, dispatcher,
                                              std::make_shared<ClientAudienceResolver>(clients, balances), clock,
                                              nullptr, nullptr, nullptr, std::make_shared<SqliteMemberChangeLog>());
    }
    ~Stack()
    {
        engine.reset();
        database->close();
    }
};

// The processor time of every thread of the process so far: less at the mercy of other programs
// than the time on the clock when the machine is busy.
double processCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

Figures runEngine(const QString& path)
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
    const double cpuBefore = processCpuMs();
    figures.summary = await(stack.engine->runOne(run));
    figures.runMs = double(timer.nsecsElapsed()) / 1e6;
    figures.runCpuMs = processCpuMs() - cpuBefore;
    figures.stallMs = stalls.stopMs();
    return figures;
}

// The longest gap of the same 5-ms timer while the event loop has nothing else to do: what the
// machine itself costs (a busy machine deschedules the thread now and then).
double idleStallMs(int ms)
{
    StallMeter stalls;
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    stalls.start();
    loop.exec();
    return stalls.stopMs();
}

bool ok(sqlite3* db, int rc, const char* what)
{
    if (rc == SQLITE_OK || rc == SQLITE_DONE || rc == SQLITE_ROW)
        return true;
    std::fprintf(stderr, "%s: %s\n", what, sqlite3_errmsg(db));
    return false;
}

sqlite3_stmt* prepared(sqlite3* db, const char* sql)
{
    sqlite3_stmt* statement = nullptr;
    ok(db, sqlite3_prepare_v2(db, sql, -1, &statement, nullptr), sql);
    return statement;
}

QByteArray textOf(sqlite3_stmt* statement, int column)
{
    return QByteArray(reinterpret_cast<const char*>(sqlite3_column_text(statement, column)),
                      sqlite3_column_bytes(statement, column));
}

// The flow, its action and its pending run, as the engine's side creates them (not timed).
void createBareRun(sqlite3* db)
{
    sqlite3_exec(db,
                 "INSERT INTO flows (nombre, trigger_json, audience_json) VALUES ('bare', '{}', '{}');"
                 "INSERT INTO flow_action (flow_id, orden, tipo) VALUES (last_insert_rowid(), 1, "
                 "'accrueRecurringFees');"
                 "INSERT INTO flow_run (flow_id, scheduled_for, status) VALUES (1, '2025-01-06', 'pending');",
                 nullptr, nullptr, nullptr);
}

// What a studio's file holds by the time of a monthly run, besides the data set: two services for
// each of the 5,000 added clients (one for the data set's last nine, who had none), a price history
// (a rise in mid-2024 for every categoría, another on the run's month for half of them and one
// not yet in force), a service priced alike for every categoría, a service without a price for
// categoría 6 (those accruals fail), overrides, assignments that ended before the month or end
// after it, assignments that start after its first day or are one-off, and the month already
// accrued by hand for one assignment in five.
void shapeStudio(const QString& path)
{
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    const char* const statements[] = {
        "BEGIN",
        // The clients past the data set's take two monthly services each, as most of its clients do.
        "WITH s AS (SELECT id, ROW_NUMBER() OVER (ORDER BY id) - 1 AS n FROM services) "
        "INSERT INTO service_assignment (client_id, service_id, start_date) SELECT c.id, s.id, '2019-01-01' "
        "FROM clients c JOIN s ON s.n = c.id % 20 "
        "WHERE NOT EXISTS (SELECT 1 FROM service_assignment a WHERE a.client_id = c.id)",
        "WITH s AS (SELECT id, ROW_NUMBER() OVER (ORDER BY id) - 1 AS n FROM services) "
        "INSERT INTO service_assignment (client_id, service_id, start_date) SELECT c.id, s.id, '2019-01-02' "
        "FROM clients c JOIN s ON s.n = (c.id + 7) % 20 WHERE c.id > 5000",
        "INSERT INTO master_fee (service_id, categoria_id, amount_cents, effective_from) "
        "SELECT service_id, categoria_id, amount_cents + 1500, '2024-07-01' FROM master_fee",
        "INSERT INTO master_fee (service_id, categoria_id, amount_cents, effective_from) "
        "SELECT service_id, categoria_id, amount_cents + 3000, '2025-01-01' FROM master_fee "
        "WHERE effective_from = '2024-07-01' AND categoria_id <= 3",
        "INSERT INTO master_fee (service_id, categoria_id, amount_cents, effective_from) "
        "SELECT service_id, categoria_id, amount_cents + 9000, '2025-02-01' FROM master_fee "
        "WHERE effective_from = '2024-07-01'",
        "UPDATE services SET depende_de_categoria = 0 WHERE id = (SELECT MIN(id) FROM services)",
        "DELETE FROM master_fee WHERE categoria_id = 6 AND service_id = (SELECT MAX(id) FROM services)",
        "UPDATE service_assignment SET override_amount_cents = 31500 WHERE id % 7 = 0",
        "UPDATE service_assignment SET end_date = '2024-12-01' WHERE id % 11 = 0",
        "UPDATE service_assignment SET end_date = '2025-06-01' WHERE id % 13 = 0",
        "UPDATE service_assignment SET start_date = '2025-01-15' WHERE id % 17 = 0",
        "UPDATE service_assignment SET mode = 'one_time' WHERE id % 19 = 0",
        "INSERT INTO ledger_entry (client_id, entry_type, amount_cents, description, occurred_at, period, service_id, "
        "categoria_id_at_time) SELECT a.client_id, 'fee_accrual', 25000, 'Honorarios - período 2025-01', "
        "'2025-01-02T00:00:00.000Z', '2025-01', a.service_id, c.categoria_id FROM service_assignment a "
        "JOIN clients c ON c.id = a.client_id WHERE a.id % 5 = 0",
        "COMMIT",
        "ANALYZE",
    };
    for (const char* sql : statements)
        ok(db, sqlite3_exec(db, sql, nullptr, nullptr, nullptr), sql);
    sqlite3_close(db);
}

// The run's work as set-based SQL of its own, in one transaction: the month's due assignments
// (every client's recurring assignments active on the month's first day) with their price (the
// override, or the price list's latest row on or before that day for the client's categoría, or
// any categoría's for a service priced alike), the accruals written in one statement (an
// existing one for the period kept), one result per due assignment from what was written, and
// the run's final status with its counts. Reads, rules and writes are timed together; the run
// row itself exists beforehand.
const char* const kDueSql =
    "WITH price AS ("
    " SELECT service_id, cat, amount_cents FROM ("
    "  SELECT f.service_id, CASE WHEN s.depende_de_categoria = 0 THEN NULL ELSE f.categoria_id END AS cat, "
    "  f.amount_cents, ROW_NUMBER() OVER (PARTITION BY f.service_id, "
    "  CASE WHEN s.depende_de_categoria = 0 THEN NULL ELSE f.categoria_id END "
    "  ORDER BY f.effective_from DESC, f.categoria_id, f.id) AS place "
    "  FROM master_fee f JOIN services s ON s.id = f.service_id WHERE f.effective_from <= ?2) WHERE place = 1), "
    "due AS ("
    " SELECT c.id AS client_id, c.categoria_id, c.subcategoria_id, a.id AS assignment_id, a.service_id, s.name, "
    " IFNULL(a.override_amount_cents, p.amount_cents) AS cents "
    " FROM clients c JOIN service_assignment a ON a.client_id = c.id JOIN services s ON s.id = a.service_id "
    " LEFT JOIN price p ON p.service_id = a.service_id "
    " AND p.cat IS (CASE WHEN s.depende_de_categoria = 0 THEN NULL ELSE c.categoria_id END) "
    " WHERE a.mode = 'recurring' AND substr(a.start_date, 1, 10) <= ?2 "
    " AND (a.end_date IS NULL OR substr(a.end_date, 1, 10) > ?2)) ";

double runBare(const QString& path, qint64* accrued, double* cpuMs)
{
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    db::registerSpanishCollation(db);
    // The commit as durable as the program's: the folder synced once the journal is gone.
    sqlite3_exec(db, "PRAGMA synchronous = EXTRA", nullptr, nullptr, nullptr);
    createBareRun(db);
    const qint64 runId = sqlite3_last_insert_rowid(db);
    const QByteArray period = "2025-01";
    const QByteArray monthStart = "2025-01-01";
    // The result text of a fee without a price, as the run's detail shows it.
    const QByteArray missingBefore = "No hay arancel configurado para ";
    const QByteArray missingAfter = " en enero de 2025. Cargá el valor en el catálogo de servicios y volvé a correr.";
    const auto bindCommon = [&](sqlite3_stmt* statement) {
        sqlite3_bind_int64(statement, 1, runId);
        sqlite3_bind_text(statement, 2, monthStart.constData(), int(monthStart.size()), SQLITE_STATIC);
        sqlite3_bind_text(statement, 3, period.constData(), int(period.size()), SQLITE_STATIC);
    };

    QElapsedTimer timer;
    timer.start();
    const double cpuBefore = processCpuMs();
    sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    sqlite3_stmt* running =
        prepared(db, "UPDATE flow_run SET status = 'running', started_at = '2025-01-06T12:00:00.000Z' WHERE id = ?");
    sqlite3_bind_int64(running, 1, runId);
    ok(db, sqlite3_step(running), "mark running");
    sqlite3_finalize(running);

    sqlite3_stmt* accruals = prepared(
        db, QByteArray(QByteArray(kDueSql)
             + "INSERT INTO ledger_entry (client_id, entry_type, amount_cents, description, occurred_at, period, "
               "service_id, source_job_run_id, categoria_id_at_time, subcategoria_id_at_time) "
               "SELECT client_id, 'fee_accrual', cents, name || ' - período ' || ?3, ?3 || '-01T00:00:00.000Z', ?3, "
               "service_id, ?1, categoria_id, subcategoria_id FROM due WHERE cents IS NOT NULL "
               "ON CONFLICT (client_id, service_id, period) WHERE entry_type = 'fee_accrual' AND reverts_entry_id IS NULL "
               "DO NOTHING")
                .constData());
    bindCommon(accruals);
    ok(db, sqlite3_step(accruals), "insert accruals");
    sqlite3_finalize(accruals);

    sqlite3_stmt* results = prepared(
        db, QByteArray(QByteArray(kDueSql)
             + "INSERT INTO flow_run_action_result (run_id, action_id, entity_scope, status, error_message, reason) "
               "SELECT ?1, 1, 'client:' || d.client_id || ':assignment:' || d.assignment_id, "
               "CASE WHEN d.cents IS NULL THEN 'failed' WHEN w.id IS NOT NULL THEN 'succeeded' ELSE 'skipped' END, "
               "CASE WHEN d.cents IS NULL THEN ?4 || d.name || ?5 END, "
               "CASE WHEN d.cents IS NOT NULL AND w.id IS NULL THEN 'already_accrued' END "
               "FROM due d LEFT JOIN ledger_entry w ON w.client_id = d.client_id AND w.service_id = d.service_id "
               "AND w.period = ?3 AND w.entry_type = 'fee_accrual' AND w.reverts_entry_id IS NULL "
               "AND w.source_job_run_id = ?1")
                .constData());
    bindCommon(results);
    sqlite3_bind_text(results, 4, missingBefore.constData(), int(missingBefore.size()), SQLITE_STATIC);
    sqlite3_bind_text(results, 5, missingAfter.constData(), int(missingAfter.size()), SQLITE_STATIC);
    ok(db, sqlite3_step(results), "insert results");
    sqlite3_finalize(results);

    FlowRunSummary counts;
    sqlite3_stmt* count =
        prepared(db, "SELECT status, COUNT(*) FROM flow_run_action_result WHERE run_id = ? GROUP BY status");
    sqlite3_bind_int64(count, 1, runId);
    while (sqlite3_step(count) == SQLITE_ROW) {
        const QByteArray status = textOf(count, 0);
        (status == "succeeded" ? counts.succeeded : status == "failed" ? counts.failed : counts.skipped) =
            sqlite3_column_int64(count, 1);
    }
    sqlite3_finalize(count);
    const QByteArray summary = counts.toJsonString().toUtf8();
    sqlite3_stmt* done = prepared(db, "UPDATE flow_run SET status = 'succeeded', finished_at = "
                                      "'2025-01-06T12:00:00.000Z', summary_json = ? WHERE id = ?");
    sqlite3_bind_text(done, 1, summary.constData(), int(summary.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int64(done, 2, runId);
    ok(db, sqlite3_step(done), "mark done");
    sqlite3_finalize(done);
    ok(db, sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), "commit");
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    *cpuMs = processCpuMs() - cpuBefore;
    sqlite3_close(db);
    *accrued = counts.succeeded;
    return ms;
}

// A digest of what a run leaves: the ledger's rows, the run's results and the run's status and
// summary, ids and instants left out, in a fixed order.
QByteArray leftRows(const QString& path)
{
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
    QCryptographicHash digest(QCryptographicHash::Sha256);
    const char* queries[] = {
        "SELECT client_id, entry_type, amount_cents, description, occurred_at, period, service_id, reverts_entry_id, "
        "source_job_run_id, metadata, categoria_id_at_time, subcategoria_id_at_time, receipt_number, deleted_at "
        "FROM ledger_entry ORDER BY 1, 2, 5, 7, 3, 4, 6, 8, 9, 10, 11, 12, 13, 14",
        "SELECT run_id, action_id, entity_scope, status, error_message, reason FROM flow_run_action_result "
        "ORDER BY 1, 2, 3",
        "SELECT id, flow_id, scheduled_for, status, error, summary_json FROM flow_run ORDER BY id",
    };
    for (const char* sql : queries) {
        sqlite3_stmt* read = prepared(db, sql);
        const int columns = sqlite3_column_count(read);
        while (sqlite3_step(read) == SQLITE_ROW) {
            for (int column = 0; column < columns; ++column) {
                digest.addData(sqlite3_column_type(read, column) == SQLITE_NULL ? QByteArray("\x01")
                                                                                 : textOf(read, column));
                digest.addData(QByteArrayView("\x1f"));
            }
            digest.addData(QByteArrayView("\x1e"));
        }
        sqlite3_finalize(read);
    }
    sqlite3_close(db);
    return digest.result().toHex();
}

// --- a payment typed while a monthly run prepares ---------------------------------------------------

std::size_t over100(const std::vector<double>& waits)
{
    return std::size_t(std::count_if(waits.begin(), waits.end(), [](double ms) { return ms > 100; }));
}

struct WaitFigures {
    double prepareMs = 0; // from the run's start to its commit
    double bareWriteMs = 0; // the run's rows written again by bare SQL in one transaction
    std::vector<double> waits;
    FlowRunSummary summary;
    qint64 queued = 0;
    bool failed = false;
};

// Every client reachable and consented, a verified link, an approved template synced a moment ago
// (the run asks the provider nothing), and the monthly flow: the month's fee, then the message.
QCoro::Task<void> prepareMonthlyFlow(Providers* providers, qint64* flowId)
{
    TallyraDatabase& database = providers->database();
    auto phones = database.execute(
        QStringLiteral("UPDATE clients SET phone = '5411' || printf('%08d', id), whatsapp_consent_state = 'opted_in'"));
    co_await std::move(phones);
    auto link = database.execute(
        QStringLiteral("INSERT OR REPLACE INTO whatsapp_settings (id, enabled, phone_number_id, waba_id, "
                       "display_phone, connection_verified) VALUES (1, 1, '1098765', 'WABA-77', 'Estudio', 1)"));
    co_await std::move(link);
    auto token = providers->secureStore()->write(QStringLiteral("whatsapp.access_token"), QStringLiteral("bench"));
    co_await std::move(token);
    providers->whatsApp().credentials().invalidate();
    MessageTemplate::Fields fields;
    fields.id = QStringLiteral("t-aviso");
    fields.name = QStringLiteral("aviso");
    fields.language = QStringLiteral("es_AR");
    fields.bodyText = QStringLiteral("Hola {{1}}, te enviamos los honorarios de {{2}}.");
    fields.status = TemplateStatus::approved();
    fields.createdAt = kRunDay;
    fields.updatedAt = kRunDay;
    fields.lastSyncedAt = kRunDay;
    auto create =
        internals(providers->whatsApp()).templateRepository()->createTemplate(database, MessageTemplate(fields));
    co_await std::move(create);
    SendWhatsAppMessageParams params;
    params.templateId = fields.id;
    params.variableMappings = VariableMappings{{1, VariableSource::clientField(QStringLiteral("businessName"))},
                                               {2, VariableSource::period(QStringLiteral("currentMonth"))}};
    FlowFields flow;
    flow.nombre = QStringLiteral("Honorarios y aviso mensual");
    flow.trigger = TriggerSchedule::monthlyOnDay(5);
    flow.audience = Audience(ClientsListFilter(), BalanceCondition::todos);
    flow.createdAt = kRunDay;
    flow.updatedAt = kRunDay;
    const QList<FlowAction> actions{FlowAction(0, 1, FlowActionKind::accrueRecurringFees, AccrueRecurringFeesParams{}),
                                    FlowAction(0, 2, FlowActionKind::sendWhatsAppMessage, params)};
    auto store = internals(providers->flows()).repository()->create(database, Flow(flow), actions);
    *flowId = co_await std::move(store);
}

QCoro::Task<void> prepareRun(FlowEngine* engine, qint64 runId, WaitFigures* figures, bool* ended)
{
    QElapsedTimer clock;
    clock.start();
    try {
        auto run = engine->runOne(runId);
        figures->summary = co_await std::move(run);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "the run failed: %s\n", error.what());
        figures->failed = true;
    }
    figures->prepareMs = double(clock.nsecsElapsed()) / 1e6;
    *ended = true;
}

// The rows the run wrote (its accruals, results and queued messages, and its status), written
// again by bare SQL of this benchmark's own in one transaction of the program's durability, on the
// file as it was just before the run: what the run's write transaction cannot go below on this
// machine, and so what a payment issued as it opens waits for at least.
double bareWriteMs(const QString& before, const QString& after, qint64 runId)
{
    sqlite3* db = nullptr;
    sqlite3_open_v2(before.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    sqlite3_exec(db, "PRAGMA synchronous = EXTRA", nullptr, nullptr, nullptr);
    const QByteArray run = QByteArray::number(runId);
    const QByteArray copies = "CREATE TEMP TABLE run_entries AS SELECT * FROM ran.ledger_entry WHERE "
                              "source_job_run_id = " + run + " ORDER BY id;"
                              "CREATE TEMP TABLE run_results AS SELECT * FROM ran.flow_run_action_result WHERE "
                              "run_id = " + run + " ORDER BY id;"
                              "CREATE TEMP TABLE run_messages AS SELECT * FROM ran.flow_outgoing_message WHERE "
                              "run_id = " + run + " ORDER BY id;";
    // As a run's preparation leaves them: the accounts' index and the ledger read just before.
    const char* warm = "SELECT COUNT(*) FROM ledger_entry INDEXED BY idx_fee_accrual_unique WHERE client_id > 0 "
                       "AND entry_type = 'fee_accrual' AND reverts_entry_id IS NULL;"
                       "SELECT COUNT(*) FROM ledger_entry INDEXED BY idx_ledger_entry_client_occurred "
                       "WHERE client_id > 0";
    const QByteArray write =
        "BEGIN IMMEDIATE;"
        "UPDATE flow_run SET status = 'running' WHERE id = " + run + ";"
        "INSERT INTO ledger_entry (client_id, entry_type, amount_cents, description, occurred_at, period, "
        "service_id, source_job_run_id, categoria_id_at_time, subcategoria_id_at_time) SELECT client_id, "
        "entry_type, amount_cents, description, occurred_at, period, service_id, source_job_run_id, "
        "categoria_id_at_time, subcategoria_id_at_time FROM run_entries ORDER BY client_id, id "
        "ON CONFLICT (client_id, service_id, period) WHERE entry_type = 'fee_accrual' AND reverts_entry_id IS NULL "
        "DO NOTHING;"
        "INSERT INTO flow_run_action_result (run_id, action_id, entity_scope, status, error_message, reason) "
        "SELECT run_id, action_id, entity_scope, status, error_message, reason FROM run_results ORDER BY id;"
        "INSERT INTO flow_outgoing_message (run_id, action_id, client_id, recipient, template_id, template_name, "
        "language, components_json, variables_json, state, created_at, updated_at, session) SELECT run_id, "
        "action_id, client_id, recipient, template_id, template_name, language, components_json, variables_json, "
        "'to_send', created_at, updated_at, session FROM run_messages ORDER BY id;"
        "UPDATE flow_run SET status = 'succeeded' WHERE id = " + run + ";"
        "COMMIT;";
    double ms = 0;
    sqlite3_stmt* attach = prepared(db, "ATTACH ?1 AS ran");
    const QByteArray afterPath = after.toUtf8();
    sqlite3_bind_text(attach, 1, afterPath.constData(), int(afterPath.size()), SQLITE_STATIC);
    const bool attached = ok(db, sqlite3_step(attach), "attach");
    sqlite3_finalize(attach);
    if (attached
        && ok(db, sqlite3_exec(db, copies.constData(), nullptr, nullptr, nullptr), "copy the run's rows")
        && ok(db, sqlite3_exec(db, "DETACH ran", nullptr, nullptr, nullptr), "detach")
        && ok(db, sqlite3_exec(db, warm, nullptr, nullptr, nullptr), "warm")) {
        QElapsedTimer clock;
        clock.start();
        if (ok(db, sqlite3_exec(db, write.constData(), nullptr, nullptr, nullptr), "bare write"))
            ms = double(clock.nsecsElapsed()) / 1e6;
    }
    sqlite3_close(db);
    return ms;
}

QCoro::Task<void> typePayment(std::shared_ptr<LedgerService> ledger, qint64 clientId, std::vector<double>* waits,
                              int* written)
{
    QElapsedTimer clock;
    clock.start();
    try {
        auto pay =
            ledger->registerPayment(150000, clientId, QStringLiteral("Pago en efectivo"), QStringLiteral("2025-01-06"));
        co_await std::move(pay);
        waits->push_back(double(clock.nsecsElapsed()) / 1e6);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "a payment failed: %s\n", error.what());
        waits->push_back(1e9);
    }
    ++*written;
}

// The run on a copy of the file in `home`, the application's wiring without the sends (what is
// measured ends with the run's commit), and the payments meanwhile.
WaitFigures paymentWaits(const QString& home, const QString& shaped)
{
    const QString data = home + QStringLiteral("/data");
    auto paths =
        std::make_shared<FixedProductPaths>(data, home + QStringLiteral("/Documents"), home + QStringLiteral("/tmp"));
    QDir().mkpath(paths->productDir());
    QFile::copy(shaped, QDir(paths->productDir()).filePath(QStringLiteral("tallyra.db")));
    auto clock = std::make_shared<ManualClock>(kRunDay);
    Providers::Overrides overrides;
    overrides.paths = paths;
    overrides.secureStore = std::make_shared<InMemorySecureStore>();
    overrides.clock = clock;
    Providers providers(std::move(overrides));
    qint64 flowId = 0;
    await(prepareMonthlyFlow(&providers, &flowId));
    FlowsModuleInternals parts = internals(providers.flows());
    FlowEngine engine(providers.database(), parts.repository(), parts.runRepository(), parts.dispatcher(),
                      parts.audienceResolver(), clock, parts.memberProgress(), nullptr, parts.outgoingMessages(),
                      parts.memberChanges());
    const qint64 runId = await(engine.queueManualRun(flowId));
    const std::shared_ptr<LedgerService> ledger = providers.ledger().service();
    const QString live = QDir(paths->productDir()).filePath(QStringLiteral("tallyra.db"));
    const QString before = home + QStringLiteral("/before-run.db");
    QFile::copy(live, before);
    {
        // On disk before the run starts: its writing back would otherwise slow the run's commits.
        QFile copied(before);
        if (copied.open(QIODevice::ReadOnly))
            ::fsync(copied.handle());
    }

    WaitFigures figures;
    bool ended = false;
    int issued = 0;
    int written = 0;
    const auto pay = [&] { fireAndForget(typePayment(ledger, 1 + (issued++ % kClients), &figures.waits, &written)); };
    fireAndForget(prepareRun(&engine, runId, &figures, &ended));
    // The first comes as the run starts preparing; the later ones meet its preparation and its
    // write transaction alike.
    pay();
    QTimer paying;
    paying.setInterval(20);
    QObject::connect(&paying, &QTimer::timeout, [&] {
        if (!ended)
            pay();
    });
    paying.start();
    QEventLoop loop;
    QTimer watching;
    watching.setInterval(5);
    QObject::connect(&watching, &QTimer::timeout, [&] {
        if (ended && written == issued)
            loop.quit();
    });
    watching.start();
    loop.exec();
    const db::QueryResult queued = await(providers.database().select(
        QStringLiteral("SELECT COUNT(*) FROM flow_outgoing_message WHERE run_id = ?"), {runId}));
    figures.queued = std::get<qint64>(queued.scalar());
    figures.bareWriteMs = bareWriteMs(before, live, runId);
    return figures;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const int paymentRuns = argc > 2 ? std::max(0, std::atoi(argv[2])) : 3;

    QTemporaryDir dir;
    const QString populated = dir.filePath(QStringLiteral("populated.db"));
    {
        TallyraDatabase database(openDatabaseFile(populated));
        SqliteServiceCatalogRepository catalogue;
        populateNoted(database, catalogue);
        await(addClients(database, kClients + 1, kExtraClients));
        database.close();
    }
    shapeStudio(populated);
    // BENCH_KEEP=<path> keeps a copy of the shaped file, for looking at query plans.
    if (qEnvironmentVariableIsSet("BENCH_KEEP"))
        QFile::copy(populated, qEnvironmentVariable("BENCH_KEEP"));

    std::vector<double> runs, bares, ratios, stalls, loads, runCpus, bareCpus;
    bool failed = false;
    qint64 accrued = 0;
    // One untimed pair first: both sides' code, the file's pages and the allocator warm, as on a
    // machine that has run both before.
    {
        const QString engineCopy = dir.filePath(QStringLiteral("engine_warm.db"));
        const QString bareCopy = dir.filePath(QStringLiteral("bare_warm.db"));
        QFile::copy(populated, engineCopy);
        QFile::copy(populated, bareCopy);
        double cpu = 0;
        runEngine(engineCopy);
        runBare(bareCopy, &accrued, &cpu);
        QFile::remove(engineCopy);
        QFile::remove(bareCopy);
    }
    for (int i = 0; i < repetitions; ++i) {
        const QString engineCopy = dir.filePath(QStringLiteral("engine_%1.db").arg(i));
        const QString bareCopy = dir.filePath(QStringLiteral("bare_%1.db").arg(i));
        QFile::copy(populated, engineCopy);
        QFile::copy(populated, bareCopy);
        // Pairs alternate which side runs first; with BENCH_SAME_CPU=1 both run on one processor.
        const SameProcessor processor(i);
        Figures figures;
        if (i % 2 == 0) {
            figures = runEngine(engineCopy);
            figures.bareMs = runBare(bareCopy, &accrued, &figures.bareCpuMs);
        } else {
            double bareCpuMs = 0;
            const double bareMs = runBare(bareCopy, &accrued, &bareCpuMs);
            figures = runEngine(engineCopy);
            figures.bareMs = bareMs;
            figures.bareCpuMs = bareCpuMs;
        }
        loads.push_back(loadAverage());
        const bool same = leftRows(engineCopy) == leftRows(bareCopy);
        if (!same)
            std::fprintf(stderr, "the run and the set-based SQL left different rows\n");
        const bool accruedAll = figures.summary.succeeded == accrued && accrued > 0;
        if (!accruedAll)
            std::fprintf(stderr, "the run accrued %lld, the set-based SQL %lld (failed %lld, skipped %lld)\n",
                         qlonglong(figures.summary.succeeded), qlonglong(accrued), qlonglong(figures.summary.failed),
                         qlonglong(figures.summary.skipped));
        // Held to one processor the run's worker takes turns with the window's thread: its stalls
        // are not the program's, and are printed only.
        failed = failed || !same || !accruedAll || (!SameProcessor::on() && figures.stallMs > kStallGoalMs);
        std::printf("pair %d: run %.0f ms (%lld accrued, %lld skipped, %lld failed), set-based SQL %.1f ms (x%.2f); "
                    "processor time %.0f ms against %.0f ms (x%.2f); same rows: %s, longest stall %.1f ms, load %.2f\n",
                    i + 1, figures.runMs, qlonglong(figures.summary.succeeded), qlonglong(figures.summary.skipped),
                    qlonglong(figures.summary.failed), figures.bareMs, figures.runMs / figures.bareMs, figures.runCpuMs,
                    figures.bareCpuMs, figures.runCpuMs / figures.bareCpuMs, same ? "yes" : "NO", figures.stallMs,
                    loads.back());
        runs.push_back(figures.runMs);
        bares.push_back(figures.bareMs);
        runCpus.push_back(figures.runCpuMs);
        bareCpus.push_back(figures.bareCpuMs);
        ratios.push_back(figures.runMs / figures.bareMs);
        stalls.push_back(figures.stallMs);
        QFile::remove(engineCopy);
        QFile::remove(bareCopy);
    }
    const double idle = idleStallMs(5000);
    const double ratio = median(runs) / median(bares);
    const bool met = ratio <= kRatioGoal;
    failed = failed || !met;

    // The payments typed while the monthly run prepares, each run on its own copy.
    std::vector<double> waits;
    std::vector<double> prepares;
    std::vector<double> waitLoads;
    std::vector<double> longest;
    std::vector<double> bareWrites;
    for (int i = 0; i < paymentRuns; ++i) {
        QTemporaryDir home;
        const WaitFigures figures = paymentWaits(home.path(), populated);
        waitLoads.push_back(loadAverage());
        const bool whole = !figures.failed && figures.queued == kClients + kExtraClients;
        failed = failed || !whole || maximum(figures.waits) > kPaymentGoalMs;
        std::printf("payment run %d: %lld members' fees and messages prepared in %.0f ms (%lld results ok, %lld "
                    "skipped, %lld failed; %lld messages queued); %zu payments meanwhile, waits median %.1f ms, "
                    "longest %.1f ms, %zu over 100 ms (the first, issued as the run began, %.1f ms); its rows by bare "
                    "SQL in one transaction %.1f ms; load %.2f\n",
                    i + 1, qlonglong(kClients + kExtraClients), figures.prepareMs, qlonglong(figures.summary.succeeded),
                    qlonglong(figures.summary.skipped), qlonglong(figures.summary.failed), qlonglong(figures.queued),
                    figures.waits.size(), median(figures.waits), maximum(figures.waits), over100(figures.waits),
                    figures.waits.empty() ? 0.0 : figures.waits.front(), figures.bareWriteMs, waitLoads.back());
        std::fflush(stdout);
        longest.push_back(maximum(figures.waits));
        bareWrites.push_back(figures.bareWriteMs);
        waits.insert(waits.end(), figures.waits.begin(), figures.waits.end());
        prepares.push_back(figures.prepareMs);
    }
    std::printf("flow run (preparation, then one transaction), %d interleaved pairs%s: run median %.0f ms; set-based "
                "SQL median %.1f "
                "ms; ratio of medians x%.2f (goal <= %.2f) %s; processor time x%.2f (%.0f against %.0f ms); load "
                "%.2f-%.2f; longest stall median %.1f ms, max %.1f ms (goal: under %.0f ms%s; an idle event loop on "
                "this machine: max %.1f ms over 5 s)\n",
                repetitions, SameProcessor::on() ? ", each on one processor" : "", median(runs), median(bares), ratio,
                kRatioGoal, met ? "OK" : "MISSED", median(runCpus) / median(bareCpus), median(runCpus),
                median(bareCpus), *std::min_element(loads.begin(), loads.end()),
                *std::max_element(loads.begin(), loads.end()), median(stalls), maximum(stalls), kStallGoalMs,
                SameProcessor::on() ? ", not held: the run's worker shares the window's processor here" : "", idle);
    if (paymentRuns > 0)
        std::printf("payments typed while a %d-member monthly run prepares: %zu over %d runs, wait median %.1f ms, "
                    "longest %.1f ms, %zu over 100 ms (goal: none over %.0f ms) %s; preparation median %.0f ms; each "
                    "run's longest wait against its rows written by bare SQL in one transaction: median %.0f against "
                    "%.0f ms (x%.2f); load %.2f-%.2f\n",
                    kClients + kExtraClients, waits.size(), paymentRuns, median(waits), maximum(waits), over100(waits),
                    kPaymentGoalMs, maximum(waits) <= kPaymentGoalMs ? "OK" : "MISSED", median(prepares),
                    median(longest), median(bareWrites), median(longest) / median(bareWrites),
                    *std::min_element(waitLoads.begin(), waitLoads.end()),
                    *std::max_element(waitLoads.begin(), waitLoads.end()));
    return failed ? 1 : 0;
}
