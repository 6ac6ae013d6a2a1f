#pragma once

#include <QString>

namespace tallyra::db {

// A statement that failed because of the file or the disk (read-only, full, I/O, locked,
// damaged) is logged with SQLite's code name, whatever the caller then shows: a screen's
// "No se pudo registrar el pago." alone never tells why. Constraint and syntax failures are
// the caller's business and are not logged here. Safe on the worker thread. The statement's
// text is logged, never its bound values (they hold the studio's data).
void logStorageFailure(int primaryCode, int extendedCode, const QString& message, const QString& sql);

// "SQLITE_READONLY", "SQLITE_FULL", …; empty for a code that is not about the storage.
QString storageFailureName(int primaryCode);

} // namespace tallyra::db
