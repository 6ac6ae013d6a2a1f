/*
 * Looks the name up, as a bound value, in sqlite_temp_master, SQLite's schema table for the
 * connection's temporary objects.
 */
#include "db/sqlite/temp_tables.h"

#include "db/sqlite/sqlite_connection.h"

namespace tallyra::db {

bool hasTempTable(SqliteConnection& connection, const QString& name)
{
    static const QString kExists = QStringLiteral("SELECT 1 FROM sqlite_temp_master WHERE type = 'table' AND name = ?");
    return !connection.query(kExists, {name}).isEmpty();
}

} // namespace tallyra::db
