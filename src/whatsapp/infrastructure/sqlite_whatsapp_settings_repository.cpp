/*
 * Keeps the settings in a single row with id 1. load and save supply the stored executor and the
 * clock's time to the static loadOn and saveOn, which can also be called directly with another
 * executor. A missing row is not an error: loadOn then returns default-constructed settings, and
 * the first save creates the row.
 */
#include "whatsapp/infrastructure/sqlite_whatsapp_settings_repository.h"

#include "db/table/typed_ops.h"
#include "platform/clock.h"
#include "whatsapp/schema/whatsapp_tables.h"

namespace tallyra {

// A null clock falls back to the system clock, so m_clock is used without a check. The database is
// held by reference and must outlive this object.
SqliteWhatsAppSettingsRepository::SqliteWhatsAppSettingsRepository(db::Executor& database,
                                                                 std::shared_ptr<const Clock> clock)
    : m_database(database), m_clock(clock ? std::move(clock) : std::make_shared<SystemClock>())
{
}

QCoro::Task<WhatsAppPersistedSettings> SqliteWhatsAppSettingsRepository::load()
{
    return loadOn(m_database);
}

QCoro::Task<void> SqliteWhatsAppSettingsRepository::save(WhatsAppPersistedSettings settings)
{
    // The clock is read once per save, before the write starts.
    return saveOn(m_database, std::move(settings), m_clock->nowUtc());
}

QCoro::Task<WhatsAppPersistedSettings> SqliteWhatsAppSettingsRepository::loadOn(db::Executor& executor)
{
    auto select = db::selectAll(executor, whatsAppSettingsTable(), QStringLiteral("WHERE id = 1"));
    const std::vector<WhatsAppSettingsRow> rows = co_await std::move(select);
    WhatsAppPersistedSettings settings;
    if (rows.empty())
        co_return settings;
    const WhatsAppSettingsRow& row = rows.front();
    settings.enabled = row.enabled;
    settings.phoneNumberId = row.phoneNumberId;
    settings.wabaId = row.wabaId;
    settings.displayPhone = row.displayPhone;
    settings.connectionVerified = row.connectionVerified;
    co_return settings;
}

QCoro::Task<void> SqliteWhatsAppSettingsRepository::saveOn(db::Executor& executor, WhatsAppPersistedSettings settings,
                                                          QDateTime now)
{
    WhatsAppSettingsCompanion values;
    // The fixed id, together with the conflict target below, makes a second save collide with the
    // first and update that row instead of adding another.
    values.id = qint64(1);
    values.enabled = settings.enabled;
    values.phoneNumberId = settings.phoneNumberId;
    values.wabaId = settings.wabaId;
    values.displayPhone = settings.displayPhone;
    values.connectionVerified = settings.connectionVerified;
    values.updatedAt = now;
    const QStringList target = {QStringLiteral("id")};
    auto write = db::upsertRow(executor, whatsAppSettingsTable(), values, target);
    co_await std::move(write);
}

} // namespace tallyra
