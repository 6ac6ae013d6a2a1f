#pragma once

#include <QString>

#include <functional>

namespace tallyra {

// The sidecar that a staged restore leaves beside the database file.
QString pendingRestorePath(const QString& databaseFile);

// Puts a staged restore in place before any connection to the file exists. Answers true
// when a sidecar was applied. Throws the file system's error when copying fails. A sidecar
// that cannot be removed afterwards is moved aside or stamped as applied, so it is never
// applied twice. Runs on the database worker, which has no log: warnings go to `warn`.
bool applyPendingRestoreIfNeeded(const QString& databaseFile,
                                 const std::function<void(const QString&)>& warn = {});

} // namespace tallyra
