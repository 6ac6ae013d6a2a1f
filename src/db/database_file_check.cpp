/*
 * Runs one job on a database file over a private SQLite connection that is closed again before
 * returning: checking it, copying it or dropping its planner statistics. The three functions share
 * no state and do not call one another, so each configures its own handle. They report failure
 * differently: the check fills in its result, the copy throws, and the drop returns an empty
 * optional with the cause in an out parameter.
 */
#include "db/database_file_check.h"

#include "db/sqlite/storage_failure.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <sqlite3.h>

namespace tallyra {

namespace {
// With a handle, the text and code come from the connection's latest error and `rc` is ignored, so
// call this before another SQLite call on `db` replaces it. A failed open can leave no handle at
// all when memory runs out; then `rc` alone gives the text.
QString errorOf(sqlite3* db, int rc)
{
    const QString text = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(rc));
    return QStringLiteral("%1 (código %2)").arg(text).arg(db ? sqlite3_extended_errcode(db) : rc);
}

// A handful of problems is enough to tell why; integrity_check can list thousands.
constexpr int kProblemsShown = 5;
} // namespace

DatabaseFileCheck checkDatabaseFile(const QString& path)
{
    DatabaseFileCheck result;
    sqlite3* db = nullptr;
    const QByteArray name = QFile::encodeName(path);
    int rc = sqlite3_open_v2(name.constData(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        result.problem = errorOf(db, rc);
        // SQLite usually hands back a handle even when opening fails, and it must still be closed;
        // closing a null one does nothing.
        sqlite3_close_v2(db);
        return result;
    }
    sqlite3_extended_result_codes(db, 1);
    // The live file may be mid-commit on the worker: wait for its lock rather than fail.
    sqlite3_busy_timeout(db, 5000);

    sqlite3_stmt* statement = nullptr;
    rc = sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &statement, nullptr);
    // Opening alone does not prove the file is a database, since SQLite reads it lazily; this
    // first step is where a foreign file fails.
    if (rc == SQLITE_OK && (rc = sqlite3_step(statement)) == SQLITE_ROW) {
        result.readable = true;
        result.userVersion = sqlite3_column_int(statement, 0);
    } else {
        result.problem = errorOf(db, rc);
    }
    sqlite3_finalize(statement);

    if (result.readable) {
        QStringList problems;
        rc = sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &statement, nullptr);
        bool failed = rc != SQLITE_OK;
        while (!failed && (rc = sqlite3_step(statement)) == SQLITE_ROW) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
            const QString line = text ? QString::fromUtf8(text) : QString();
            // Rows past the fifth add no text but the file still counts as damaged: with seven bad
            // rows, five are joined into the message. A null text becomes an empty line, which is
            // not "ok" and so counts as a problem too.
            if (line != QLatin1String("ok") && problems.size() < kProblemsShown)
                problems << line;
            if (line != QLatin1String("ok"))
                result.problem = QStringLiteral("integrity_check: ") + problems.join(QStringLiteral("; "));
        }
        // The loop also ends on an error in mid-check; only SQLITE_DONE means that the whole check
        // ran. The error text then replaces any problems gathered so far.
        if (!failed && rc != SQLITE_DONE)
            failed = true;
        if (failed)
            result.problem = QStringLiteral("integrity_check: ") + errorOf(db, rc);
        sqlite3_finalize(statement);
        result.intact = !failed && problems.isEmpty();
        if (result.intact)
            result.problem.clear();
    }
    sqlite3_close_v2(db);
    return result;
}

void copyDatabaseFile(const QString& source, const QString& target)
{
    sqlite3* db = nullptr;
    const QByteArray name = QFile::encodeName(source);
    int rc = sqlite3_open_v2(name.constData(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
    sqlite3_stmt* statement = nullptr;
    if (rc == SQLITE_OK) {
        sqlite3_extended_result_codes(db, 1);
        sqlite3_busy_timeout(db, 5000);
        // The target is bound, never spliced into the statement: any file name works.
        rc = sqlite3_prepare_v2(db, "VACUUM INTO ?", -1, &statement, nullptr);
        if (rc == SQLITE_OK) {
            const QByteArray into = QFile::encodeName(target);
            // SQLITE_TRANSIENT makes SQLite copy the bytes, because `into` is gone by the time the
            // statement is stepped.
            rc = sqlite3_bind_text(statement, 1, into.constData(), int(into.size()), SQLITE_TRANSIENT);
        }
        if (rc == SQLITE_OK)
            rc = sqlite3_step(statement);
    }
    if (rc == SQLITE_DONE || rc == SQLITE_OK) {
        sqlite3_finalize(statement);
        sqlite3_close_v2(db);
        return;
    }
    // Code and message are taken before the handle is closed, as both belong to the connection.
    const int extended = db ? sqlite3_extended_errcode(db) : rc;
    const QString message = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(rc));
    sqlite3_finalize(statement);
    sqlite3_close_v2(db);
    // The source is only read: a read that fails says the source cannot be read whole, anything
    // else of the storage is the target's disk.
    const bool reading = extended == SQLITE_IOERR_READ || extended == SQLITE_IOERR_SHORT_READ;
    if (db::isStorageFailureCode(extended) && !reading) {
        // The low byte is the primary code: a failed write, 778, gives 10 (SQLITE_IOERR), while
        // the extended code keeps the detail.
        db::StorageFailureException failure(extended & 0xff, extended, message, QStringLiteral("VACUUM INTO ?"));
        failure.setFolder(QFileInfo(target).absolutePath());
        throw failure;
    }
    throw db::SqliteException(extended & 0xff, extended, message, QStringLiteral("VACUUM INTO ?"));
}

std::optional<QStringList> dropPlannerStatistics(const QString& path, QString* problem)
{
    // Every name SQLite has used for them; a file from another build may hold sqlite_stat4.
    static const char* const kStatistics[] = {"sqlite_stat1", "sqlite_stat2", "sqlite_stat3", "sqlite_stat4"};
    sqlite3* db = nullptr;
    const QByteArray name = QFile::encodeName(path);
    // Without SQLITE_OPEN_CREATE a missing file is an error instead of a new empty database.
    int rc = sqlite3_open_v2(name.constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    QStringList dropped;
    if (rc == SQLITE_OK) {
        sqlite3_extended_result_codes(db, 1);
        // The file is not yet known to be the program's: nothing of its schema runs.
        sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
        sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
        sqlite3_stmt* statement = nullptr;
        rc = sqlite3_prepare_v2(db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?", -1, &statement,
                                nullptr);
        for (const char* table : kStatistics) {
            if (rc != SQLITE_OK)
                break;
            // A statement that has been stepped refuses new bindings until it is reset.
            sqlite3_reset(statement);
            sqlite3_bind_text(statement, 1, table, -1, SQLITE_STATIC);
            rc = sqlite3_step(statement);
            if (rc == SQLITE_ROW)
                dropped << QString::fromLatin1(table);
            // Found and not found both count as success, so `rc` stops the loop only on a real
            // error.
            rc = rc == SQLITE_ROW || rc == SQLITE_DONE ? SQLITE_OK : rc;
        }
        // The lookup must be finished before the drops: SQLite refuses to drop a table while a
        // read is still active on the connection.
        sqlite3_finalize(statement);
        if (rc == SQLITE_OK && !dropped.isEmpty()) {
            // The names are the fixed ones above, never the file's text.
            QString drops = QStringLiteral("BEGIN IMMEDIATE;");
            for (const QString& table : dropped)
                drops += QStringLiteral("DROP TABLE main.%1;").arg(table);
            drops += QStringLiteral("COMMIT;");
            // All drops share one transaction, so either every listed table goes or none does.
            // Execution stops at the first error, which can leave the transaction open.
            rc = sqlite3_exec(db, drops.toUtf8().constData(), nullptr, nullptr, nullptr);
        }
    }
    std::optional<QStringList> result;
    // An empty list is still a success; only a failure leaves the optional without a value. The
    // error is read here, before the ROLLBACK below can replace it.
    if (rc == SQLITE_OK)
        result = dropped;
    else if (problem)
        *problem = errorOf(db, rc);
    if (db && !sqlite3_get_autocommit(db))
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close_v2(db);
    return result;
}

} // namespace tallyra
