// A monthly automation run over the whole studio: a flow accruing the month's fees for all 5,000
// clients of the benchmark data set (10,000 recurring assignments) as one run, that is one
// transaction held on the database worker while the UI event loop keeps turning. Prints, over the
// repetitions, the run's time, the same run's work through the bare SQLite C API in one
// transaction (the same audience and balances, prices read from the price list by categoría and
// date, the same accruals, results and run status), whether both left the same rows, the ratio of
// the two times, and the event loop's longest stall during the run (a 5-ms timer). Each repetition
// starts from a fresh copy of the populated file. Exits 1 when a run does not accrue every
// assignment, the two sides leave different rows, or a stall exceeds 50 ms.
//   QT_QPA_PLATFORM=offscreen build/bench/flow_run_bench [repetitions]

#include "bench_data.h"
#include "event_loop_probe.h"

#include "client/infrastructure/sqlite_client_repository.h"
#include "db/disk_open.h"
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

#include <QApplication>
#include <QCryptographicHash>
#include <QHash>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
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
        engine =
            std::make_unique<FlowEngine>(*database, flows, runs, dispatcher,
                                         std::make_shared<ClientAudienceResolver>(clients, balances), clock);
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

// The run's work written bare through the SQLite C API, each statement prepared once, in one
// transaction: the audience (every client in name order, its live balance summed in SQL, its
// recurring assignments active on the month's first day), each assignment's price from the price
// list by the client's categoría and the date (or the assignment's own amount), one accrual per
// assignment with the period's existing ones kept, one result each, and the run's final status.
// Reads, rules and writes are timed together; the run row itself exists beforehand.
double runBare(const QString& path)
{
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    db::registerSpanishCollation(db);
    createBareRun(db);
    const qint64 runId = sqlite3_last_insert_rowid(db);
    const QByteArray period = "2025-01";
    const QByteArray monthStart = "2025-01-01";

    QElapsedTimer timer;
    timer.start();
    sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    sqlite3_stmt* running =
        prepared(db, "UPDATE flow_run SET status = 'running', started_at = '2025-01-06T12:00:00.000Z' WHERE id = ?");
    sqlite3_bind_int64(running, 1, runId);
    ok(db, sqlite3_step(running), "mark running");
    sqlite3_finalize(running);

    struct Client {
        qint64 id, categoria;
        std::optional<qint64> subcategoria;
    };
    std::vector<Client> clients;
    sqlite3_stmt* read =
        prepared(db, "SELECT id, categoria_id, subcategoria_id FROM clients ORDER BY business_name COLLATE ES ASC");
    while (sqlite3_step(read) == SQLITE_ROW)
        clients.push_back({sqlite3_column_int64(read, 0), sqlite3_column_int64(read, 1),
                           sqlite3_column_type(read, 2) == SQLITE_NULL ? std::nullopt
                                                                       : std::optional(sqlite3_column_int64(read, 2))});
    sqlite3_finalize(read);

    // Every balance, though the audience keeps every client whatever it owes: the same reading.
    QHash<qint64, qint64> balances;
    read = prepared(db, "SELECT client_id, SUM(amount_cents) FROM ledger_entry WHERE deleted_at IS NULL "
                        "GROUP BY client_id");
    while (sqlite3_step(read) == SQLITE_ROW)
        balances.insert(sqlite3_column_int64(read, 0), sqlite3_column_int64(read, 1));
    sqlite3_finalize(read);

    struct Assignment {
        qint64 id, service;
        std::optional<qint64> override;
    };
    QHash<qint64, std::vector<Assignment>> assignments;
    read = prepared(db, "SELECT id, client_id, service_id, start_date, end_date, override_amount_cents, mode "
                        "FROM service_assignment ORDER BY client_id, service_id");
    while (sqlite3_step(read) == SQLITE_ROW) {
        const bool started = textOf(read, 3).left(10) <= monthStart;
        const bool ended = sqlite3_column_type(read, 4) != SQLITE_NULL && textOf(read, 4).left(10) <= monthStart;
        if (textOf(read, 6) != "recurring" || !started || ended)
            continue;
        assignments[sqlite3_column_int64(read, 1)].push_back(
            {sqlite3_column_int64(read, 0), sqlite3_column_int64(read, 2),
             sqlite3_column_type(read, 5) == SQLITE_NULL ? std::nullopt
                                                         : std::optional(sqlite3_column_int64(read, 5))});
    }
    sqlite3_finalize(read);

    struct Service {
        QByteArray name;
        bool byCategoria = true;
    };
    QHash<qint64, Service> services;
    read = prepared(db, "SELECT id, name, depende_de_categoria FROM services");
    while (sqlite3_step(read) == SQLITE_ROW)
        services.insert(sqlite3_column_int64(read, 0), {textOf(read, 1), sqlite3_column_int64(read, 2) != 0});
    sqlite3_finalize(read);
    struct Price {
        std::optional<qint64> categoria;
        qint64 cents;
        QByteArray from;
    };
    QHash<qint64, std::vector<Price>> prices;
    read = prepared(db, "SELECT service_id, categoria_id, amount_cents, effective_from FROM master_fee "
                        "ORDER BY service_id, categoria_id, effective_from, id");
    while (sqlite3_step(read) == SQLITE_ROW)
        prices[sqlite3_column_int64(read, 0)].push_back(
            {sqlite3_column_type(read, 1) == SQLITE_NULL ? std::nullopt : std::optional(sqlite3_column_int64(read, 1)),
             sqlite3_column_int64(read, 2), textOf(read, 3).left(10)});
    sqlite3_finalize(read);

    sqlite3_stmt* entry = prepared(
        db, "INSERT INTO ledger_entry (client_id, entry_type, amount_cents, description, occurred_at, period, "
            "service_id, reverts_entry_id, source_job_run_id, metadata, categoria_id_at_time, "
            "subcategoria_id_at_time, receipt_number) VALUES (?, 'fee_accrual', ?, ?, '2025-01-01T00:00:00.000Z', "
            "'2025-01', ?, NULL, ?, NULL, ?, ?, NULL) ON CONFLICT (client_id, service_id, period) WHERE entry_type = "
            "'fee_accrual' AND reverts_entry_id IS NULL DO NOTHING RETURNING id");
    sqlite3_stmt* result = prepared(db, "INSERT INTO flow_run_action_result (run_id, action_id, entity_scope, status, "
                                        "error_message, reason) VALUES (?, 1, ?, ?, ?, ?)");
    qint64 succeeded = 0;
    qint64 failed = 0;
    qint64 skipped = 0;
    for (const Client& client : clients) {
        const qint64 owes = balances.value(client.id);
        (void)owes; // every balance is kept ("todos")
        for (const Assignment& a : assignments.value(client.id)) {
            const Service service = services.value(a.service);
            std::optional<qint64> cents = a.override;
            if (!cents) {
                const Price* found = nullptr;
                for (const Price& price : prices.value(a.service)) {
                    if ((service.byCategoria && price.categoria != client.categoria) || price.from > monthStart)
                        continue;
                    if (!found || price.from > found->from)
                        found = &price;
                }
                if (found)
                    cents = found->cents;
            }
            const QByteArray scope =
                "client:" + QByteArray::number(client.id) + ":assignment:" + QByteArray::number(a.id);
            QByteArray status = "succeeded";
            QByteArray error;
            QByteArray reason;
            if (!cents) {
                status = "failed";
                error = missingFeeResultText(QString::fromUtf8(service.name), QString::fromUtf8(period)).toUtf8();
            } else {
                const QByteArray description = service.name + " - período " + period;
                sqlite3_bind_int64(entry, 1, client.id);
                sqlite3_bind_int64(entry, 2, *cents);
                sqlite3_bind_text(entry, 3, description.constData(), int(description.size()), SQLITE_TRANSIENT);
                sqlite3_bind_int64(entry, 4, a.service);
                sqlite3_bind_int64(entry, 5, runId);
                sqlite3_bind_int64(entry, 6, client.categoria);
                if (client.subcategoria)
                    sqlite3_bind_int64(entry, 7, *client.subcategoria);
                else
                    sqlite3_bind_null(entry, 7);
                bool created = false;
                int rc = 0;
                while ((rc = sqlite3_step(entry)) == SQLITE_ROW)
                    created = true;
                ok(db, rc, "insert accrual");
                sqlite3_reset(entry);
                if (!created) {
                    status = "skipped";
                    reason = "already_accrued";
                }
            }
            (status == "succeeded" ? succeeded : status == "failed" ? failed : skipped) += 1;
            sqlite3_bind_int64(result, 1, runId);
            sqlite3_bind_text(result, 2, scope.constData(), int(scope.size()), SQLITE_TRANSIENT);
            sqlite3_bind_text(result, 3, status.constData(), int(status.size()), SQLITE_TRANSIENT);
            if (error.isEmpty())
                sqlite3_bind_null(result, 4);
            else
                sqlite3_bind_text(result, 4, error.constData(), int(error.size()), SQLITE_TRANSIENT);
            if (reason.isEmpty())
                sqlite3_bind_null(result, 5);
            else
                sqlite3_bind_text(result, 5, reason.constData(), int(reason.size()), SQLITE_TRANSIENT);
            ok(db, sqlite3_step(result), "insert result");
            sqlite3_reset(result);
        }
    }
    sqlite3_finalize(entry);
    sqlite3_finalize(result);

    const QByteArray summary = FlowRunSummary{succeeded, failed, skipped}.toJsonString().toUtf8();
    sqlite3_stmt* done = prepared(db, "UPDATE flow_run SET status = 'succeeded', finished_at = "
                                      "'2025-01-06T12:00:00.000Z', summary_json = ? WHERE id = ?");
    sqlite3_bind_text(done, 1, summary.constData(), int(summary.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int64(done, 2, runId);
    ok(db, sqlite3_step(done), "mark done");
    sqlite3_finalize(done);
    ok(db, sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), "commit");
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    sqlite3_close(db);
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
        SqliteServiceCatalogRepository catalogue;
        const DataSet data = populateNoted(database, catalogue);
        expected = data.assignmentIds.size();
        database.close();
    }

    std::vector<double> runs, bares, ratios, stalls, idle;
    bool failed = false;
    for (int i = 0; i < repetitions; ++i) {
        const QString engineCopy = dir.filePath(QStringLiteral("engine_%1.db").arg(i));
        const QString bareCopy = dir.filePath(QStringLiteral("bare_%1.db").arg(i));
        QFile::copy(populated, engineCopy);
        QFile::copy(populated, bareCopy);
        Figures figures = runEngine(engineCopy, expected);
        figures.bareMs = runBare(bareCopy);
        const bool same = leftRows(engineCopy) == leftRows(bareCopy);
        if (!same)
            std::fprintf(stderr, "the run and the bare side left different rows\n");
        failed = failed || !same || figures.summary.succeeded != expected || figures.stallMs > kStallGoalMs;
        std::printf("run %d: %lld accruals in %.0f ms, bare %.1f ms (x%.2f), same rows: %s, longest stall %.1f ms\n",
                    i + 1, qlonglong(figures.summary.succeeded), figures.runMs, figures.bareMs,
                    figures.runMs / figures.bareMs, same ? "yes" : "NO", figures.stallMs);
        idle.push_back(idleStallMs(5000));
        runs.push_back(figures.runMs);
        bares.push_back(figures.bareMs);
        ratios.push_back(figures.runMs / figures.bareMs);
        stalls.push_back(figures.stallMs);
        QFile::remove(engineCopy);
        QFile::remove(bareCopy);
    }
    std::printf("flow run, %lld assignments as one transaction: median %.0f ms; bare C API median %.1f ms; "
                "ratio median x%.2f; longest stall median %.1f ms, max %.1f ms (goal: under %.0f ms; an idle event "
                "loop on this machine meanwhile: max %.1f ms over 5 s)\n",
                qlonglong(expected), median(runs), median(bares), median(ratios), median(stalls), maximum(stalls),
                kStallGoalMs, maximum(idle));
    return failed ? 1 : 0;
}
