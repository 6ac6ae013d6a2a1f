#pragma once

#include <QCoro/QCoroTask>
#include <QDateTime>

#include <optional>

namespace tallyra {

// What the automatic backup reads from the preferences row.
struct AutoBackupState {
    std::optional<QDateTime> lastAutoBackupAt; // UTC
    int retention = 14;                         // already within 3..90
};

// The part of the preferences store the automatic backup needs.
class AutoBackupPreferences {
public:
    virtual ~AutoBackupPreferences() = default;
    virtual QCoro::Task<AutoBackupState> readAutoBackupState() = 0;
    virtual QCoro::Task<void> setLastAutoBackupAt(QDateTime instant) = 0;
};

} // namespace tallyra
