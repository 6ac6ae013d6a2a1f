#pragma once

#include <QString>

namespace tallyra {

// A staged restore: the safety snapshot of the current database written before staging.
struct RestoreResult {
    QString snapshotFile;
};

} // namespace tallyra
