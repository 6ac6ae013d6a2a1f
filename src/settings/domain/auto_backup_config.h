#pragma once

#include "settings/domain/backup_retention.h"

#include <QDateTime>

#include <optional>

namespace tallyra {

// The automatic-backup state kept in the preferences row.
struct AutoBackupConfig {
    std::optional<QDateTime> lastAutoBackupAt; // UTC
    BackupRetention retention;

    // "AutoBackupConfig(lastAutoBackupAt: <instant or null>, retention: BackupRetention(<n>))".
    QString toString() const;
    bool operator==(const AutoBackupConfig&) const = default;
};

} // namespace tallyra
