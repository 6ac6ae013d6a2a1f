/*
 * Reads the backup values from the store and publishes them through one signal. The first load,
 * each refresh and each successful save of the retention end in a new read. The coroutines are
 * static and reach the provider through a QPointer, since it may be destroyed while they wait.
 */
#include "settings/application/auto_backup_config_provider.h"

namespace tallyra {

AutoBackupConfigProvider::AutoBackupConfigProvider(std::shared_ptr<AppPreferencesRepository> repository,
                                                   db::Executor& executor, QObject* parent)
    : QObject(parent)
    , m_repository(std::move(repository))
    , m_executor(&executor)
{
}

void AutoBackupConfigProvider::load()
{
    if (m_started)
        return;
    refresh();
}

void AutoBackupConfigProvider::refresh()
{
    // Set here and not in load(), so a refresh that comes first turns a later load() into a no-op.
    m_started = true;
    // Two quick refreshes run as generations 1 and 2; if 1 finishes last, it no longer matches
    // m_generation and is dropped.
    read(this, m_repository, m_executor, ++m_generation);
}

QCoro::Task<void> AutoBackupConfigProvider::saveRetention(BackupRetention retention)
{
    return storeRetention(this, m_repository, m_executor, retention);
}

QCoro::Task<void> AutoBackupConfigProvider::storeRetention(QPointer<AutoBackupConfigProvider> self,
                                                           std::shared_ptr<AppPreferencesRepository> repository,
                                                           db::Executor* executor, BackupRetention retention)
{
    auto save = repository->setAutoBackupRetention(*executor, retention);
    // A failed save throws from here to the caller and skips the refresh.
    co_await std::move(save);
    if (self)
        self->refresh();
}

QCoro::Task<void> AutoBackupConfigProvider::read(QPointer<AutoBackupConfigProvider> self,
                                                 std::shared_ptr<AppPreferencesRepository> repository,
                                                 db::Executor* executor, quint64 generation)
{
    std::optional<AutoBackupConfig> value;
    std::exception_ptr failure;
    try {
        auto task = repository->readAutoBackupConfig(*executor);
        value = co_await std::move(task);
    } catch (...) {
        failure = std::current_exception();
    }
    // Only the latest read counts.
    if (!self || generation != self->m_generation)
        co_return;
    // m_value is left alone, so the last value read stays available beside the error.
    if (failure) {
        self->m_state = State::error;
        self->m_error = failure;
    } else {
        self->m_state = State::data;
        self->m_value = value;
        self->m_error = nullptr;
    }
    Q_EMIT self->changed();
}

} // namespace tallyra
