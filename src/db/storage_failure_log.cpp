/*
 * Names the SQLite result codes that concern storage, and uses an empty name as the sign that a
 * failure is not to be logged.
 */
#include "db/storage_failure_log.h"

#include "shared/logging/logger.h"

#include <sqlite3.h>

namespace tallyra::db {

QString storageFailureName(int primaryCode)
{
    // The low byte of an extended code is its primary code, so either form works: 778 & 0xff is
    // 10, SQLITE_IOERR.
    switch (primaryCode & 0xff) {
    case SQLITE_PERM: return QStringLiteral("SQLITE_PERM");
    case SQLITE_BUSY: return QStringLiteral("SQLITE_BUSY");
    case SQLITE_LOCKED: return QStringLiteral("SQLITE_LOCKED");
    case SQLITE_NOMEM: return QStringLiteral("SQLITE_NOMEM");
    case SQLITE_READONLY: return QStringLiteral("SQLITE_READONLY");
    case SQLITE_IOERR: return QStringLiteral("SQLITE_IOERR");
    case SQLITE_CORRUPT: return QStringLiteral("SQLITE_CORRUPT");
    case SQLITE_FULL: return QStringLiteral("SQLITE_FULL");
    case SQLITE_CANTOPEN: return QStringLiteral("SQLITE_CANTOPEN");
    case SQLITE_NOTADB: return QStringLiteral("SQLITE_NOTADB");
    default: return {};
    }
}

void logStorageFailure(int primaryCode, int extendedCode, const QString& message, const QString& sql)
{
    const QString name = storageFailureName(primaryCode);
    if (name.isEmpty())
        return;
    // The message and the statement go in through one arg call, so a "%4" inside the message is
    // not taken for the statement's place. The statement is cut to 500 UTF-16 units.
    Logger::get(QStringLiteral("tallyra.db.storage"))
        .severe(QStringLiteral("Database statement failed: %1 (extended code %2): %3; statement: %4")
                    .arg(name)
                    .arg(extendedCode)
                    .arg(message, sql.left(500)));
}

} // namespace tallyra::db
