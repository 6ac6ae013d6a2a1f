/*
 * Answers whether a database file holds a vault by counting rows over a short-lived SQLite
 * connection. inspectFile moves the blocking work to the pool, and inspect does it there. A
 * failure to open or query ends as unknown, never as absent.
 */
#include "settings/backup/infrastructure/sqlite_vault_presence_detector.h"

#include "platform/work_pool.h"

#include <QCoro/QCoroFuture>

#include <sqlite3.h>

#include <optional>

namespace tallyra {

namespace {
// COUNT(*) of a one-row query; nothing when the statement fails.
std::optional<qint64> count(sqlite3* db, const char* sql)
{
    // Stays null when prepare fails; finalizing null does nothing.
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK) {
        sqlite3_finalize(statement);
        return std::nullopt;
    }
    std::optional<qint64> result;
    const int rc = sqlite3_step(statement);
    if (rc == SQLITE_ROW)
        result = sqlite3_column_type(statement, 0) == SQLITE_NULL ? 0 : sqlite3_column_int64(statement, 0);
    else if (rc == SQLITE_DONE)
        result = 0;
    sqlite3_finalize(statement);
    return result;
}
} // namespace

SqliteVaultPresenceDetector::SqliteVaultPresenceDetector(QString liveDatabasePath)
    : m_liveDatabasePath(std::move(liveDatabasePath))
{
}

QCoro::Task<VaultPresence> SqliteVaultPresenceDetector::inspectFile(QString path)
{
    // The file the user chose may sit on a slow share: opened on the program's pool, not the window.
    auto inspecting = runOnWorkPool([detector = SqliteVaultPresenceDetector(m_liveDatabasePath), path] {
        // Runs on a copy of the detector and of the path, so the job does not depend on this
        // object's lifetime.
        return detector.inspect(path);
    });
    co_return co_await std::move(inspecting);
}

VaultPresence SqliteVaultPresenceDetector::inspect(const QString& path) const
{
    if (path == m_liveDatabasePath)
        return VaultPresence::unknown;

    sqlite3* db = nullptr;
    const QByteArray name = path.toUtf8();
    if (sqlite3_open_v2(name.constData(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOFOLLOW, nullptr) != SQLITE_OK) {
        // SQLite usually gives a handle even when opening fails, and it must still be closed. A
        // path that is a symbolic link also ends here, because of NOFOLLOW.
        sqlite3_close_v2(db);
        return VaultPresence::unknown;
    }
    VaultPresence presence = VaultPresence::unknown;
    const auto tables =
        count(db, "SELECT COUNT(*) AS c FROM sqlite_master WHERE type='table' AND name='master_key_meta'");
    // No table means absent. With the table, 0 rows means absent and 1 or more present; a failed
    // count leaves unknown.
    if (tables) {
        if (*tables == 0) {
            presence = VaultPresence::absent;
        } else if (const auto rows = count(db, "SELECT COUNT(*) AS c FROM master_key_meta")) {
            presence = *rows >= 1 ? VaultPresence::present : VaultPresence::absent;
        }
    }
    sqlite3_close_v2(db);
    return presence;
}

} // namespace tallyra
