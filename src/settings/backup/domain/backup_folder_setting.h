#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

namespace tallyra {

// The studio's chosen folder for manual backups and safety snapshots, read afresh on every call.
class BackupFolderSetting {
public:
    virtual ~BackupFolderSetting() = default;
    virtual QCoro::Task<std::optional<QString>> backupDir() = 0;
};

} // namespace tallyra
