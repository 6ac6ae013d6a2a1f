#pragma once

#include "settings/domain/app_preferences_repository.h"

#include <QObject>
#include <QPointer>

#include <exception>
#include <memory>
#include <optional>

namespace tallyra {

// The automatic-backup values as the backup panel shows them: read from the preferences store
// on `executor` at the first load and again at every refresh (the shell refreshes it after the
// start-up backup).
class AutoBackupConfigProvider : public QObject {
    Q_OBJECT
public:
    enum class State { loading, data, error };

    AutoBackupConfigProvider(std::shared_ptr<AppPreferencesRepository> repository, db::Executor& executor,
                             QObject* parent = nullptr);

    State state() const { return m_state; }
    const std::optional<AutoBackupConfig>& value() const { return m_value; }
    std::exception_ptr error() const { return m_error; }

    // Starts the first read; later calls do nothing.
    void load();
    // Reads again; the last value stays shown until the new one arrives.
    void refresh();
    // Stores how many automatic backups are kept, then reads the values again.
    QCoro::Task<void> saveRetention(BackupRetention retention);

Q_SIGNALS:
    void changed();

private:
    static QCoro::Task<void> read(QPointer<AutoBackupConfigProvider> self,
                                  std::shared_ptr<AppPreferencesRepository> repository, db::Executor* executor,
                                  quint64 generation);
    static QCoro::Task<void> storeRetention(QPointer<AutoBackupConfigProvider> self,
                                            std::shared_ptr<AppPreferencesRepository> repository,
                                            db::Executor* executor, BackupRetention retention);

    std::shared_ptr<AppPreferencesRepository> m_repository;
    db::Executor* m_executor;
    State m_state = State::loading;
    std::optional<AutoBackupConfig> m_value;
    std::exception_ptr m_error;
    bool m_started = false;
    quint64 m_generation = 0;
};

} // namespace tallyra
