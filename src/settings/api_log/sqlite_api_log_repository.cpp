/*
 * Stores API calls in api_logs and reads them back, once or as a live watch. A filter becomes one
 * SQL statement with bound parameters, and the rows it returns are turned into entries. The
 * watches run the same query coroutines as the one-off lists, once at construction and again on
 * each refresh. A run counter shared between a watch and its pending runs decides which result may
 * still be delivered.
 */
#include "settings/api_log/sqlite_api_log_repository.h"

#include "settings/schema/api_logs_table.h"
#include "db/table/typed_ops.h"
#include "shared/logging/fire_and_forget.h"

#include <QPointer>

namespace tallyra {

namespace {

const QString kApiLogs = QStringLiteral("api_logs");

// The buckets are wider than some names say: http2xx spans 100 to 399, so a 304 lands there. Rows
// with a NULL status match none of the numeric ranges and are found only through the error bucket.
QString bucketCondition(ApiLogStatusBucket bucket)
{
    switch (bucket) {
    case ApiLogStatusBucket::http2xx:
        return QStringLiteral("(response_status >= 100 AND response_status < 400)");
    case ApiLogStatusBucket::http4xx:
        return QStringLiteral("(response_status >= 400 AND response_status < 500)");
    case ApiLogStatusBucket::http5xx:
        return QStringLiteral("response_status >= 500");
    case ApiLogStatusBucket::error:
        return QStringLiteral("response_status IS NULL");
    }
    // Reached only for a value outside the enumerators above. It is true for any row, so inside
    // the OR group it lifts the status restriction altogether.
    return QStringLiteral("1");
}

// The statement of a filter; every value the user gave travels as a bound parameter.
QString filteredSql(const ApiLogFilter& filter, db::SqlParams& params)
{
    // Each condition is appended together with its parameter, since the "?" marks are bound by
    // position. With a start date and a source the text reads "timestamp >= ? AND source = ?"
    // followed by "LIMIT ?", and params holds the date, the source and the limit in that order.
    // Keep the pairs together when adding a condition.
    QStringList conditions;
    if (filter.dateFrom()) {
        conditions << QStringLiteral("timestamp >= ?");
        params.emplace_back(qint64(filter.dateFrom()->toMSecsSinceEpoch()));
    }
    // Both ends are inclusive, to the millisecond.
    if (filter.dateTo()) {
        conditions << QStringLiteral("timestamp <= ?");
        params.emplace_back(qint64(filter.dateTo()->toMSecsSinceEpoch()));
    }
    if (filter.source()) {
        conditions << QStringLiteral("source = ?");
        params.emplace_back(*filter.source());
    }
    // Blank text adds no condition. Other text is trimmed before binding, so " /login " searches
    // for "/login".
    if (filter.textQuery() && !filter.textQuery()->trimmed().isEmpty()) {
        // "%" and "_" typed by the user stay wildcards; quotes are just text in the parameter.
        conditions << QStringLiteral("url LIKE '%' || ? || '%'");
        params.emplace_back(filter.textQuery()->trimmed());
    }
    if (!filter.statusBuckets().isEmpty()) {
        QStringList alternatives;
        for (const ApiLogStatusBucket bucket : filter.statusBuckets())
            alternatives << bucketCondition(bucket);
        // The parentheses are needed because AND binds tighter than OR: without them a second
        // bucket would match rows outside the chosen dates or source. An empty bucket selection
        // means no restriction by status.
        conditions << QLatin1Char('(') + alternatives.join(QStringLiteral(" OR ")) + QLatin1Char(')');
    }
    QString sql = QStringLiteral("SELECT * FROM api_logs");
    if (!conditions.isEmpty())
        sql += QStringLiteral(" WHERE ") + conditions.join(QStringLiteral(" AND "));
    sql += QStringLiteral(" ORDER BY timestamp DESC LIMIT ?");
    // Bound last, as LIMIT is the last mark in the statement. SQLite takes a negative limit as no
    // limit.
    params.emplace_back(qint64(filter.limit()));
    return sql;
}

ApiLogEntry entryOf(const ApiLogRow& row)
{
    ApiLogEntry entry;
    // The column holds milliseconds since the epoch, as log() writes them; the time is rebuilt in
    // UTC, whatever zone the entry had when it was logged.
    entry.timestamp = QDateTime::fromMSecsSinceEpoch(row.timestamp, Qt::UTC);
    entry.source = row.source;
    entry.method = row.method;
    entry.url = row.url;
    entry.requestBody = row.requestBody;
    if (row.responseStatus)
        entry.responseStatus = int(*row.responseStatus);
    entry.responseBody = row.responseBody;
    entry.durationMs = row.durationMs;
    entry.error = row.error;
    return entry;
}

// The filter is taken by value so that it lives in the coroutine's frame. The executor is only
// referenced and must outlive the task.
QCoro::Task<QList<ApiLogEntry>> queryFiltered(db::Executor& executor, ApiLogFilter filter)
{
    db::SqlParams params;
    QString sql = filteredSql(filter, params);
    auto select = db::selectRows(executor, apiLogsTable(), std::move(sql), std::move(params));
    const std::vector<ApiLogRow> rows = co_await std::move(select);
    QList<ApiLogEntry> entries;
    entries.reserve(qsizetype(rows.size()));
    for (const ApiLogRow& row : rows)
        entries.append(entryOf(row));
    co_return entries;
}

QCoro::Task<QStringList> queryDistinctSources(db::Executor& executor)
{
    auto select = executor.select(QStringLiteral("SELECT source FROM api_logs GROUP BY source ORDER BY source ASC"));
    const db::QueryResult result = co_await std::move(select);
    QStringList sources;
    for (const auto& row : result.rows) {
        // A source that isn't text, such as NULL, is skipped.
        if (const auto* source = std::get_if<QString>(&row.front()))
            sources.append(*source);
    }
    co_return sources;
}

// Watches share one shape: a table watch that re-runs the query, and runs whose results are
// dropped when a newer run has started or the watch is gone.
class SqliteEntriesWatch final : public ApiLogEntriesWatch {
public:
    // The first run starts in the constructor body, once the members it uses are initialised.
    // Later runs come from the table watch or from a direct refresh().
    SqliteEntriesWatch(db::DatabaseConnection& database, ApiLogFilter filter)
        : m_database(database)
        , m_filter(std::move(filter))
        , m_tableWatch(database, {kApiLogs}, [this] { refresh(); })
    {
        refresh();
    }

    // Raising m_runs before the run starts makes any run still pending outdated.
    void refresh() override { fireAndForget(run(QPointer<SqliteEntriesWatch>(this), m_database, m_filter, ++m_runs)); }

private:
    // Static, with the database and the filter passed in, because the watch may be destroyed while
    // the query is suspended. Only `self` leads back to it, and QPointer turns null once the
    // object is gone.
    static QCoro::Task<void> run(QPointer<SqliteEntriesWatch> self, db::DatabaseConnection& database,
                                 ApiLogFilter filter, quint64 runNumber)
    {
        QList<ApiLogEntry> entries;
        std::exception_ptr failure;
        try {
            auto query = queryFiltered(database, filter);
            entries = co_await std::move(query);
        } catch (...) {
            // Kept rather than reported at once, so that a failure passes the same check below as
            // a result and an outdated run can't end the watch with its error.
            failure = std::current_exception();
        }
        // If run 1 is still waiting when a change starts run 2, m_runs is 2, and run 1 returns
        // without delivering. The null test must come first, as the counter is read through the
        // pointer.
        if (!self || self->m_runs != runNumber)
            co_return;
        if (failure)
            self->finishWithError(failure);
        else
            self->deliver(std::move(entries));
    }

    db::DatabaseConnection& m_database;
    ApiLogFilter m_filter;
    db::TableWatch m_tableWatch;
    quint64 m_runs = 0;
};

// Works like the entries watch but without a filter: a change to the log table may bring in a new
// source or remove the last row of one.
class SqliteSourcesWatch final : public ApiLogSourcesWatch {
public:
    SqliteSourcesWatch(db::DatabaseConnection& database)
        : m_database(database)
        , m_tableWatch(database, {kApiLogs}, [this] { refresh(); })
    {
        refresh();
    }

    void refresh() override { fireAndForget(run(QPointer<SqliteSourcesWatch>(this), m_database, ++m_runs)); }

private:
    static QCoro::Task<void> run(QPointer<SqliteSourcesWatch> self, db::DatabaseConnection& database, quint64 runNumber)
    {
        QStringList sources;
        std::exception_ptr failure;
        try {
            auto query = queryDistinctSources(database);
            sources = co_await std::move(query);
        } catch (...) {
            failure = std::current_exception();
        }
        // Same rule as for entries: only the latest run of a living watch may report, be it a list
        // or an error.
        if (!self || self->m_runs != runNumber)
            co_return;
        if (failure)
            self->finishWithError(failure);
        else
            self->deliver(std::move(sources));
    }

    db::DatabaseConnection& m_database;
    db::TableWatch m_tableWatch;
    quint64 m_runs = 0;
};

} // namespace

QCoro::Task<void> SqliteApiLogRepository::log(db::Executor& executor, ApiLogEntry entry)
{
    ApiLogsCompanion values = ApiLogsCompanion::insert(entry.timestamp.toMSecsSinceEpoch(), entry.source,
                                                       entry.method, entry.url);
    values.requestBody = entry.requestBody;
    // Widens the optional int to the column's 64-bit type. An entry without a status stays without
    // one, which is what the error bucket looks for.
    values.responseStatus = entry.responseStatus ? std::optional<qint64>(*entry.responseStatus) : std::nullopt;
    values.responseBody = entry.responseBody;
    values.durationMs = entry.durationMs;
    values.error = entry.error;
    auto insert = db::insertRow(executor, apiLogsTable(), values);
    co_await std::move(insert);
}

// Not a coroutine itself: it moves the filter into the frame of queryFiltered and returns that
// task.
QCoro::Task<QList<ApiLogEntry>> SqliteApiLogRepository::listFiltered(db::Executor& executor, ApiLogFilter filter)
{
    return queryFiltered(executor, std::move(filter));
}

QCoro::Task<QStringList> SqliteApiLogRepository::listDistinctSources(db::Executor& executor)
{
    return queryDistinctSources(executor);
}

// The caller owns the watch, and the database must outlive it. The filter is fixed for the watch's
// life, so another filter needs another watch.
std::unique_ptr<ApiLogEntriesWatch> SqliteApiLogRepository::watchFiltered(db::DatabaseConnection& database,
                                                                         ApiLogFilter filter)
{
    return std::make_unique<SqliteEntriesWatch>(database, std::move(filter));
}

std::unique_ptr<ApiLogSourcesWatch> SqliteApiLogRepository::watchDistinctSources(db::DatabaseConnection& database)
{
    return std::make_unique<SqliteSourcesWatch>(database);
}

// Deletes all rows, whatever filter a watch is showing.
QCoro::Task<void> SqliteApiLogRepository::clearAll(db::Executor& executor)
{
    auto remove = executor.execute(QStringLiteral("DELETE FROM api_logs"));
    co_await std::move(remove);
}

} // namespace tallyra
