// A monthly automation run over a studio of 10,000 clients: the benchmark data set (5,000
// clients with their ledger) and 5,000 more, each with two monthly services. The file first gets
// what a studio's holds by then: a price history, overrides, end dates, one-off and not-yet-started
// assignments, a service without a price for one categoría, and part of the month already
// accrued. Each pair runs a flow accruing the month's fees for every client as one run (one
// transaction, while the UI event loop keeps turning) on one fresh copy of that file, and
// independent set-based SQL doing the same work on another (alternating which goes first; with
// BENCH_SAME_CPU=1 both held to one processor), checks both left the same rows (ledger, results,
// run), and prints both times, the load and the event loop's longest stall during the run (a 5-ms
// timer); then the medians and their ratio (goal <= 1.5). One untimed pair warms both sides first.
// Exits 1 when the two sides leave different rows, the goal is missed or a stall exceeds 50 ms.
// With `message` the flow also queues a message to every client naming two values of its account
// (what it owes after the run's fee and its last payment), against set-based SQL that reads those
// values and writes the same messages; every client has a mobile number, consented and paid once.
// With `window` that flow (as the application wires it, its messages then sent in test mode) is
// started by "Ejecutar ahora" in the flows page of the window, through the router and the real
// composition root, against the same run started headless: the figure is how long each holds the
// run's transaction (BEGIN to the end of COMMIT, as SQLite runs them), goal <= 1.5.
//   QT_QPA_PLATFORM=offscreen build/bench/flow_run_bench [pairs, default 5] [fees|message|window]

#include "bench_data.h"
#include "event_loop_probe.h"
#include "interleaved.h"

#include "app/providers.h"
#include "app/router/route_pages.h"
#include "app/router/route_table.h"
#include "app/router/router.h"
#include "client/infrastructure/sqlite_client_repository.h"
#include "design_system/theme/theme.h"
#include "flows/flows_module.h"
#include "flows/flows_module_internals.h"
#include "flows/presentation/flows_list_page.h"
#include "platform/in_memory_secure_store.h"
#include "platform/product_paths.h"
#include "shared/domain/money.h"
#include "whatsapp/application/template_repository.h"
#include "whatsapp/domain/message_template.h"
#include "whatsapp/domain/variable_source.h"
#include "whatsapp/whatsapp_module.h"
#include "whatsapp/whatsapp_module_internals.h"
#include "db/disk_open.h"
#include "db/sqlite/executor.h"
#include "db/sqlite/sqlite_connection.h"
#include "flows/application/actions/accrue_recurring_fees_action.h"
#include "flows/application/audience_resolver.h"
#include "flows/application/flow_engine.h"
#include "flows/domain/flow_action_dispatcher.h"
#include "flows/infrastructure/sqlite_flow_repository.h"
#include "flows/infrastructure/sqlite_flow_run_repository.h"
#include "ledger/application/consolidated_balance_service.h"
#include "ledger/application/ledger_service.h"
#include "ledger/infrastructure/sqlite_ledger_repository.h"
#include "platform/clock.h"
#include "schema/tallyra_database.h"
#include "service_catalog/infrastructure/sqlite_service_catalog_repository.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QListView>
#include <QMenu>
#include <QCryptographicHash>
#include <QHash>
#include <QJsonArray>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <nlohmann/json.hpp>

#include <sqlite3.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>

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
                                              std::make_shared<ClientAudienceResolver>(clients, balances), clock);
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

// The message's values of every client who gets it (consented, with a phone) after the run's fees:
// what it owes (never below zero) and the day of its last payment that no live entry reverts.
const char* const kMessageValuesSql =
    "SELECT c.id, c.phone, IFNULL(b.balance, 0), p.day FROM clients c "
    "LEFT JOIN (SELECT client_id, SUM(amount_cents) AS balance FROM ledger_entry WHERE deleted_at IS NULL "
    "GROUP BY client_id) b ON b.client_id = c.id "
    "LEFT JOIN (SELECT client_id, MAX(substr(occurred_at, 1, 10)) AS day FROM ledger_entry "
    "WHERE entry_type = 'payment' AND deleted_at IS NULL AND id NOT IN (SELECT reverts_entry_id FROM ledger_entry "
    "WHERE reverts_entry_id IS NOT NULL AND deleted_at IS NULL) GROUP BY client_id) p ON p.client_id = c.id "
    "WHERE c.whatsapp_consent_state = 'opted_in' AND c.phone IS NOT NULL";
const char* const kInsertMessagesSql =
    "INSERT INTO flow_outgoing_message (run_id, action_id, client_id, recipient, template_id, template_name, "
    "language, components_json, variables_json, state, created_at, updated_at) "
    "SELECT ?1, 2, json_extract(value, '$[0]'), json_extract(value, '$[1]'), ?2, ?3, 'es_AR', "
    "json_extract(value, '$[2]'), json_extract(value, '$[3]'), 'to_send', ?4, ?4 FROM json_each(?5)";
const QString kTemplateId = QStringLiteral("t-saldo");
const QString kTemplateName = QStringLiteral("aviso_saldo");

// The messages' rows as the template's send needs them, laid out here from the values read.
void insertBareMessages(sqlite3* db, qint64 runId)
{
    sqlite3_stmt* values = prepared(db, kMessageValuesSql);
    QJsonArray rows;
    while (sqlite3_step(values) == SQLITE_ROW) {
        const std::string owed = formatPesos(Money(std::max<qint64>(sqlite3_column_int64(values, 2), 0))).toStdString();
        const std::string paid =
            sqlite3_column_type(values, 3) == SQLITE_NULL
                ? std::string()
                : QDate::fromString(QString::fromUtf8(textOf(values, 3)), Qt::ISODate)
                      .toString(QStringLiteral("dd/MM/yyyy"))
                      .toStdString();
        nlohmann::ordered_json parameters = nlohmann::ordered_json::array();
        for (const std::string& text : {owed, paid})
            parameters.push_back(nlohmann::ordered_json{{"type", "text"}, {"text", text}});
        nlohmann::ordered_json body;
        body["type"] = "body";
        body["parameters"] = std::move(parameters);
        nlohmann::ordered_json variables;
        variables["1"] = owed;
        variables["2"] = paid;
        rows.append(QJsonArray{sqlite3_column_int64(values, 0), QString::fromUtf8(textOf(values, 1)),
                               QString::fromStdString(nlohmann::ordered_json::array({body}).dump()),
                               QString::fromStdString(variables.dump())});
    }
    sqlite3_finalize(values);
    const QByteArray array = QJsonDocument(rows).toJson(QJsonDocument::Compact);
    const QByteArray templateId = kTemplateId.toUtf8();
    const QByteArray templateName = kTemplateName.toUtf8();
    const QByteArray now = "2025-01-06T12:00:00.000Z";
    sqlite3_stmt* insert = prepared(db, kInsertMessagesSql);
    sqlite3_bind_int64(insert, 1, runId);
    sqlite3_bind_text(insert, 2, templateId.constData(), int(templateId.size()), SQLITE_STATIC);
    sqlite3_bind_text(insert, 3, templateName.constData(), int(templateName.size()), SQLITE_STATIC);
    sqlite3_bind_text(insert, 4, now.constData(), int(now.size()), SQLITE_STATIC);
    sqlite3_bind_text(insert, 5, array.constData(), int(array.size()), SQLITE_STATIC);
    ok(db, sqlite3_step(insert), "insert messages");
    sqlite3_finalize(insert);
}

// With `message`, the flow (its accrual and its message) is the file's own and the messages go in
// after the fees and their results.
double runBare(const QString& path, qint64* accrued, double* cpuMs, bool message = false)
{
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    db::registerSpanishCollation(db);
    // The commit as durable as the program's: the folder synced once the journal is gone.
    sqlite3_exec(db, "PRAGMA synchronous = EXTRA", nullptr, nullptr, nullptr);
    if (message)
        sqlite3_exec(db, "INSERT INTO flow_run (flow_id, scheduled_for, status) VALUES (1, '2025-01-06', 'pending')",
                     nullptr, nullptr, nullptr);
    else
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
    if (message)
        insertBareMessages(db, runId);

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
        "SELECT run_id, action_id, client_id, recipient, template_id, template_name, language, components_json, "
        "variables_json, state FROM flow_outgoing_message ORDER BY 1, 2, 3",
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

// --- a run with a message, headless and from the window ------------------------------------------

// Every client with a mobile number and consent, and a payment before the run's month for each
// one that had none, so both values of the message exist for everyone.
void shapeForMessages(const QString& path)
{
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    const char* const statements[] = {
        "BEGIN",
        "UPDATE clients SET phone = '5411' || printf('%08d', id), whatsapp_consent_state = 'opted_in'",
        "INSERT INTO ledger_entry (client_id, entry_type, amount_cents, description, occurred_at) "
        "SELECT c.id, 'payment', -50000, 'Pago', '2024-12-10T00:00:00.000Z' FROM clients c WHERE NOT EXISTS "
        "(SELECT 1 FROM ledger_entry e WHERE e.client_id = c.id AND e.entry_type = 'payment')",
        "COMMIT",
        "ANALYZE",
    };
    for (const char* sql : statements)
        ok(db, sqlite3_exec(db, sql, nullptr, nullptr, nullptr), sql);
    sqlite3_close(db);
}

// The application over a copy of `file` in a home of its own, its clock on the run's day; the
// messaging provider's address leads nowhere (nothing is sent but in test mode, on this machine).
struct AppHome {
    QTemporaryDir dir;
    std::shared_ptr<FixedProductPaths> paths;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(kRunDay);
    std::unique_ptr<Providers> providers;

    explicit AppHome(const QString& file)
        : paths(std::make_shared<FixedProductPaths>(dir.filePath(QStringLiteral("data")),
                                                    dir.filePath(QStringLiteral("Documents")),
                                                    dir.filePath(QStringLiteral("tmp"))))
    {
        QDir().mkpath(paths->productDir());
        QFile settings(QDir(paths->productDir()).filePath(QStringLiteral("settings.json")));
        if (settings.open(QIODevice::WriteOnly))
            settings.write(QJsonDocument(QJsonObject{{QStringLiteral("messagingApiBaseUrl"), QStringLiteral("http://127.0.0.1:9")},
                                                     {QStringLiteral("makerApiBaseUrl"), QStringLiteral("http://127.0.0.1:9")},
                                                     {QStringLiteral("updatesBaseUrl"), QStringLiteral("http://127.0.0.1:9")}})
                               .toJson());
        settings.close();
        QFile::copy(file, databaseFilePath(*paths));
        Providers::Overrides overrides;
        overrides.paths = paths;
        overrides.secureStore = std::make_shared<InMemorySecureStore>();
        overrides.clock = clock;
        providers = std::make_unique<Providers>(std::move(overrides));
    }
    ~AppHome() { providers.reset(); }

    // Closes the application and puts its file where `path` says.
    void keepAt(const QString& path)
    {
        providers.reset();
        QFile::remove(path);
        QFile::copy(databaseFilePath(*paths), path);
    }
};

// The flow of the message runs: the month's fees, then a message naming what each client owes and
// its last payment.
QCoro::Task<void> addMessageFlow(Providers* providers)
{
    MessageTemplate::Fields fields;
    fields.id = kTemplateId;
    fields.name = QStringLiteral("aviso");
    fields.metaName = kTemplateName;
    fields.language = QStringLiteral("es_AR");
    fields.bodyText = QStringLiteral("Tu saldo es {{1}} y tu último pago fue el {{2}}.");
    fields.status = TemplateStatus::approved();
    fields.createdAt = kRunDay;
    fields.updatedAt = kRunDay;
    // Synced on the run's day: the run asks the provider nothing.
    fields.lastSyncedAt = kRunDay;
    auto create = internals(providers->whatsApp())
                      .templateRepository()
                      ->createTemplate(providers->database(), MessageTemplate(fields));
    co_await std::move(create);
    SendWhatsAppMessageParams params;
    params.templateId = kTemplateId;
    params.variableMappings = VariableMappings{{1, VariableSource::aggregated(QStringLiteral("sumPendingFees"))},
                                               {2, VariableSource::aggregated(QStringLiteral("lastPaymentDate"))}};
    FlowFields flow;
    flow.nombre = QStringLiteral("Cobranza mensual");
    flow.trigger = TriggerSchedule::monthlyOnDay(5);
    flow.audience = Audience(ClientsListFilter(), BalanceCondition::todos);
    flow.createdAt = kRunDay;
    flow.updatedAt = kRunDay;
    const QList<FlowAction> actions{FlowAction(0, 1, FlowActionKind::accrueRecurringFees, AccrueRecurringFeesParams{}),
                                    FlowAction(0, 2, FlowActionKind::sendWhatsAppMessage, params)};
    auto store = internals(providers->flows()).repository()->create(providers->database(), Flow(flow), actions);
    co_await std::move(store);
}

// The run of the message flow by the engine as the application wires its actions; its messages
// stay queued (this engine sends nothing), so the figure is the run's transaction.
Figures runEngineMessage(const QString& path)
{
    AppHome home(path);
    Figures figures;
    {
        FlowsModuleInternals flows = internals(home.providers->flows());
        FlowEngine engine(home.providers->database(), flows.repository(), flows.runRepository(), flows.dispatcher(),
                          flows.audienceResolver(), home.clock, flows.memberProgress());
        const qint64 run = await(engine.queueManualRun(1));
        StallMeter stalls;
        QElapsedTimer timer;
        stalls.start();
        timer.start();
        const double cpuBefore = processCpuMs();
        figures.summary = await(engine.runOne(run));
        figures.runMs = double(timer.nsecsElapsed()) / 1e6;
        figures.runCpuMs = processCpuMs() - cpuBefore;
        figures.stallMs = stalls.stopMs();
    }
    home.keepAt(path);
    return figures;
}

// The longest transaction the connection ran while this lives, from its BEGIN to the end of its
// COMMIT, as SQLite ran them on the database's worker.
class TransactionClock {
public:
    explicit TransactionClock(db::Executor& database) : m_database(database) { await(install(this)); }
    ~TransactionClock() { await(install(nullptr)); }
    TransactionClock(const TransactionClock&) = delete;
    TransactionClock& operator=(const TransactionClock&) = delete;

    double longestMs() const
    {
        std::lock_guard lock(m_mutex);
        return double(m_longestNs) / 1e6;
    }

private:
    static qint64 nowNs()
    {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    static int note(unsigned type, void* self, void* statement, void*)
    {
        auto* clock = static_cast<TransactionClock*>(self);
        const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(statement));
        if (!sql)
            return 0;
        std::lock_guard lock(clock->m_mutex);
        if (type == SQLITE_TRACE_STMT && std::strncmp(sql, "BEGIN", 5) == 0)
            clock->m_beganNs = nowNs();
        else if (type == SQLITE_TRACE_PROFILE && std::strncmp(sql, "COMMIT", 6) == 0 && clock->m_beganNs > 0) {
            clock->m_longestNs = std::max(clock->m_longestNs, nowNs() - clock->m_beganNs);
            clock->m_beganNs = 0;
        }
        return 0;
    }
    QCoro::Task<void> install(TransactionClock* clock)
    {
        auto call = m_database.run([clock](db::SqliteConnection& c) {
            if (clock)
                sqlite3_trace_v2(c.handle(), SQLITE_TRACE_STMT | SQLITE_TRACE_PROFILE, &TransactionClock::note, clock);
            else
                sqlite3_trace_v2(c.handle(), 0, nullptr, nullptr);
        });
        co_await std::move(call);
    }

    db::Executor& m_database;
    mutable std::mutex m_mutex;
    qint64 m_beganNs = 0;
    qint64 m_longestNs = 0;
};

// Turns the event loop until `done` holds or `ms` pass; whether it held.
bool turnUntil(const std::function<bool()>& done, int ms)
{
    QEventLoop loop;
    QTimer tick;
    tick.setInterval(10);
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    tick.start();
    if (!done())
        loop.exec();
    return done();
}

// The run of the message flow as the application does it, messages sent in test mode after its
// commit: started headless (the engine's run by hand) or by "Ejecutar ahora" in the flows page.
// Gives how long it held its transaction; negative when it did not end.
double heldTransactionMs(const QString& path, bool window)
{
    AppHome home(path);
    Providers& providers = *home.providers;
    const TransactionClock held(providers.database());
    if (!window) {
        const qint64 run = await(providers.flows().engine()->queueManualRun(1));
        await(providers.flows().engine()->runOne(run));
        return held.longestMs();
    }
    Theme::current();
    Router router;
    const QString location = QStringLiteral("/settings/flows");
    const std::optional<RouteMatch> match = matchRoute(location);
    router.go(location);
    std::unique_ptr<QWidget> page(buildRoutePage(*match, PageContext{&router, &providers}));
    page->resize(1200, 800);
    page->show();
    FlowsListPage* flows = nullptr;
    QListView* view = nullptr;
    const bool shown = turnUntil(
        [&] {
            flows = qobject_cast<FlowsListPage*>(page.get());
            if (!flows)
                flows = page->findChild<FlowsListPage*>();
            view = flows ? flows->findChild<QListView*>(QStringLiteral("flowsView")) : nullptr;
            return view && view->isVisible() && view->model()->rowCount() == 1;
        },
        kGiveUpMs);
    if (!shown)
        return -1;
    QMenu* menu = flows->buildRowMenu(0, flows);
    menu->findChild<QAction*>(QStringLiteral("runNowAction"))->trigger();
    // The run's detail opens once its messages went out.
    const bool ended = turnUntil([&] { return router.location().startsWith(QStringLiteral("/settings/flows/1/runs/")); },
                                 600000);
    return ended ? held.longestMs() : -1;
}

int runWindowPairs(const QString& populated, const QString& dir, int repetitions)
{
    std::vector<double> windows, headless, loads;
    bool failed = false;
    // Warm: one of each, untimed.
    heldTransactionMs(populated, false);
    heldTransactionMs(populated, true);
    for (int i = 0; i < repetitions; ++i) {
        const SameProcessor processor(i);
        double window = 0;
        double alone = 0;
        if (i % 2 == 0) {
            window = heldTransactionMs(populated, true);
            alone = heldTransactionMs(populated, false);
        } else {
            alone = heldTransactionMs(populated, false);
            window = heldTransactionMs(populated, true);
        }
        loads.push_back(loadAverage());
        failed = failed || window < 0 || alone < 0;
        std::printf("pair %d: transaction held %.0f ms from the window, %.0f ms headless (x%.2f), load %.2f\n", i + 1,
                    window, alone, window / alone, loads.back());
        std::fflush(stdout);
        windows.push_back(window);
        headless.push_back(alone);
    }
    Q_UNUSED(dir);
    const double ratio = median(windows) / median(headless);
    const bool met = ratio <= kRatioGoal;
    std::printf("run of fees and a message with two values of each account on 10,000 clients, %d interleaved pairs%s: "
                "transaction held from the window median %.0f ms, headless median %.0f ms; ratio x%.2f (goal <= %.2f) "
                "%s; load %.2f-%.2f\n",
                repetitions, SameProcessor::on() ? ", each on one processor" : "", median(windows), median(headless),
                ratio, kRatioGoal, met ? "OK" : "MISSED", *std::min_element(loads.begin(), loads.end()),
                *std::max_element(loads.begin(), loads.end()));
    return failed || !met ? 1 : 0;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const QString mode = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral("fees");
    if (mode != QLatin1String("fees") && mode != QLatin1String("message") && mode != QLatin1String("window")) {
        std::fprintf(stderr, "the second argument is fees, message or window\n");
        return 2;
    }
    const bool message = mode != QLatin1String("fees");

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
    if (message) {
        shapeForMessages(populated);
        AppHome home(populated);
        await(addMessageFlow(home.providers.get()));
        home.keepAt(populated);
    }
    if (mode == QLatin1String("window"))
        return runWindowPairs(populated, dir.path(), repetitions);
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
        if (message)
            runEngineMessage(engineCopy);
        else
            runEngine(engineCopy);
        runBare(bareCopy, &accrued, &cpu, message);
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
            figures = message ? runEngineMessage(engineCopy) : runEngine(engineCopy);
            figures.bareMs = runBare(bareCopy, &accrued, &figures.bareCpuMs, message);
        } else {
            double bareCpuMs = 0;
            const double bareMs = runBare(bareCopy, &accrued, &bareCpuMs, message);
            figures = message ? runEngineMessage(engineCopy) : runEngine(engineCopy);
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

    std::printf("flow run (one transaction%s), %d interleaved pairs%s: run median %.0f ms; set-based SQL median "
                "%.1f ms; ratio of medians x%.2f (goal <= %.2f) %s; processor time x%.2f (%.0f against %.0f ms); load "
                "%.2f-%.2f; longest stall median %.1f ms, max %.1f ms (goal: under %.0f ms%s; an idle event loop on "
                "this machine: max %.1f ms over 5 s)\n",
                message ? ": fees and a message with two values of each account" : ": fees",
                repetitions, SameProcessor::on() ? ", each on one processor" : "", median(runs), median(bares), ratio,
                kRatioGoal, met ? "OK" : "MISSED", median(runCpus) / median(bareCpus), median(runCpus),
                median(bareCpus), *std::min_element(loads.begin(), loads.end()),
                *std::max_element(loads.begin(), loads.end()), median(stalls), maximum(stalls), kStallGoalMs,
                SameProcessor::on() ? ", not held: the run's worker shares the window's processor here" : "", idle);
    return failed ? 1 : 0;
}
