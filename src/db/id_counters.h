#pragma once

#include <QString>
#include <QStringList>

#include <optional>

struct sqlite3;

namespace tallyra::db {

// The next id of a table declared AUTOINCREMENT comes after both its counter in sqlite_sequence
// and its largest id; at the end of 64 bits SQLite refuses every new row with SQLITE_FULL, as if
// the disk were full. No studio numbers even 2^62 rows: a file whose counter got that far was
// set by hand.
constexpr qint64 kIdCounterCeiling = qint64(1) << 62;

// What is wrong with the counters of an open file, each as a Spanish phrase ("la numeración de
// «clients» en 9223372036854775807"): a row of sqlite_sequence that names no table of the file
// declared AUTOINCREMENT (letter case counts, as it does for SQLite), one given twice, a counter
// that is no whole number from 0 up, or a table whose next id would be past kIdCounterCeiling.
// Empty, with the cause in `problem`, when the rows cannot be read. Reads only.
std::optional<QStringList> unsoundIdCounters(sqlite3* db, QString* problem = nullptr);

// The table of an open connection whose counter or largest id is at the end of 64 bits, so SQLite
// gives it no new id; empty when there is none (or it cannot be told). Reads only.
QString exhaustedIdCounter(sqlite3* db);

} // namespace tallyra::db
