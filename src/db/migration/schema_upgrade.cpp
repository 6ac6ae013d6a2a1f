/*
 * Building blocks for schema upgrade steps: they look up what the database already holds and issue
 * the DDL for what is missing. The safe variants probe with hasColumn before altering, so
 * repeating one changes nothing. No transaction is opened here, so a caller whose changes must
 * land together has to wrap them.
 */
#include "db/migration/schema_upgrade.h"

#include "core/error.h"
#include "db/table/table.h"

namespace tallyra::db {

SchemaUpgrade::SchemaUpgrade(SqliteConnection& connection, const Clock& clock) : m_connection(connection), m_clock(clock)
{
}

void SchemaUpgrade::exec(const QString& sql)
{
    m_connection.execute(sql);
}

bool SchemaUpgrade::hasColumn(const QString& table, const QString& column)
{
    // PRAGMA takes no parameters; table names here are our own constants.
    const QueryResult info = m_connection.query(QStringLiteral("PRAGMA table_info('%1')").arg(table));
    const int nameIndex = info.indexOf(QStringLiteral("name"));
    for (const auto& row : info.rows) {
        if (std::get<QString>(row[std::size_t(nameIndex)]) == column)
            return true;
    }
    return false;
}

bool SchemaUpgrade::hasTable(const QString& table)
{
    SqlParams params{table};
    return !m_connection.query(QStringLiteral("SELECT name FROM sqlite_master WHERE type='table' AND name=?"), params)
                .isEmpty();
}

void SchemaUpgrade::createTable(const TableInfo& table)
{
    exec(table.createSql());
}

void SchemaUpgrade::safeAddColumnRaw(const QString& table, const QString& column, const QString& declaration)
{
    if (!hasColumn(table, column))
        exec(QStringLiteral("ALTER TABLE \"%1\" ADD COLUMN \"%2\" %3").arg(table, column, declaration));
}

void SchemaUpgrade::safeAddColumnTyped(const TableInfo& table, const QString& column)
{
    // Checked before the probe, so an undeclared name throws even if the file already has that
    // column.
    if (table.columnIndex(column) < 0)
        throw StateError(QStringLiteral("%1 has no column %2").arg(table.sqlName, column));
    if (!hasColumn(table.sqlName, column))
        addColumnTyped(table, column);
}

void SchemaUpgrade::addColumnTyped(const TableInfo& table, const QString& column)
{
    const int index = table.columnIndex(column);
    if (index < 0)
        throw StateError(QStringLiteral("%1 has no column %2").arg(table.sqlName, column));
    // SQLite appends the column last and rejects a NOT NULL definition that lacks a non-null
    // default.
    exec(QStringLiteral("ALTER TABLE \"%1\" ADD COLUMN %2").arg(table.sqlName, table.columns[std::size_t(index)].definitionSql()));
}

} // namespace tallyra::db
