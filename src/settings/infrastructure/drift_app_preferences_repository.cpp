/*
 * Reads and writes the application's preferences, which live in row 1 of app_preferences. Typed
 * getters load the whole row through readRow and pick what they need; typed setters fill one field
 * of a value set and hand it to writeTyped, which adds the id and the save time. The remaining
 * switches go by column name through small SQL helpers that are strict or lenient about the stored
 * type. Reads do not create the row: without it they return defaults, and the first write creates
 * it. Nothing is cached here, so each getter queries the database again.
 */
#include "settings/infrastructure/drift_app_preferences_repository.h"

#include "db/sqlite/executor.h"
#include "db/schema/app_preferences_table.h"
#include "db/table/typed_ops.h"
#include "platform/clock.h"
#include "shared/logging/logger.h"

namespace tallyra {

namespace {

// The getter and the setter of a switch share one of these names, so both address the same column.
const QString kShowRevertedDeletedCtaCte = QStringLiteral("show_reverted_deleted_cta_cte");
const QString kShowRevertedDeletedPagos = QStringLiteral("show_reverted_deleted_pagos");
const QString kShowRevertedDeletedDevengamientos = QStringLiteral("show_reverted_deleted_devengamientos");
const QString kNavSidebarCollapsed = QStringLiteral("nav_sidebar_collapsed");

Logger repoLogger()
{
    return Logger::get(QStringLiteral("tallyra.settings.app_preferences_repo"));
}

// The column name is spliced into the text because an SQL parameter can stand for a value but not
// for an identifier; pass fixed column names only.
QString selectColumnSql(const QString& column)
{
    return QStringLiteral("SELECT %1 FROM app_preferences WHERE id = 1").arg(column);
}

// The plain columns are written as an upsert of row 1: a missing row is recreated (the other
// columns at their defaults) instead of the write silently changing nothing.
QString upsertColumnsSql(const QStringList& columns)
{
    // For enable_arca_production and updated_at the insert part reads "(id,
    // enable_arca_production, updated_at) VALUES (1, ?, ?)", and each column is then set from
    // excluded, the row the insert tried to add. The caller's parameters must follow the order of
    // the columns.
    QStringList placeholders;
    QStringList sets;
    for (const QString& column : columns) {
        placeholders << QStringLiteral("?");
        sets << column + QStringLiteral(" = excluded.") + column;
    }
    return QStringLiteral("INSERT INTO app_preferences (id, %1) VALUES (1, %2) ON CONFLICT (id) DO UPDATE SET %3")
        .arg(columns.join(QStringLiteral(", ")), placeholders.join(QStringLiteral(", ")),
             sets.join(QStringLiteral(", ")));
}

// Integer (0 is off) or a missing row; any other stored value reads as off.
bool lenientSwitch(const db::QueryResult& result)
{
    if (result.isEmpty())
        return false;
    const db::SqlValue& value = result.scalar();
    // A stored 1 or 2 reads as on; NULL or a text value fails this test and falls through to off.
    if (const auto* number = std::get_if<qint64>(&value))
        return *number != 0;
    return false;
}

} // namespace

DriftAppPreferencesRepository::DriftAppPreferencesRepository(db::DatabaseConnection& database,
                                                             std::shared_ptr<const Clock> clock)
    : m_database(database), m_clock(clock ? std::move(clock) : std::make_shared<SystemClock>())
{
}

DriftAppPreferencesRepository::~DriftAppPreferencesRepository() = default;

// The upserts rely on id being unique, so at most one row comes back; nullopt lets each getter
// choose its own default.
QCoro::Task<std::optional<AppPreferencesRow>> DriftAppPreferencesRepository::readRow()
{
    auto select = db::selectAll(m_database, appPreferencesTable(), QStringLiteral("WHERE id = 1"));
    const std::vector<AppPreferencesRow> rows = co_await std::move(select);
    if (rows.empty())
        co_return std::nullopt;
    co_return rows.front();
}

// Every typed setter: id 1, the one column and the save time; other columns stay absent, so an
// existing row keeps them and a missing row is created with their defaults.
QCoro::Task<void> DriftAppPreferencesRepository::writeTyped(AppPreferencesCompanion values)
{
    values.id = qint64(1);
    // Stamped here, after the caller has filled its field, so the typed setters share one save
    // time rule without naming the column.
    values.updatedAt = m_clock->nowUtc();
    const QStringList target = {QStringLiteral("id")};
    auto write = db::upsertRow(m_database, appPreferencesTable(), values, target);
    co_await std::move(write);
}

QCoro::Task<UiSize> DriftAppPreferencesRepository::getUiSize()
{
    const std::optional<AppPreferencesRow> row = co_await readRow();
    // An unknown stored size code makes this getter fail with ArgumentValueError; theme mode and
    // palette fall back to a default instead.
    co_return row ? uiSizeFromCode(row->uiSize) : kDefaultUiSize;
}

QCoro::Task<void> DriftAppPreferencesRepository::setUiSize(UiSize value)
{
    // A fresh value set carries just the size, so saving it leaves the other preferences alone. It
    // is moved into writeTyped's coroutine, which keeps it after this function has returned the
    // task.
    AppPreferencesCompanion values;
    values.uiSize = codeOf(value);
    return writeTyped(std::move(values));
}

QCoro::Task<ThemeModeChoice> DriftAppPreferencesRepository::getThemeMode()
{
    const std::optional<AppPreferencesRow> row = co_await readRow();
    co_return row ? themeModeFromCodeOrSystem(row->themeMode) : kDefaultThemeMode;
}

QCoro::Task<void> DriftAppPreferencesRepository::setThemeMode(ThemeModeChoice value)
{
    AppPreferencesCompanion values;
    values.themeMode = codeOf(value);
    return writeTyped(std::move(values));
}

QCoro::Task<Palette> DriftAppPreferencesRepository::getPalette()
{
    const std::optional<AppPreferencesRow> row = co_await readRow();
    co_return row ? paletteFromStoredCode(row->palette) : kDefaultPalette;
}

QCoro::Task<void> DriftAppPreferencesRepository::setPalette(Palette value)
{
    AppPreferencesCompanion values;
    values.palette = codeOf(value);
    return writeTyped(std::move(values));
}

QCoro::Task<bool> DriftAppPreferencesRepository::getEnableSubcategorias()
{
    const std::optional<AppPreferencesRow> row = co_await readRow();
    // A missing row reads as on here, unlike the two typed switches that follow, which then read
    // as off.
    co_return row ? row->enableSubcategorias : true;
}

QCoro::Task<void> DriftAppPreferencesRepository::setEnableSubcategorias(bool value)
{
    AppPreferencesCompanion values;
    values.enableSubcategorias = value;
    return writeTyped(std::move(values));
}

QCoro::Task<bool> DriftAppPreferencesRepository::getEnableClientGroups()
{
    const std::optional<AppPreferencesRow> row = co_await readRow();
    co_return row ? row->enableClientGroups : false;
}

QCoro::Task<void> DriftAppPreferencesRepository::setEnableClientGroups(bool value)
{
    AppPreferencesCompanion values;
    values.enableClientGroups = value;
    return writeTyped(std::move(values));
}

QCoro::Task<bool> DriftAppPreferencesRepository::getDocumentsModuleSeenV1()
{
    const std::optional<AppPreferencesRow> row = co_await readRow();
    co_return row ? row->documentsModuleSeenV1 : false;
}

QCoro::Task<void> DriftAppPreferencesRepository::setDocumentsModuleSeenV1(bool value)
{
    AppPreferencesCompanion values;
    values.documentsModuleSeenV1 = value;
    return writeTyped(std::move(values));
}

QCoro::Task<int> DriftAppPreferencesRepository::getVaultAutoLockSeconds()
{
    const std::optional<AppPreferencesRow> row = co_await readRow();
    // Without a row the delay is 600 seconds, that is ten minutes.
    co_return row ? int(row->vaultAutoLockSeconds) : 600;
}

QCoro::Task<void> DriftAppPreferencesRepository::setVaultAutoLockSeconds(int seconds)
{
    AppPreferencesCompanion values;
    values.vaultAutoLockSeconds = qint64(seconds);
    return writeTyped(std::move(values));
}

QCoro::Task<AutoBackupConfig> DriftAppPreferencesRepository::readAutoBackupConfig()
{
    const std::optional<AppPreferencesRow> row = co_await readRow();
    AutoBackupConfig config;
    if (!row)
        co_return config;
    // When no backup time is stored, config keeps its initial value. Otherwise the number counts
    // milliseconds in UTC: 1000 is one second after the start of 1970.
    if (row->lastAutoBackupAt)
        config.lastAutoBackupAt = QDateTime::fromMSecsSinceEpoch(*row->lastAutoBackupAt, Qt::UTC);
    // The backup time is already in config, so a retention that the type rejects costs just that
    // field and not the whole read.
    try {
        config.retention = BackupRetention(int(row->autoBackupRetention));
    } catch (const BackupRetentionOutOfRange&) {
        repoLogger().warning(QStringLiteral("failed to read app_preferences row (auto_backup_retention=%1 out of "
                                            "range; falling back to %2)")
                                 .arg(row->autoBackupRetention)
                                 .arg(BackupRetention::kDefault),
                             std::current_exception());
        // The stored number is not corrected, so later reads warn again until a valid retention is
        // saved.
        config.retention = BackupRetention();
    }
    co_return config;
}

QCoro::Task<void> DriftAppPreferencesRepository::setLastAutoBackupAt(QDateTime instant)
{
    AppPreferencesCompanion values;
    // The count is taken from the UTC epoch whatever the time zone of the instant, which matches
    // how readAutoBackupConfig turns it back.
    values.lastAutoBackupAt = std::optional<qint64>(instant.toMSecsSinceEpoch());
    return writeTyped(std::move(values));
}

QCoro::Task<void> DriftAppPreferencesRepository::setAutoBackupRetention(BackupRetention retention)
{
    AppPreferencesCompanion values;
    values.autoBackupRetention = qint64(retention.value());
    return writeTyped(std::move(values));
}

// Integer or NULL only; another kind of value is a fault the caller must see.
QCoro::Task<bool> DriftAppPreferencesRepository::readStrictSwitch(QString column)
{
    auto select = m_database.select(selectColumnSql(column));
    const db::QueryResult result = co_await std::move(select);
    if (result.isEmpty())
        co_return false;
    const db::SqlValue& value = result.scalar();
    // NULL is tested apart from the other non-integers because it means off, while text, for
    // instance, goes on to the throw.
    if (db::isNull(value))
        co_return false;
    if (const auto* number = std::get_if<qint64>(&value))
        co_return *number != 0;
    throw PreferenceValueTypeError(QStringLiteral("%1 holds %2, not an integer").arg(column, db::sqlValueText(value)));
}

// The column is taken by value so that the coroutine holds its own copy while the query is
// pending.
QCoro::Task<bool> DriftAppPreferencesRepository::readLenientSwitch(QString column)
{
    auto select = m_database.select(selectColumnSql(column));
    const db::QueryResult result = co_await std::move(select);
    co_return lenientSwitch(result);
}

// Saves one switch as 0 or 1. Unlike writeTyped, it leaves updated_at alone on an existing row.
QCoro::Task<void> DriftAppPreferencesRepository::writeSwitch(QString column, bool value)
{
    db::SqlParams params;
    params.emplace_back(qint64(value ? 1 : 0));
    auto write = m_database.execute(upsertColumnsSql({column}), std::move(params));
    co_await std::move(write);
}

QCoro::Task<bool> DriftAppPreferencesRepository::getShowRevertedDeletedCtaCte()
{
    return readStrictSwitch(kShowRevertedDeletedCtaCte);
}

QCoro::Task<void> DriftAppPreferencesRepository::setShowRevertedDeletedCtaCte(bool value)
{
    return writeSwitch(kShowRevertedDeletedCtaCte, value);
}

QCoro::Task<bool> DriftAppPreferencesRepository::getShowRevertedDeletedPagos()
{
    return readStrictSwitch(kShowRevertedDeletedPagos);
}

QCoro::Task<void> DriftAppPreferencesRepository::setShowRevertedDeletedPagos(bool value)
{
    return writeSwitch(kShowRevertedDeletedPagos, value);
}

QCoro::Task<bool> DriftAppPreferencesRepository::getShowRevertedDeletedDevengamientos()
{
    return readStrictSwitch(kShowRevertedDeletedDevengamientos);
}

QCoro::Task<void> DriftAppPreferencesRepository::setShowRevertedDeletedDevengamientos(bool value)
{
    return writeSwitch(kShowRevertedDeletedDevengamientos, value);
}

QCoro::Task<bool> DriftAppPreferencesRepository::getArcaProductionEnabled()
{
    // A value of the wrong type reads as off, like a missing row, but a failed query still reaches
    // the caller.
    return readLenientSwitch(QStringLiteral("enable_arca_production"));
}

QCoro::Task<void> DriftAppPreferencesRepository::setArcaProductionEnabled(bool value)
{
    // The plain column's change also stamps the row's save time, in whole seconds like the typed writes.
    db::SqlParams params;
    // These two parameters follow the order of the columns list below; reordering one alone would
    // store the time in the switch.
    params.emplace_back(qint64(value ? 1 : 0));
    params.emplace_back(qint64(m_clock->nowUtc().toSecsSinceEpoch()));
    const QStringList columns = {QStringLiteral("enable_arca_production"), QStringLiteral("updated_at")};
    auto write = m_database.execute(upsertColumnsSql(columns), std::move(params));
    co_await std::move(write);
}

QCoro::Task<bool> DriftAppPreferencesRepository::getNavSidebarCollapsed()
{
    // The rail must always come up: a file without the column (or any other failure) reads as expanded.
    try {
        // The wait must happen inside the try: returning the task unawaited would let its failure
        // reach the caller past the handler.
        auto read = readLenientSwitch(kNavSidebarCollapsed);
        co_return co_await std::move(read);
    } catch (...) {
        co_return false;
    }
}

QCoro::Task<void> DriftAppPreferencesRepository::setNavSidebarCollapsed(bool value)
{
    return writeSwitch(kNavSidebarCollapsed, value);
}

} // namespace tallyra
