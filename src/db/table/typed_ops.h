#pragma once

#include "db/sqlite/executor.h"
#include "db/table/table.h"

namespace tallyra::db {

// Typed writes. Each checks its value set first (nothing is sent when it is refused), writes
// exactly the present slots and reports the table's change after commit.

// INSERT of the present slots; absent columns take their SQL default. Gives the new row id.
QCoro::Task<qint64> insertSlots(Executor& executor, const TableInfo& table, Slots values);
// INSERT ... ON CONFLICT DO NOTHING on the given target: only a uniqueness conflict is ignored.
// Gives the new row id, or 0 when the row already existed.
QCoro::Task<qint64> insertSlotsIfAbsent(Executor& executor, const TableInfo& table, Slots values,
                                        QStringList conflictTarget);
// UPDATE of the present slots on the rows `where` selects. Gives the number of rows changed.
QCoro::Task<qint64> updateSlots(Executor& executor, const TableInfo& table, Slots values, QString where,
                                SqlParams whereParams);
// INSERT ... ON CONFLICT (target) DO UPDATE SET every present slot = excluded.slot.
// Gives the row id of the inserted or updated row (0 when nothing was written, or the table
// has no row id).
QCoro::Task<qint64> upsertSlots(Executor& executor, const TableInfo& table, Slots values, QStringList conflictTarget);
// Many inserts as one job on the worker, inside one transaction.
QCoro::Task<void> insertAllSlots(Executor& executor, const TableInfo& table, std::vector<Slots> rows);

// The INSERT statement of the present slots and its parameters.
QString insertStatement(const TableInfo& table, const Slots& values, SqlParams& params);
// Ids as the JSON array `json_each(?)` reads: one parameter for any number of them.
template <typename Ids>
QString idArray(const Ids& ids)
{
    QString text;
    text.reserve(ids.size() * 6 + 2);
    text += QLatin1Char('[');
    for (const qint64 id : ids) {
        if (text.size() > 1)
            text += QLatin1Char(',');
        text += QString::number(id);
    }
    text += QLatin1Char(']');
    return text;
}

template <typename Row, typename Companion>
QCoro::Task<qint64> insertRow(Executor& executor, const Table<Row, Companion>& table, const Companion& values)
{
    return insertSlots(executor, table, table.slotsOf(values));
}

template <typename Row, typename Companion>
QCoro::Task<qint64> updateRows(Executor& executor, const Table<Row, Companion>& table, const Companion& values,
                               QString where, SqlParams whereParams = {})
{
    return updateSlots(executor, table, table.slotsOf(values), std::move(where), std::move(whereParams));
}

template <typename Row, typename Companion>
QCoro::Task<qint64> upsertRow(Executor& executor, const Table<Row, Companion>& table, const Companion& values,
                              QStringList conflictTarget)
{
    return upsertSlots(executor, table, table.slotsOf(values), std::move(conflictTarget));
}

template <typename Row, typename Companion>
QCoro::Task<void> insertAll(Executor& executor, const Table<Row, Companion>& table,
                            const std::vector<Companion>& rows)
{
    std::vector<Slots> all;
    all.reserve(rows.size());
    for (const Companion& row : rows)
        all.push_back(table.slotsOf(row));
    return insertAllSlots(executor, table, std::move(all));
}

// Runs a select on the worker and maps its rows there.
template <typename Row, typename Companion>
QCoro::Task<std::vector<Row>> selectRows(Executor& executor, const Table<Row, Companion>& table, QString sql,
                                         SqlParams params = {})
{
    const Table<Row, Companion>* tablePtr = &table;
    auto call = executor.run([tablePtr, sql = std::move(sql), params = std::move(params)](SqliteConnection& c) {
        return tablePtr->mapAll(c.query(sql, params));
    });
    co_return co_await call;
}

// SELECT * FROM the table, followed by `tail` (WHERE / ORDER BY ...).
template <typename Row, typename Companion>
QCoro::Task<std::vector<Row>> selectAll(Executor& executor, const Table<Row, Companion>& table, QString tail = {},
                                        SqlParams params = {})
{
    QString sql = QStringLiteral("SELECT * FROM ") + quoteIdentifier(table.sqlName);
    if (!tail.isEmpty())
        sql += QLatin1Char(' ') + tail;
    return selectRows(executor, table, std::move(sql), std::move(params));
}

} // namespace tallyra::db
