#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace tallyra {

// What a read-only look at a database file found: whether SQLite can read it whole
// ("PRAGMA integrity_check" answers "ok") and the schema version it declares.
struct DatabaseFileCheck {
    bool readable = false;  // SQLite opened it and read its schema
    bool intact = false;    // integrity_check answered "ok"
    int userVersion = 0;
    QString problem;        // why it is not usable; empty when intact

    bool ok() const { return readable && intact; }
};

// Opens `path` read-only in a connection of its own and checks it; never writes to it and
// never throws. Safe on any thread.
DatabaseFileCheck checkDatabaseFile(const QString& path);

// Writes a consistent copy of the database `source` into `target` (missing or empty) with
// SQLite's VACUUM INTO, through a read-only connection of its own: commits still in a
// write-ahead log beside `source` come along, and `source` is never written. Throws
// db::SqliteException, and db::StorageFailureException when the target's disk fails (its folder
// taken to be the data folder). Safe on any thread.
void copyDatabaseFile(const QString& source, const QString& target);

// Drops SQLite's statistics for its query planner (the sqlite_stat tables that ANALYZE writes)
// from `path`, a copy the program made: they steer the planner and hold no data, and no version
// of the program makes them. The tables dropped, none when it had none (the file is then left
// untouched); empty with the cause in `problem` when they could not be dropped. Safe on any
// thread.
std::optional<QStringList> dropPlannerStatistics(const QString& path, QString* problem = nullptr);

} // namespace tallyra
