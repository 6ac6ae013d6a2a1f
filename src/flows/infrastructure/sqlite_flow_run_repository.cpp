/*
 * Stores flow runs and the results of their actions, and keeps the summary of a succeeded run in
 * step with those results. Run lists share selectRuns, while a run's results are read in slices by
 * id. A batch of results goes in as one statement fed by a JSON array, with single inserts as the
 * way back when a row is refused. The summary is either counted afresh from the result rows
 * (refreshSummary) or moved by one result (appendCountedResult), and both follow the same rule on
 * which results count. No transaction is opened here.
 */
#include "flows/infrastructure/sqlite_flow_run_repository.h"

#include "db/sqlite/sqlite_connection.h"
#include "db/sqlite/constraint_violation.h"
#include "db/sqlite/storage_failure.h"
#include "db/table/json_rows.h"
#include "db/table/typed_ops.h"
#include "flows/domain/errors.h"
#include "flows/infrastructure/mappers.h"
#include "flows/infrastructure/read_by_id_slices.h"
#include "shared/domain/iso_time.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <optional>
#include <vector>

namespace tallyra {

namespace {

db::SqlParams params(std::initializer_list<db::SqlValue> values)
{
    return db::SqlParams(values);
}

// `tail` is what follows the table in the select, and `values` fills its `?` in order. Both are
// taken by value and moved on, so callers may pass temporaries. One row that cannot be mapped
// fails the whole list.
QCoro::Task<QList<FlowRun>> selectRuns(db::Executor& executor, QString tail, db::SqlParams values)
{
    auto select = db::selectAll(executor, flowRunsTable(), std::move(tail), std::move(values));
    const std::vector<FlowRunRow> rows = co_await std::move(select);
    co_return recordsFrom(rows, flowRunFromRow);
}

} // namespace

QCoro::Task<qint64> SqliteFlowRunRepository::create(db::Executor& executor, FlowRun run)
{
    auto insert = db::insertRow(executor, flowRunsTable(), flowRunToInsertCompanion(run));
    co_return co_await std::move(insert);
}

QCoro::Task<FlowRun> SqliteFlowRunRepository::getById(db::Executor& executor, qint64 id)
{
    auto select = selectRuns(executor, QStringLiteral("WHERE id = ?"), params({id}));
    const QList<FlowRun> runs = co_await std::move(select);
    if (runs.isEmpty())
        throw FlowRunNotFoundException(id);
    co_return runs.front();
}

// Writes the status and just those fields that are present. An absent field keeps its stored
// value, so a call with only finishedAt leaves an earlier startedAt alone, and no call can set one
// of these columns back to NULL.
QCoro::Task<void> SqliteFlowRunRepository::updateStatus(db::Executor& executor, qint64 id, FlowRunStatus status,
                                                       FlowRunStatusUpdate fields)
{
    FlowRunsCompanion values;
    values.status = nameOf(status);
    if (fields.startedAt)
        values.startedAt = std::optional<QString>(isoUtcText(*fields.startedAt));
    if (fields.finishedAt)
        values.finishedAt = std::optional<QString>(isoUtcText(*fields.finishedAt));
    if (fields.error)
        values.error = fields.error;
    if (fields.summary)
        values.summaryJson = fields.summary->toJsonString();
    auto update = db::updateRows(executor, flowRunsTable(), values, QStringLiteral("id = ?"), params({id}));
    if (co_await std::move(update) == 0)
        throw FlowRunNotFoundException(id);
}

namespace {

// The column order is shared by four places: this statement, kInsertResults, the calls in
// resultsArray and the parameters of the single inserts in appendActionResults. A new column has
// to be added to all of them at the same position.
const QString kInsertResult = QStringLiteral(
    "INSERT INTO flow_run_action_result (run_id, action_id, entity_scope, status, error_message, reason) "
    "VALUES (?, ?, ?, ?, ?, ?)");
// Every result of ?1, a JSON array with one array per result (kInsertResult's six values), in the
// array's order.
const QString kInsertResults = QStringLiteral(
    "INSERT INTO flow_run_action_result (run_id, action_id, entity_scope, status, error_message, reason) "
    "SELECT json_extract(value, '$[0]'), json_extract(value, '$[1]'), json_extract(value, '$[2]'), "
    "json_extract(value, '$[3]'), json_extract(value, '$[4]'), json_extract(value, '$[5]') "
    "FROM json_each(?1) ORDER BY key");

// An absent value becomes NULL, while an empty text stays an empty text.
db::SqlValue sqlText(const std::optional<QString>& value)
{
    if (!value)
        return std::monostate{};
    return *value;
}

// None when a text could not go through SQLite's JSON whole.
std::optional<QString> resultsArray(const QList<FlowRunActionResult>& results)
{
    // Each result becomes one inner array whose positions 0 to 5 are what json_extract reads. A
    // result of run 7 and action 3 without scope, error or reason starts with 7, 3, null, then has
    // the status text and ends in two nulls; JSON null arrives in the table as NULL.
    db::JsonRows rows(results.size() * 80);
    for (const FlowRunActionResult& result : results)
        rows.row()
            .integer(result.runId)
            .integer(result.actionId)
            .optionalText(result.entityScope)
            .text(nameOf(result.status))
            .optionalText(result.errorMessage)
            .optionalText(result.reason);
    // Checked once for all rows: a single NUL character in one text sends the whole list through
    // the single inserts.
    if (rows.holdsNul())
        return std::nullopt;
    return rows.finish();
}

} // namespace

// Leaves the run's summary as it is; appendCountedResult is the one that adjusts it as well.
QCoro::Task<void> SqliteFlowRunRepository::appendActionResult(db::Executor& executor, FlowRunActionResult result)
{
    auto insert = db::insertRow(executor, flowRunActionResultsTable(), flowRunActionResultToInsertCompanion(result));
    co_await std::move(insert);
}

QCoro::Task<void> SqliteFlowRunRepository::appendActionResults(db::Executor& executor,
                                                              QList<FlowRunActionResult> results)
{
    if (results.isEmpty())
        co_return;
    // One job and one statement: a run's thousands of rows are laid out on the worker.
    auto insert = executor.run(
        [results = std::move(results)](db::SqliteConnection& c) {
            // Take five results of which the third breaks a constraint: the batch writes none of
            // them, then the loop below writes the first two and raises at the third, and the last
            // two are not tried.
            if (const std::optional<QString> batch = resultsArray(results)) {
                try {
                    c.execute(kInsertResults, {*batch});
                    // Needed so that a stored batch does not go on to the loop, which would insert
                    // every row a second time.
                    return;
                } catch (const db::TransactionAbortedException&) {
                    // Stands first because handlers are tried in order: an aborted transaction has
                    // to leave the job at once and must not reach the single inserts.
                    throw;
                } catch (const db::SqliteException& refused) {
                    // Any other failure is the batch's own, never one row's.
                    if (!db::isConstraintViolation(refused))
                        throw;
                }
            }
            // A refused row undid the statement (or a text would not pass whole): row by row, so
            // what comes before it stays written and a refusal is the one that row raises alone.
            for (const FlowRunActionResult& result : results)
                c.execute(kInsertResult, {result.runId, result.actionId, sqlText(result.entityScope),
                                          nameOf(result.status), sqlText(result.errorMessage), sqlText(result.reason)});
        },
        kInsertResults);
    co_await std::move(insert);
}

QCoro::Task<void> SqliteFlowRunRepository::recordAdapterUsed(db::Executor& executor, qint64 id, QString adapter)
{
    // The first adapter noted stays; a run that is not there is reported like updateStatus does.
    auto update = executor.execute(QStringLiteral("UPDATE flow_run SET adapter_used = COALESCE(adapter_used, ?) "
                                                  "WHERE id = ?"),
                                   params({adapter, id}));
    const db::ExecResult result = co_await std::move(update);
    // A run that already has an adapter is still matched and counted, so zero changes can only
    // mean that the id is missing.
    if (result.changes == 0)
        throw FlowRunNotFoundException(id);
}

// Counts from the stored rows and overwrites the old summary, so repeating the call without new
// results gives the same text.
QCoro::Task<void> SqliteFlowRunRepository::refreshSummary(db::Executor& executor, qint64 id)
{
    // Per action and entity only the newest row counts; rows without a scope all count. If action
    // 4 failed for an entity in row 10 and succeeded in row 15, row 10 drops out and the entity
    // adds one to succeeded. Two rows without a scope add two.
    auto count = executor.select(
        QStringLiteral("SELECT r.status, COUNT(*) FROM flow_run_action_result r WHERE r.run_id = ? AND "
                       "(r.entity_scope IS NULL OR r.id = (SELECT MAX(l.id) FROM flow_run_action_result l "
                       "WHERE l.run_id = r.run_id AND l.action_id = r.action_id AND l.entity_scope = r.entity_scope)) "
                       "GROUP BY r.status"),
        params({id}));
    const db::QueryResult counts = co_await std::move(count);
    // GROUP BY gives no row for a status without results, so that count keeps the value a new
    // summary starts with.
    FlowRunSummary summary;
    for (const auto& row : counts.rows) {
        const qint64 n = std::get<qint64>(row.at(1));
        switch (parseFlowRunActionStatus(std::get<QString>(row.at(0)))) {
        case FlowRunActionStatus::succeeded:
            summary.succeeded = n;
            break;
        case FlowRunActionStatus::failed:
            summary.failed = n;
            break;
        case FlowRunActionStatus::skipped:
            summary.skipped = n;
            break;
        }
    }
    // The status test sits in the statement itself: a run in another status, or a missing one, is
    // left alone without an error.
    auto update = executor.execute(
        QStringLiteral("UPDATE flow_run SET summary_json = ? WHERE id = ? AND status = 'succeeded'"),
        params({summary.toJsonString(), id}));
    co_await std::move(update);
}

// Avoids counting all rows again. With 5 succeeded and 2 failed, a success for an entity whose
// last result was a failure makes it 6 and 1. The previous result has to be read before the
// append, or the newest row found would be the one just written.
QCoro::Task<void> SqliteFlowRunRepository::appendCountedResult(db::Executor& executor, FlowRunActionResult result)
{
    // The result this one replaces: one seek in the (run, action, entity) index.
    std::optional<FlowRunActionStatus> replaced;
    // A result without a scope replaces nothing, in line with refreshSummary, which counts every
    // such row.
    if (result.entityScope) {
        auto previous = executor.select(
            QStringLiteral("SELECT status FROM flow_run_action_result WHERE run_id = ? AND action_id = ? AND "
                           "entity_scope = ? ORDER BY id DESC LIMIT 1"),
            params({result.runId, result.actionId, *result.entityScope}));
        const db::QueryResult found = co_await std::move(previous);
        if (!found.isEmpty())
            replaced = parseFlowRunActionStatus(std::get<QString>(found.scalar()));
    }
    // Copied now because `result` is moved from in the append below.
    const qint64 runId = result.runId;
    const FlowRunActionStatus status = result.status;
    auto append = appendActionResult(executor, std::move(result));
    co_await std::move(append);
    auto read = executor.select(QStringLiteral("SELECT summary_json FROM flow_run WHERE id = ? AND status = 'succeeded'"),
                                params({runId}));
    const db::QueryResult stored = co_await std::move(read);
    // The result stays stored even when there is no succeeded run to adjust.
    if (stored.isEmpty())
        co_return;
    const QString* text = std::get_if<QString>(&stored.scalar());
    FlowRunSummary summary = FlowRunSummary::fromJsonString(text ? *text : QString());
    // Returns a reference, so that the steps below change `summary` itself; the return type has to
    // be spelled out, since a deduced one would give a copy.
    const auto countOf = [&summary](FlowRunActionStatus of) -> qint64& {
        switch (of) {
        case FlowRunActionStatus::succeeded:
            return summary.succeeded;
        case FlowRunActionStatus::failed:
            return summary.failed;
        case FlowRunActionStatus::skipped:
            break;
        }
        return summary.skipped;
    };
    // The test keeps a count from going below zero when the stored summary never included the
    // replaced result.
    if (replaced && countOf(*replaced) > 0)
        --countOf(*replaced);
    ++countOf(status);
    auto update = executor.execute(QStringLiteral("UPDATE flow_run SET summary_json = ? WHERE id = ?"),
                                   params({summary.toJsonString(), runId}));
    co_await std::move(update);
}

QCoro::Task<QList<FlowRun>> SqliteFlowRunRepository::listPending(db::Executor& executor)
{
    // Earliest date first, with the id settling the order within a date. The task is handed on
    // without a coroutine of its own.
    return selectRuns(executor, QStringLiteral("WHERE status = 'pending' ORDER BY scheduled_for ASC, id ASC"), {});
}

// Compares calendar dates, not instants: 08:00 and 23:30 UTC of one day find the same run.
QCoro::Task<bool> SqliteFlowRunRepository::hasRunFor(db::Executor& executor, qint64 flowId, QDateTime scheduledFor)
{
    auto select = executor.select(QStringLiteral("SELECT 1 FROM flow_run WHERE flow_id = ? AND scheduled_for = ? LIMIT 1"),
                                  params({flowId, scheduledDateText(scheduledFor)}));
    const db::QueryResult result = co_await std::move(select);
    co_return !result.isEmpty();
}

QCoro::Task<std::optional<QDateTime>> SqliteFlowRunRepository::latestScheduledFor(db::Executor& executor,
                                                                                 qint64 flowId)
{
    // MAX compares text, which follows the calendar because the dates have a fixed width: month 09
    // sorts before month 10. Without runs it still gives one row, holding NULL, which ends as
    // nullopt.
    auto select = executor.select(QStringLiteral("SELECT MAX(scheduled_for) FROM flow_run WHERE flow_id = ?"),
                                  params({flowId}));
    const db::QueryResult result = co_await std::move(select);
    const db::SqlValue& latest = result.scalar();
    if (const QString* text = std::get_if<QString>(&latest))
        co_return parseDateOnlyUtc(*text);
    co_return std::nullopt;
}

QCoro::Task<QList<FlowRun>> SqliteFlowRunRepository::listForFlow(db::Executor& executor, qint64 flowId)
{
    return selectRuns(executor, QStringLiteral("WHERE flow_id = ? ORDER BY scheduled_for DESC, id DESC"),
                      params({flowId}));
}

// For 4,500 results this is one read of the ids and three of rows: 2,000, 2,000 and 500. Ids
// ascend within and across the slices, so appending keeps the order. A result deleted after the id
// read is merely absent.
QCoro::Task<QList<FlowRunActionResult>> SqliteFlowRunRepository::listResultsForRun(db::Executor& executor,
                                                                                  qint64 runId)
{
    auto read = readByIdSlices<FlowRunActionResult>(
        executor, QStringLiteral("SELECT id FROM flow_run_action_result WHERE run_id = ? ORDER BY id"), params({runId}),
        QStringLiteral("SELECT * FROM ") + db::quoteIdentifier(flowRunActionResultsTable().sqlName)
            + QStringLiteral(" WHERE id IN ("),
        [](const db::QueryResult& rows, QList<FlowRunActionResult>& results) {
            results.append(recordsFrom(flowRunActionResultsTable().mapAll(rows), flowRunActionResultFromRow));
        });
    co_return co_await std::move(read);
}

} // namespace tallyra
