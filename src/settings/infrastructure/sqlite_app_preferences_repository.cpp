/*
 * Reads and writes the application's preferences in row 1 of app_preferences, on an executor that
 * the caller passes to each call. The repository holds only a clock, so the reads and the plain
 * switch writes are free functions, while writeTyped is a member because it stamps the save time.
 * Typed setters fill one field and go through writeTyped; typed getters load the whole row and
 * pick from it. A missing row gives defaults on reading and is created by the first write. The
 * executor is kept by reference, so it must stay alive until the returned task has finished.
 */
#include "settings/infrastructure/sqlite_app_preferences_repository.h"

#include "settings/schema/app_preferences_table.h"
#include "db/table/typed_ops.h"
#include "platform/clock.h"
#include "shared/logging/logger.h"

namespace tallyra {

namespace {

// These names are shared by the getter and the setter of each switch; a different spelling in one
// of them would split the setting over two columns.
const QString kShowRevertedDeletedCtaCte = QStringLiteral("show_reverted_deleted_cta_cte");
const QString kShowRevertedDeletedPagos = QStringLiteral("show_reverted_deleted_pagos");
const QString kShowRevertedDeletedDevengamientos = QStringLiteral("show_reverted_deleted_devengamientos");
const QString kNavSidebarCollapsed = QStringLiteral("nav_sidebar_collapsed");

Logger repoLogger()
{
    return Logger::get(QStringLiteral("tallyra.settings.app_preferences_repo"));
}

// Only fixed column names may be passed: the name becomes part of the SQL text, since a "?" can
// stand for a value but not for a column.
QString selectColumnSql(const QString& column)
{
    return QStringLiteral("SELECT %1 FROM app_preferences WHERE id = 1").arg(column);
}

// The plain columns are written as an upsert of row 1: a missing row is recreated (the other
// columns at their defaults) instead of the write silently changing nothing.
QString upsertColumnsSql(const QStringList& columns)
{
    // For nav_sidebar_collapsed alone the statement is "INSERT INTO app_preferences (id,
    // nav_sidebar_collapsed) VALUES (1, ?) ON CONFLICT (id) DO UPDATE SET nav_sidebar_collapsed =
    // excluded.nav_sidebar_collapsed". Each further column adds one "?" and one assignment, so the
    // parameters must come in the same order as the columns.
    QStringList placeholders;
    QStringList sets;
    for (const QString& column : columns) {
        placeholders << QStringLiteral("?");
        sets << column + QStringLiteral(" = excluded.") + column;
    }
    // Passing the three strings to one arg call fills the places in a single pass, so inserted
    // text is not searched for more place markers.
    return QStringLiteral("INSERT INTO app_preferences (id, %1) VALUES (1, %2) ON CONFLICT (id) DO UPDATE SET %3")
        .arg(columns.join(QStringLiteral(", ")), placeholders.join(QStringLiteral(", ")),
             sets.join(QStringLiteral(", ")));
}

// Integer (0 is off) or a missing row; any other stored value reads as off.
bool lenientSwitch(const db::QueryResult& result)
{
    // The row check comes first because scalar needs a value to return.
    if (result.isEmpty())
        return false;
    const db::SqlValue& value = result.scalar();
    if (const auto* number = std::get_if<qint64>(&value))
        return *number != 0;
    return false;
}

// Returns nullopt rather than a default row, because the fallback differs by preference:
// subcategorias read as on without a row, client groups as off.
QCoro::Task<std::optional<AppPreferencesRow>> readRow(db::Executor& executor)
{
    auto select = db::selectAll(executor, appPreferencesTable(), QStringLiteral("WHERE id = 1"));
    const std::vector<AppPreferencesRow> rows = co_await std::move(select);
    if (rows.empty())
        co_return std::nullopt;
    co_return rows.front();
}

// Integer or NULL only; another kind of value is a fault the caller must see.
QCoro::Task<bool> readStrictSwitch(db::Executor& executor, QString column)
{
    auto select = executor.select(selectColumnSql(column));
    const db::QueryResult result = co_await std::move(select);
    if (result.isEmpty())
        co_return false;
    const db::SqlValue& value = result.scalar();
    // NULL counts as off, so it has to be sorted out before the integer test, whose failure leads
    // to the throw.
    if (db::isNull(value))
        co_return false;
    if (const auto* number = std::get_if<qint64>(&value))
        co_return *number != 0;
    throw PreferenceValueTypeError(QStringLiteral("%1 holds %2, not an integer").arg(column, db::sqlValueText(value)));
}

// Tolerates a wrong type in the column but not a failed query: an error from the select passes
// through to whoever awaits the task.
QCoro::Task<bool> readLenientSwitch(db::Executor& executor, QString column)
{
    auto select = executor.select(selectColumnSql(column));
    const db::QueryResult result = co_await std::move(select);
    co_return lenientSwitch(result);
}

// The bool is stored as 1 or 0, the form both switch readers expect. An existing row keeps its
// updated_at, since only the one column is named.
QCoro::Task<void> writeSwitch(db::Executor& executor, QString column, bool value)
{
    db::SqlParams params;
    params.emplace_back(qint64(value ? 1 : 0));
    auto write = executor.execute(upsertColumnsSql({column}), std::move(params));
    co_await std::move(write);
}

} // namespace

// Passing no clock selects a SystemClock, so writeTyped can use m_clock without a null test; a
// given clock controls the save times.
SqliteAppPreferencesRepository::SqliteAppPreferencesRepository(std::shared_ptr<const Clock> clock)
    : m_clock(clock ? std::move(clock) : std::make_shared<SystemClock>())
{
}

SqliteAppPreferencesRepository::~SqliteAppPreferencesRepository() = default;

// Every typed setter: id 1, the one column and the save time; other columns stay absent, so an
// existing row keeps them and a missing row is created with their defaults.
QCoro::Task<void> SqliteAppPreferencesRepository::writeTyped(db::Executor& executor, AppPreferencesCompanion values)
{
    // The id is both the inserted value and the conflict target below, which is what turns a
    // second save into an update of the same row.
    values.id = qint64(1);
    values.updatedAt = m_clock->nowUtc();
    const QStringList target = {QStringLiteral("id")};
    auto write = db::upsertRow(executor, appPreferencesTable(), values, target);
    co_await std::move(write);
}

QCoro::Task<UiSize> SqliteAppPreferencesRepository::getUiSize(db::Executor& executor)
{
    const std::optional<AppPreferencesRow> row = co_await readRow(executor);
    // The strict conversion is used here, so an unknown stored code fails the task with
    // ArgumentValueError; the default covers just the missing row.
    co_return row ? uiSizeFromCode(row->uiSize) : kDefaultUiSize;
}

QCoro::Task<void> SqliteAppPreferencesRepository::setUiSize(db::Executor& executor, UiSize value)
{
    // Nothing but the size is filled in, so the other preferences keep their stored values. The
    // set is moved into writeTyped's coroutine because this function's locals are gone once it
    // returns the task.
    AppPreferencesCompanion values;
    values.uiSize = codeOf(value);
    return writeTyped(executor, std::move(values));
}

QCoro::Task<ThemeModeChoice> SqliteAppPreferencesRepository::getThemeMode(db::Executor& executor)
{
    const std::optional<AppPreferencesRow> row = co_await readRow(executor);
    // Unknown text and a missing row end in the same value, system, so a bad code cannot make this
    // getter fail.
    co_return row ? themeModeFromCodeOrSystem(row->themeMode) : kDefaultThemeMode;
}

QCoro::Task<void> SqliteAppPreferencesRepository::setThemeMode(db::Executor& executor, ThemeModeChoice value)
{
    AppPreferencesCompanion values;
    values.themeMode = codeOf(value);
    return writeTyped(executor, std::move(values));
}

QCoro::Task<Palette> SqliteAppPreferencesRepository::getPalette(db::Executor& executor)
{
    const std::optional<AppPreferencesRow> row = co_await readRow(executor);
    // A stored code other than "cool" gives warm, which is also the default for a missing row.
    co_return row ? paletteFromStoredCode(row->palette) : kDefaultPalette;
}

QCoro::Task<void> SqliteAppPreferencesRepository::setPalette(db::Executor& executor, Palette value)
{
    AppPreferencesCompanion values;
    values.palette = codeOf(value);
    return writeTyped(executor, std::move(values));
}

QCoro::Task<bool> SqliteAppPreferencesRepository::getEnableSubcategorias(db::Executor& executor)
{
    const std::optional<AppPreferencesRow> row = co_await readRow(executor);
    // On is the default here; the other typed switches default to off when the row is missing.
    co_return row ? row->enableSubcategorias : true;
}

QCoro::Task<void> SqliteAppPreferencesRepository::setEnableSubcategorias(db::Executor& executor, bool value)
{
    AppPreferencesCompanion values;
    values.enableSubcategorias = value;
    return writeTyped(executor, std::move(values));
}

QCoro::Task<bool> SqliteAppPreferencesRepository::getEnableClientGroups(db::Executor& executor)
{
    const std::optional<AppPreferencesRow> row = co_await readRow(executor);
    co_return row ? row->enableClientGroups : false;
}

QCoro::Task<void> SqliteAppPreferencesRepository::setEnableClientGroups(db::Executor& executor, bool value)
{
    AppPreferencesCompanion values;
    values.enableClientGroups = value;
    return writeTyped(executor, std::move(values));
}

QCoro::Task<bool> SqliteAppPreferencesRepository::getDocumentsModuleSeenV1(db::Executor& executor)
{
    const std::optional<AppPreferencesRow> row = co_await readRow(executor);
    co_return row ? row->documentsModuleSeenV1 : false;
}

QCoro::Task<void> SqliteAppPreferencesRepository::setDocumentsModuleSeenV1(db::Executor& executor, bool value)
{
    AppPreferencesCompanion values;
    values.documentsModuleSeenV1 = value;
    return writeTyped(executor, std::move(values));
}

QCoro::Task<int> SqliteAppPreferencesRepository::getVaultAutoLockSeconds(db::Executor& executor)
{
    const std::optional<AppPreferencesRow> row = co_await readRow(executor);
    // The 600 seconds, ten minutes, apply only when the row is missing; a stored number is
    // returned without a range check here.
    co_return row ? int(row->vaultAutoLockSeconds) : 600;
}

QCoro::Task<void> SqliteAppPreferencesRepository::setVaultAutoLockSeconds(db::Executor& executor, int seconds)
{
    AppPreferencesCompanion values;
    values.vaultAutoLockSeconds = qint64(seconds);
    return writeTyped(executor, std::move(values));
}

QCoro::Task<AutoBackupConfig> SqliteAppPreferencesRepository::readAutoBackupConfig(db::Executor& executor)
{
    const std::optional<AppPreferencesRow> row = co_await readRow(executor);
    AutoBackupConfig config;
    if (!row)
        co_return config;
    // A stored time is read as UTC milliseconds, so 60000 is one minute after the start of 1970;
    // without one, config keeps its initial value.
    if (row->lastAutoBackupAt)
        config.lastAutoBackupAt = QDateTime::fromMSecsSinceEpoch(*row->lastAutoBackupAt, Qt::UTC);
    // Only the out-of-range error is caught. The backup time read above survives it, and the
    // retention falls back to its default instead of failing the whole read.
    try {
        config.retention = BackupRetention(int(row->autoBackupRetention));
    } catch (const BackupRetentionOutOfRange&) {
        repoLogger().warning(QStringLiteral("failed to read app_preferences row (auto_backup_retention=%1 out of "
                                            "range; falling back to %2)")
                                 .arg(row->autoBackupRetention)
                                 .arg(BackupRetention::kDefault),
                             std::current_exception());
        // Only the returned config gets the default; the row keeps the rejected number, so the
        // warning comes back on later reads until a new retention is saved.
        config.retention = BackupRetention();
    }
    co_return config;
}

QCoro::Task<void> SqliteAppPreferencesRepository::setLastAutoBackupAt(db::Executor& executor, QDateTime instant)
{
    AppPreferencesCompanion values;
    // Milliseconds from the UTC epoch do not depend on the instant's time zone; any finer fraction
    // is dropped.
    values.lastAutoBackupAt = std::optional<qint64>(instant.toMSecsSinceEpoch());
    return writeTyped(executor, std::move(values));
}

QCoro::Task<void> SqliteAppPreferencesRepository::setAutoBackupRetention(db::Executor& executor,
                                                                        BackupRetention retention)
{
    AppPreferencesCompanion values;
    values.autoBackupRetention = qint64(retention.value());
    return writeTyped(executor, std::move(values));
}

QCoro::Task<bool> SqliteAppPreferencesRepository::getShowRevertedDeletedCtaCte(db::Executor& executor)
{
    // A stored value of the wrong type surfaces as PreferenceValueTypeError when the task is
    // awaited; the three switches of this group share that strict reading.
    return readStrictSwitch(executor, kShowRevertedDeletedCtaCte);
}

QCoro::Task<void> SqliteAppPreferencesRepository::setShowRevertedDeletedCtaCte(db::Executor& executor, bool value)
{
    return writeSwitch(executor, kShowRevertedDeletedCtaCte, value);
}

QCoro::Task<bool> SqliteAppPreferencesRepository::getShowRevertedDeletedPagos(db::Executor& executor)
{
    return readStrictSwitch(executor, kShowRevertedDeletedPagos);
}

QCoro::Task<void> SqliteAppPreferencesRepository::setShowRevertedDeletedPagos(db::Executor& executor, bool value)
{
    return writeSwitch(executor, kShowRevertedDeletedPagos, value);
}

QCoro::Task<bool> SqliteAppPreferencesRepository::getShowRevertedDeletedDevengamientos(db::Executor& executor)
{
    return readStrictSwitch(executor, kShowRevertedDeletedDevengamientos);
}

QCoro::Task<void> SqliteAppPreferencesRepository::setShowRevertedDeletedDevengamientos(db::Executor& executor,
                                                                                      bool value)
{
    return writeSwitch(executor, kShowRevertedDeletedDevengamientos, value);
}

QCoro::Task<bool> SqliteAppPreferencesRepository::getArcaProductionEnabled(db::Executor& executor)
{
    // Read leniently: a stored value that is not an integer leaves production off instead of
    // raising an error.
    return readLenientSwitch(executor, QStringLiteral("enable_arca_production"));
}

QCoro::Task<void> SqliteAppPreferencesRepository::setArcaProductionEnabled(db::Executor& executor, bool value)
{
    // The plain column's change also stamps the row's save time, in whole seconds like the typed writes.
    db::SqlParams params;
    // The switch comes first and the time second because the columns list below names them in that
    // order.
    params.emplace_back(qint64(value ? 1 : 0));
    params.emplace_back(qint64(m_clock->nowUtc().toSecsSinceEpoch()));
    const QStringList columns = {QStringLiteral("enable_arca_production"), QStringLiteral("updated_at")};
    auto write = executor.execute(upsertColumnsSql(columns), std::move(params));
    co_await std::move(write);
}

QCoro::Task<bool> SqliteAppPreferencesRepository::getNavSidebarCollapsed(db::Executor& executor)
{
    // The rail must always come up: a file without the column (or any other failure) reads as expanded.
    try {
        // Awaited within the try so that a failure is thrown here and caught; handing the task
        // straight back would skip the handler.
        auto read = readLenientSwitch(executor, kNavSidebarCollapsed);
        co_return co_await std::move(read);
    } catch (...) {
        co_return false;
    }
}

// Writing has no such catch as the getter: if the column is absent or the write fails, the
// awaiting caller gets the error.
QCoro::Task<void> SqliteAppPreferencesRepository::setNavSidebarCollapsed(db::Executor& executor, bool value)
{
    return writeSwitch(executor, kNavSidebarCollapsed, value);
}

} // namespace tallyra
