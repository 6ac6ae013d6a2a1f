#pragma once

#include "db/schema_shape.h"
#include "db/schema_version.h"

#include <QString>

#include <functional>

namespace tallyra {

// The sidecar that a staged restore leaves beside the database file.
QString pendingRestorePath(const QString& databaseFile);

// Where a sidecar that failed its checks is set aside, next to the database.
QString rejectedRestorePath(const QString& databaseFile);

// `linkRefused`: a symbolic link stood at the sidecar's name. Its target is neither read nor
// touched; the link itself is moved aside like a rejected sidecar.
enum class PendingRestoreOutcome { none, applied, rejected, linkRefused };

// Puts a staged restore in place before any connection to the file exists. The sidecar is
// first copied beside the database and the copy read as SQLite (the planner's statistics of an
// ANALYZE dropped from it, said through `warn`): it must pass integrity_check, carry a schema
// version from 1 to `supportedVersion` and hold only what the program makes (what `known` gives,
// asked only when there is a sidecar to check; a sidecar of an earlier version is judged as the
// upgrade steps leave it; without `known`, at least no trigger and no view);
// otherwise it is moved aside (rejected), the live file is
// not touched and `warn` says why. Throws the file system's error when the
// sidecar cannot be read or copied (it stays for the next start). A sidecar that cannot be
// removed after it was applied is moved aside or stamped as applied, so it is never applied
// twice. Runs on the database worker, which has no log: warnings go to `warn`.
PendingRestoreOutcome applyPendingRestoreIfNeeded(const QString& databaseFile,
                                                  const std::function<void(const QString&)>& warn = {},
                                                  int supportedVersion = db::kSchemaVersion,
                                                  const db::KnownSchema* (*known)() = nullptr);

} // namespace tallyra
