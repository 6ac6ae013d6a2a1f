#pragma once

#include <QString>

namespace tallyra::db {

class SqliteConnection;

// Whether the connection holds a temporary table of this name: one made by an earlier job of the
// same connection, gone once the connection closes (a restore, a reopened file).
bool hasTempTable(SqliteConnection& connection, const QString& name);

} // namespace tallyra::db
