#include "audit/infrastructure/sqlite_change_event_repository.h"

#include "audit/domain/canonical_json.h"
#include "audit/schema/change_events_table.h"
#include "db/table/typed_ops.h"
#include "shared/domain/format_exception.h"
#include "shared/domain/iso_time.h"

#include <nlohmann/json.hpp>

namespace tallyra {

namespace {

// Stored times are "YYYY-MM-DDTHH:MM:SS.mmm" followed by "Z" or by three microsecond digits
// and "Z". As whole texts they do not sort in time order ("…123Z" sorts after "…123456Z"),
// so bounds compare the first 23 characters and the order adds the microseconds.
const QString kOrder = QStringLiteral(
    " ORDER BY substr(timestamp, 1, 23) DESC,"
    " CASE WHEN length(timestamp) > 24 THEN substr(timestamp, 24, 3) ELSE '000' END DESC");

// Cuts the bound to milliseconds, the precision of the 23-character prefix it is compared with.
// With a bound ending in "05.123", a row stored as "05.123456Z" counts as equal: a lower bound
// keeps it and an upper bound leaves it out.
QString boundText(const QDateTime& instant)
{
    return isoUtcText(instant).left(23);
}

// An absent payload becomes NULL, which stays distinct from an empty object, stored as "{}".
std::optional<QString> encodePayload(const std::optional<Payload>& payload)
{
    if (!payload)
        return std::nullopt;
    return QString::fromStdString(jsonText(payload->json(), false));
}

// The reverse of encodePayload. `column` serves only to name the culprit in the error text.
std::optional<Payload> decodePayload(const std::optional<QString>& text, const char* column)
{
    if (!text)
        return std::nullopt;
    // The ordered variant keeps the keys as they stand in the text; plain nlohmann::json would
    // sort them by name.
    nlohmann::ordered_json json;
    try {
        json = nlohmann::ordered_json::parse(text->toStdString());
    } catch (const nlohmann::json::exception& error) {
        // Parser errors are rethrown as FormatException, so bad syntax and a wrong JSON type reach
        // the caller as the same exception.
        throw FormatException(QString::fromLatin1(column) + QStringLiteral(" is not JSON: ") +
                              QString::fromUtf8(error.what()));
    }
    // Texts such as "null" or "[]" parse without error, so the type needs its own check.
    if (!json.is_object())
        throw FormatException(QString::fromLatin1(column) + QStringLiteral(" is not a JSON object: ") + *text);
    return Payload(std::move(json));
}

// SELECT * FROM change_events, the WHERE clause, the newest-first order and the tail (LIMIT).
QCoro::Task<std::vector<ChangeEvent>> selectEvents(db::Executor& executor, QString where, QString tail,
                                                   db::SqlParams params)
{
    // `where` is either empty or starts with a space. Its placeholders come before those of
    // `tail`, so `params` must list the WHERE values first.
    const QString sql = QStringLiteral("SELECT * FROM change_events") + where + kOrder + tail;
    // One job on the worker: the select and the mapping of every row.
    auto call = executor.run([sql, params = std::move(params)](db::SqliteConnection& connection) {
        const std::vector<ChangeEventRow> rows = changeEventsTable().mapAll(connection.query(sql, params));
        std::vector<ChangeEvent> events;
        events.reserve(rows.size());
        for (const ChangeEventRow& row : rows)
            events.push_back(SqliteChangeEventRepository::toDomain(row));
        return events;
    });
    co_return co_await call;
}

} // namespace

QCoro::Task<qint64> SqliteChangeEventRepository::append(db::Executor& executor, ChangeEvent event)
{
    ChangeEventsCompanion values =
        ChangeEventsCompanion::insert(isoTextOf(event.ts()), wireOf(event.entityType()), event.entityId(),
                                      wireOf(event.eventType()), event.humanDescription());
    // insert() took the values above; the optional columns are filled in one by one.
    values.actor = event.actor();
    values.payloadBefore = encodePayload(event.before());
    values.payloadAfter = encodePayload(event.after());
    // Without a run id the column is left as insert() set it up.
    if (event.sourceFlowRunId())
        values.sourceFlowRunId = event.sourceFlowRunId();
    auto insert = db::insertRow(executor, changeEventsTable(), values);
    co_return co_await std::move(insert);
}

namespace {

// Free of the store, so a watch can run it after the store is gone.
QCoro::Task<std::vector<ChangeEvent>> listFiltered(db::Executor& executor, ChangeEventFilter filter, int limit,
                                                   int offset)
{
    // Conditions and parameters grow together: each "?" added to the text needs its value appended
    // at the same step, because binding goes by position.
    QStringList conditions;
    db::SqlParams params;
    if (filter.entityType) {
        conditions << QStringLiteral("entity_type = ?");
        params.emplace_back(wireOf(*filter.entityType));
    }
    // An empty list adds no condition. Two excluded types give "entity_type NOT IN (?,?)" and two
    // parameters.
    if (!filter.excludedTypes.isEmpty()) {
        QStringList marks;
        for (const ChangeEventEntityType type : filter.excludedTypes) {
            marks << QStringLiteral("?");
            params.emplace_back(wireOf(type));
        }
        conditions << QStringLiteral("entity_type NOT IN (") + marks.join(QLatin1Char(',')) + QLatin1Char(')');
    }
    // The range is half open: `from` is included and `until` is not, so adjoining ranges share no
    // event.
    if (filter.from) {
        conditions << QStringLiteral("substr(timestamp, 1, 23) >= ?");
        params.emplace_back(boundText(*filter.from));
    }
    if (filter.until) {
        conditions << QStringLiteral("substr(timestamp, 1, 23) < ?");
        params.emplace_back(boundText(*filter.until));
    }
    QString where;
    if (!conditions.isEmpty())
        where = QStringLiteral(" WHERE ") + conditions.join(QStringLiteral(" AND "));
    // LIMIT and OFFSET stand last in the statement, so their values go in after all the filter
    // values.
    params.emplace_back(qint64(limit));
    params.emplace_back(qint64(offset));
    auto select = selectEvents(executor, where, QStringLiteral(" LIMIT ? OFFSET ?"), std::move(params));
    co_return co_await std::move(select);
}

} // namespace

QCoro::Task<std::vector<ChangeEvent>> SqliteChangeEventRepository::listAll(db::Executor& executor,
                                                                           ChangeEventFilter filter, int limit,
                                                                           int offset)
{
    // Passes on the task of listFiltered and is not a coroutine itself.
    return listFiltered(executor, std::move(filter), limit, offset);
}

QCoro::Task<std::vector<ChangeEvent>> SqliteChangeEventRepository::listForEntity(db::Executor& executor,
                                                                                 ChangeEventEntityType entityType,
                                                                                 qint64 entityId)
{
    db::SqlParams params{wireOf(entityType), entityId};
    auto select = selectEvents(executor, QStringLiteral(" WHERE entity_type = ? AND entity_id = ?"), QString(),
                               std::move(params));
    co_return co_await std::move(select);
}

// The query function keeps a plain pointer to `database`, so the connection must outlive the
// watch. Filter, limit and offset are captured by value and stay fixed, so new events move through
// the same window of rows.
std::unique_ptr<ChangeEventWatch> SqliteChangeEventRepository::watchAll(db::DatabaseConnection& database,
                                                                       ChangeEventFilter filter, int limit, int offset)
{
    db::DatabaseConnection* connection = &database;
    auto watch = std::make_unique<ChangeEventWatch>(
        [connection, filter, limit, offset] { return listFiltered(*connection, filter, limit, offset); });
    ChangeEventWatch* target = watch.get();
    new db::TableWatch(database, {changeEventsTable().sqlName}, [target] { target->refresh(); }, target);
    // The first load has to be asked for, since the table watch calls refresh() only from its
    // callback. Registering that callback first means a change made during the load can still
    // trigger another one.
    watch->refresh();
    return watch;
}

// The reverse of append: parseOrThrow reads back the texts wireOf wrote, and the column names are
// passed along for the error messages.
ChangeEvent SqliteChangeEventRepository::toDomain(const ChangeEventRow& row)
{
    return ChangeEvent({
        .id = row.id,
        .ts = parseIsoInstant(row.timestamp),
        .actor = row.actor,
        .entityType = parseOrThrow<ChangeEventEntityType>(row.entityType),
        .entityId = row.entityId,
        .eventType = parseOrThrow<ChangeEventType>(row.eventType),
        .before = decodePayload(row.payloadBefore, "payload_before"),
        .after = decodePayload(row.payloadAfter, "payload_after"),
        .humanDescription = row.humanDescription,
        .sourceFlowRunId = row.sourceFlowRunId,
    });
}

} // namespace tallyra
