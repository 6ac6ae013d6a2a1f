#pragma once

#include "whatsapp/application/whatsapp_settings_repository.h"

#include <memory>

namespace tallyra {

namespace db {
class Executor;
}

class Clock;

// The whatsapp_settings row (id 1) over the database.
class SqliteWhatsAppSettingsRepository final : public WhatsAppSettingsRepository {
public:
    SqliteWhatsAppSettingsRepository(db::Executor& database, std::shared_ptr<const Clock> clock = nullptr);

    QCoro::Task<WhatsAppPersistedSettings> load() override;
    QCoro::Task<void> save(WhatsAppPersistedSettings settings) override;

    static QCoro::Task<WhatsAppPersistedSettings> loadOn(db::Executor& executor);
    // One insert-or-update of row 1; updated_at is now, last_inbound_cursor is left as it is.
    static QCoro::Task<void> saveOn(db::Executor& executor, WhatsAppPersistedSettings settings, QDateTime now);

private:
    db::Executor& m_database;
    std::shared_ptr<const Clock> m_clock;
};

} // namespace tallyra
