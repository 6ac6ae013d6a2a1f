/*
 * Maps the studio settings to and from the single table row with id 1. Reading turns the row into
 * domain values, and text that is empty or does not parse becomes none. Saving goes the other way:
 * companionOf fills every column, then saveOn compares the three parsed columns with what is
 * stored and upserts the result. The clock only supplies the update time.
 */
#include "settings/infrastructure/sqlite_studio_settings_repository.h"

#include "settings/schema/studio_settings_table.h"
#include "db/table/typed_ops.h"
#include "platform/clock.h"

namespace tallyra {

namespace {

// Only the empty text counts as nothing; blanks are kept as typed.
std::optional<QString> textOrNone(const std::optional<QString>& stored)
{
    if (!stored || stored->isEmpty())
        return std::nullopt;
    return stored;
}

StudioSettingsCompanion companionOf(const StudioSettings& settings, const QDateTime& now)
{
    StudioSettingsCompanion values;
    // The fixed id makes every save land on the same row, the one that get() and saveOn select.
    values.id = qint64(1);
    values.name = settings.name;
    // CUIT, phone and e-mail are stored as the plain text of their value objects, which fromRow
    // must be able to parse again.
    values.cuit = settings.cuit ? std::optional<QString>(settings.cuit->digits()) : std::nullopt;
    values.address = settings.address;
    values.phone = settings.phone ? std::optional<QString>(settings.phone->digits()) : std::nullopt;
    values.email = settings.email ? std::optional<QString>(settings.email->address()) : std::nullopt;
    values.logoPath = settings.logoPath;
    values.backupDir = settings.backupDir;
    values.updatedAt = now;
    // Stored as milliseconds since the epoch, so one second after it is 1000; fromRow rebuilds the
    // same instant in UTC.
    values.emailSyncedAt = settings.emailSyncedAt
        ? std::optional<qint64>(settings.emailSyncedAt->toMSecsSinceEpoch())
        : std::nullopt;
    values.condicionIva = settings.condicionIva;
    values.sitioWeb = settings.sitioWeb;
    values.leyendaPie = settings.leyendaPie;
    const FiscalHeaderToggles& toggles = settings.headerToggles;
    values.showCuit = toggles.showCuit;
    values.showAddress = toggles.showAddress;
    values.showPhone = toggles.showPhone;
    values.showEmail = toggles.showEmail;
    values.showLogo = toggles.showLogo;
    values.showLegend = toggles.showLegend;
    values.showWebsite = toggles.showWebsite;
    values.showIva = toggles.showIva;
    return values;
}

// The stored text, when the column holds one that no longer parses.
template <typename ParseFn>
std::optional<QString> unparseableText(const db::SqlValue& stored, ParseFn tryParse)
{
    // get_if gives null for a NULL column or a value of another type, so neither counts as text
    // worth keeping.
    const QString* text = std::get_if<QString>(&stored);
    if (!text || text->isEmpty() || tryParse(*text))
        return std::nullopt;
    return *text;
}

// The new value wins; the old text fills the slot only when the new one is none. If the stored
// text still parses, storedText is none too, so clearing a valid CUIT really erases it. The slot
// must already have been assigned, because its value is read.
void keepUnparseable(db::Value<std::optional<QString>>& slot, const std::optional<QString>& storedText)
{
    if (!slot.value() && storedText)
        slot = storedText;
}

// The stored texts are read before the upsert, since afterwards the old ones would be gone.
QCoro::Task<void> saveOn(db::Executor& executor, StudioSettingsCompanion values)
{
    // The column order matters: the code below takes row[0] as cuit, row[1] as phone and row[2] as
    // email.
    auto select = executor.select(QStringLiteral("SELECT cuit, phone, email FROM studio_settings WHERE id = 1"));
    const db::QueryResult stored = co_await std::move(select);
    // On the first save there is no row yet and so nothing to keep.
    if (!stored.isEmpty()) {
        const std::vector<db::SqlValue>& row = stored.rows.front();
        keepUnparseable(values.cuit, unparseableText(row[0], [](const QString& t) { return Cuit::tryParse(t); }));
        keepUnparseable(values.phone,
                        unparseableText(row[1], [](const QString& t) { return PhoneNumber::tryParse(t); }));
        keepUnparseable(values.email, unparseableText(row[2], [](const QString& t) { return Email::tryParse(t); }));
    }
    const QStringList target = {QStringLiteral("id")};
    auto write = db::upsertRow(executor, studioSettingsTable(), values, target);
    co_await std::move(write);
}

} // namespace

// A null clock is replaced by the system clock, so save() can use m_clock without a check.
SqliteStudioSettingsRepository::SqliteStudioSettingsRepository(std::shared_ptr<const Clock> clock)
    : m_clock(clock ? std::move(clock) : std::make_shared<SystemClock>())
{
}

SqliteStudioSettingsRepository::~SqliteStudioSettingsRepository() = default;

StudioSettings SqliteStudioSettingsRepository::fromRow(const StudioSettingsRow& row)
{
    StudioSettings settings;
    settings.name = row.name;
    settings.cuit = Cuit::tryParse(row.cuit);
    settings.address = textOrNone(row.address);
    settings.phone = PhoneNumber::tryParse(row.phone);
    settings.email = Email::tryParse(row.email);
    settings.logoPath = textOrNone(row.logoPath);
    if (row.emailSyncedAt)
        settings.emailSyncedAt = QDateTime::fromMSecsSinceEpoch(*row.emailSyncedAt, Qt::UTC);
    settings.backupDir = textOrNone(row.backupDir);
    settings.condicionIva = textOrNone(row.condicionIva);
    settings.sitioWeb = textOrNone(row.sitioWeb);
    settings.leyendaPie = textOrNone(row.leyendaPie);
    // The toggles are filled by position, so this order must match FiscalHeaderToggles; two
    // swapped flags would still compile.
    settings.headerToggles = FiscalHeaderToggles{row.showCuit,  row.showAddress, row.showPhone,   row.showEmail,
                                                 row.showLogo,  row.showLegend,  row.showWebsite, row.showIva};
    return settings;
}

QCoro::Task<StudioSettings> SqliteStudioSettingsRepository::get(db::Executor& executor)
{
    auto select = db::selectAll(executor, studioSettingsTable(), QStringLiteral("WHERE id = 1"));
    const std::vector<StudioSettingsRow> rows = co_await std::move(select);
    // A missing row is not an error, and reading does not create it.
    if (rows.empty())
        co_return StudioSettings{};
    co_return fromRow(rows.front());
}

QCoro::Task<void> SqliteStudioSettingsRepository::save(db::Executor& executor, StudioSettings settings)
{
    // The update time is taken once here, before the transaction starts, and changes on every
    // save, even when the settings are the same. The lambda below is not a coroutine: it hands
    // saveOn its own copy of the values, so the running task does not depend on the lambda's
    // capture.
    StudioSettingsCompanion values = companionOf(settings, m_clock->nowUtc());
    // Read and write in one transaction, so the kept texts are the ones being overwritten.
    auto task = db::inTransaction(executor, [values](db::Executor& tx) { return saveOn(tx, values); });
    co_await std::move(task);
}

} // namespace tallyra
