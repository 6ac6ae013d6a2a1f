/*
 * Builds and runs the parameterised writes of a table from a set of optional slots, where a slot's
 * position is its column's position and an absent slot is left out of the SQL. The writes check
 * the slots first, then build the text and its parameters side by side, so that the nth "?" meets
 * the nth parameter, and hand both to the executor. The inserting functions share one statement
 * builder, and the conflict clauses are appended to what it returns. Executor and table are held
 * by reference and have to outlive the returned task.
 */
#include "db/table/typed_ops.h"

namespace tallyra::db {

namespace {
QString slotName(const TableInfo& table, std::size_t index)
{
    // With three columns, slots 0 to 2 take the columns' names and slot 3 is written as "rowid".
    return index < table.columns.size() ? table.columns[index].sqlName : QStringLiteral("rowid");
}

QString quotedList(const QStringList& names)
{
    QStringList quoted;
    for (const QString& name : names)
        quoted << quoteIdentifier(name);
    return quoted.join(QStringLiteral(", "));
}
} // namespace

// Appends to `params` without clearing it, so the caller passes an empty list for each statement.
QString insertStatement(const TableInfo& table, const Slots& values, SqlParams& params)
{
    QStringList names;
    QStringList marks;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (!values[i])
            continue;
        names << quoteIdentifier(slotName(table, i));
        marks << QStringLiteral("?");
        params.push_back(*values[i]);
    }
    // SQLite has no form with an empty column list, so a row made of defaults needs its own
    // statement.
    if (names.isEmpty())
        return QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(quoteIdentifier(table.sqlName));
    return QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
        .arg(quoteIdentifier(table.sqlName), names.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")));
}

QCoro::Task<qint64> insertSlots(Executor& executor, const TableInfo& table, Slots values)
{
    table.validate(values, true);
    SqlParams params;
    QString sql = insertStatement(table, values, params);
    const ExecResult result = co_await executor.execute(std::move(sql), std::move(params));
    co_return result.lastInsertRowId;
}

QCoro::Task<qint64> insertSlotsIfAbsent(Executor& executor, const TableInfo& table, Slots values,
                                        QStringList conflictTarget)
{
    table.validate(values, true);
    SqlParams params;
    QString sql = insertStatement(table, values, params);
    sql += QStringLiteral(" ON CONFLICT (%1) DO NOTHING").arg(quotedList(conflictTarget));
    const ExecResult result = co_await executor.execute(std::move(sql), std::move(params));
    // After an ignored conflict the connection still reports the id of some earlier insert, so the
    // change count decides whether the id means anything.
    co_return result.changes > 0 ? result.lastInsertRowId : 0;
}

QCoro::Task<qint64> updateSlots(Executor& executor, const TableInfo& table, Slots values, QString where,
                                SqlParams whereParams)
{
    table.validate(values, false);
    QStringList sets;
    SqlParams params;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (!values[i])
            continue;
        sets << quoteIdentifier(slotName(table, i)) + QStringLiteral(" = ?");
        params.push_back(*values[i]);
    }
    // An UPDATE without assignments is not valid SQL, so nothing is sent and no row counts as
    // changed.
    if (sets.isEmpty())
        co_return 0;
    QString sql = QStringLiteral("UPDATE %1 SET %2").arg(quoteIdentifier(table.sqlName), sets.join(QStringLiteral(", ")));
    // `where` goes in as raw SQL, with its values in `whereParams`. An empty one updates every row
    // of the table.
    if (!where.isEmpty())
        sql += QStringLiteral(" WHERE ") + where;
    // The SET marks stand before the WHERE marks: two present slots and "id = ?" give the
    // parameters slot, slot, id.
    params.insert(params.end(), whereParams.begin(), whereParams.end());
    const ExecResult result = co_await executor.execute(std::move(sql), std::move(params));
    co_return result.changes;
}

QCoro::Task<qint64> upsertSlots(Executor& executor, const TableInfo& table, Slots values, QStringList conflictTarget)
{
    table.validate(values, true);
    SqlParams params;
    QString sql = insertStatement(table, values, params);
    QStringList sets;
    // Stops at the last column, so a rowid slot is inserted but not assigned on conflict. The
    // target's own columns are skipped because they already match.
    for (std::size_t i = 0; i < values.size() && i < table.columns.size(); ++i) {
        if (!values[i] || conflictTarget.contains(table.columns[i].sqlName))
            continue;
        const QString name = quoteIdentifier(table.columns[i].sqlName);
        sets << name + QStringLiteral(" = excluded.") + name;
    }
    sql += QStringLiteral(" ON CONFLICT (%1) ").arg(quotedList(conflictTarget));
    // When the target's columns are the only ones present there is nothing to update. An existing
    // row then stays as it is, RETURNING yields no row and the result is 0.
    sql += sets.isEmpty() ? QStringLiteral("DO NOTHING") : QStringLiteral("DO UPDATE SET ") + sets.join(QStringLiteral(", "));
    // A WITHOUT ROWID table has no rowid to return, and asking for it would make the statement
    // fail.
    if (table.withoutRowId) {
        co_await executor.execute(std::move(sql), std::move(params));
        co_return 0;
    }
    // SQLite leaves the last insert id alone when the upsert updates: ask for the row itself.
    sql += QStringLiteral(" RETURNING rowid");
    const QueryResult result = co_await executor.select(std::move(sql), std::move(params));
    co_return result.isEmpty() ? 0 : std::get<qint64>(result.scalar());
}

QCoro::Task<void> insertAllSlots(Executor& executor, const TableInfo& table, std::vector<Slots> rows)
{
    // Every row is checked before the transaction opens, so a bad last row is found before the
    // first is written.
    for (const Slots& values : rows)
        table.validate(values, true);
    const TableInfo* info = &table;
    auto work = [info, rows = std::move(rows)](Executor& tx) -> QCoro::Task<void> {
        // The job refers to the rows held by the outer lambda, which must stay alive until the
        // call has been awaited.
        auto call = tx.run([info, &rows](SqliteConnection& c) {
            for (const Slots& values : rows) {
                SqlParams params;
                // Built anew for each row, since two rows may have different slots present.
                const QString sql = insertStatement(*info, values, params);
                c.execute(sql, params);
            }
        });
        co_await call;
    };
    auto task = executor.transaction<void>(std::move(work));
    co_await std::move(task);
}

} // namespace tallyra::db
