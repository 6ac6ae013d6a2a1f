#pragma once

namespace tallyra {

namespace db {
class SchemaUpgrade;
class SqliteConnection;
} // namespace db

// Clients are listed by a stored key, their name's Spanish collation key (spanishSortKey), which an
// index keeps in order: the list's first rows are a walk of that index, not a sort of every name.

// The schema step: the column, its index and every client's key.
void addClientSortKeys(db::SchemaUpgrade& upgrade);

// On every connection once its file is upgraded: temporary triggers (the connection's own, never
// the file's) that key every name this connection writes, whatever writes it; then the keys made
// again where they are missing (a row added by another program) or were made under other collation
// rules (a file from a machine with another ICU release, or from before an update of it). A name
// another program changed keeps its old key until the program writes it: checking every key
// against its name would read every client at each start.
void keepClientSortKeys(db::SqliteConnection& connection);

} // namespace tallyra
