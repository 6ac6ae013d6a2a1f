/*
 * Checks how the app_preferences table is read and written through SqliteAppPreferencesRepository,
 * against a test database whose clock the tests move by hand. Raw SQL plants missing or odd data
 * and inspects what was stored, while the repository's getters and setters do the work under test.
 * readAll gathers the getters' results and expectDefaults compares them, both before any write and
 * after a rollback. writeAndReadBack is the body that runs inside a caller's transaction. The last
 * test covers the preference value types alone and needs no database.
 */
#include "settings_test_db.h"

#include "core/error.h"
#include "settings/infrastructure/sqlite_app_preferences_repository.h"
#include "shared/domain/argument_value_error.h"
#include "shared/domain/format_exception.h"
#include "shared/logging/scoped_log_capture.h"

#include <QTimeZone>

#include <functional>

using namespace tallyra;
using tallyra::test::runTask;

namespace {

class AppPreferencesRepositoryTest : public ::testing::Test {
protected:
    // Must stay declared before repo: members are built in order, and repo takes its clock from
    // here. Sharing that clock lets a test predict the updated_at stamp.
    test::SettingsTestDb t;
    SqliteAppPreferencesRepository repo{t.clock};

    // COUNT(*) gives one integer row even for an empty table, so scalar() has a value and std::get
    // finds a qint64.
    qint64 rowCount() { return std::get<qint64>(t.query(QStringLiteral("SELECT COUNT(*) FROM app_preferences")).scalar()); }
    // Reads the raw stored value, past the repository's own mapping. The name is spliced into the
    // SQL because a column name cannot be a bound parameter, so pass fixed column names. Without
    // row 1 the result is a default-built SqlValue.
    db::SqlValue column(const QString& name)
    {
        const db::QueryResult result = t.query(QStringLiteral("SELECT %1 FROM app_preferences WHERE id = 1").arg(name));
        return result.isEmpty() ? db::SqlValue{} : result.scalar();
    }
};

// Every getter against the defaults: `fresh` is a new file, `missing` a file whose row 1 was deleted.
struct Defaults {
    UiSize uiSize;
    ThemeModeChoice themeMode;
    Palette palette;
    int autoLock;
    // readAll fills these by position. The eight flags share one type, so swapping two here
    // without swapping them there still compiles and checks the wrong default.
    bool subcategorias, clientGroups, bannerSeen, railCollapsed, ctaCte, pagos, devengamientos, arca;
    AutoBackupConfig autoBackup;
};

// Runs each getter to completion before the next one starts, since a braced list is evaluated left
// to right. The order must match the fields of Defaults.
Defaults readAll(SqliteAppPreferencesRepository& repo, db::Executor& db)
{
    return Defaults{runTask(repo.getUiSize(db)),
                    runTask(repo.getThemeMode(db)),
                    runTask(repo.getPalette(db)),
                    runTask(repo.getVaultAutoLockSeconds(db)),
                    runTask(repo.getEnableSubcategorias(db)),
                    runTask(repo.getEnableClientGroups(db)),
                    runTask(repo.getDocumentsModuleSeenV1(db)),
                    runTask(repo.getNavSidebarCollapsed(db)),
                    runTask(repo.getShowRevertedDeletedCtaCte(db)),
                    runTask(repo.getShowRevertedDeletedPagos(db)),
                    runTask(repo.getShowRevertedDeletedDevengamientos(db)),
                    runTask(repo.getArcaProductionEnabled(db)),
                    runTask(repo.readAutoBackupConfig(db))};
}

// Writes a typed column, a per-tab switch and the production switch through `tx` and reads them
// back there; then fails when told to, so the caller's transaction rolls back.
QCoro::Task<bool> writeAndReadBack(SqliteAppPreferencesRepository* repo, db::Executor& tx, bool fail)
{
    // A QCoro task starts running when it is called, so each one is awaited before the next is
    // created. That keeps the writes and reads on tx strictly one after another.
    auto writePalette = repo->setPalette(tx, Palette::cool);
    co_await std::move(writePalette);
    auto writePagos = repo->setShowRevertedDeletedPagos(tx, true);
    co_await std::move(writePagos);
    auto writeArca = repo->setArcaProductionEnabled(tx, true);
    co_await std::move(writeArca);
    auto readPalette = repo->getPalette(tx);
    const Palette palette = co_await std::move(readPalette);
    auto readPagos = repo->getShowRevertedDeletedPagos(tx);
    const bool pagosOn = co_await std::move(readPagos);
    auto readArca = repo->getArcaProductionEnabled(tx);
    const bool arcaOn = co_await std::move(readArca);
    // Thrown after the three writes have finished, so the rollback has real changes to undo. The
    // values read back are then discarded, and the caller looks at the exception instead.
    if (fail)
        throw StateError(QStringLiteral("refused after the writes"));
    co_return palette == Palette::cool&& pagosOn&& arcaOn;
}

// Uses EXPECT rather than ASSERT so that one wrong default does not hide the others. Subcategorias
// is the one flag that defaults to on.
void expectDefaults(const Defaults& d)
{
    EXPECT_EQ(d.uiSize, UiSize::medium);
    EXPECT_EQ(d.themeMode, ThemeModeChoice::system);
    EXPECT_EQ(d.palette, Palette::warm);
    EXPECT_EQ(d.autoLock, 600);
    EXPECT_TRUE(d.subcategorias);
    EXPECT_FALSE(d.clientGroups);
    EXPECT_FALSE(d.bannerSeen);
    EXPECT_FALSE(d.railCollapsed);
    EXPECT_FALSE(d.ctaCte);
    EXPECT_FALSE(d.pagos);
    EXPECT_FALSE(d.devengamientos);
    EXPECT_FALSE(d.arca);
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(d.autoBackup, (AutoBackupConfig{std::nullopt, BackupRetention(14)}));
}

} // namespace

TEST_F(AppPreferencesRepositoryTest, FreshFileAndMissingRowBothReadTheDefaults)
{
    {
        SCOPED_TRACE("fresh file");
        expectDefaults(readAll(repo, t.db));
    }
    t.exec(QStringLiteral("DELETE FROM app_preferences"));
    {
        SCOPED_TRACE("row 1 missing");
        expectDefaults(readAll(repo, t.db));
    }
    // Reading the defaults must not insert row 1 as a side effect.
    EXPECT_EQ(rowCount(), 0);
}

// Every setter must recreate a missing row 1 rather than report a save that changed nothing,
// and leave the other columns at their defaults.
TEST_F(AppPreferencesRepositoryTest, EverySetterRecreatesAMissingRowAndReadsBack)
{
    struct Case {
        const char* name;
        // Wrapped in a function because the task would start as soon as it was created. The loop
        // can then delete the row first and call this afterwards.
        std::function<QCoro::Task<void>()> write;
        std::function<bool()> readsBack;
    };
    auto& r = repo;
    // Each case writes a value that differs from the column's default, such as 120 against 600 or
    // false for subcategorias. A case that wrote the default would leave nothing differing and
    // fail the count at the end of the loop.
    const std::vector<Case> cases = {
        {"ui size", [&] { return r.setUiSize(t.db, UiSize::large); },
         [&] { return runTask(r.getUiSize(t.db)) == UiSize::large; }},
        {"theme", [&] { return r.setThemeMode(t.db, ThemeModeChoice::dark); },
         [&] { return runTask(r.getThemeMode(t.db)) == ThemeModeChoice::dark; }},
        {"palette", [&] { return r.setPalette(t.db, Palette::cool); },
         [&] { return runTask(r.getPalette(t.db)) == Palette::cool; }},
        {"auto-lock", [&] { return r.setVaultAutoLockSeconds(t.db, 120); },
         [&] { return runTask(r.getVaultAutoLockSeconds(t.db)) == 120; }},
        {"subcategorias", [&] { return r.setEnableSubcategorias(t.db, false); },
         [&] { return !runTask(r.getEnableSubcategorias(t.db)); }},
        {"client groups", [&] { return r.setEnableClientGroups(t.db, true); },
         [&] { return runTask(r.getEnableClientGroups(t.db)); }},
        {"banner", [&] { return r.setDocumentsModuleSeenV1(t.db, true); },
         [&] { return runTask(r.getDocumentsModuleSeenV1(t.db)); }},
        {"retention", [&] { return r.setAutoBackupRetention(t.db, BackupRetention(30)); },
         [&] { return runTask(r.readAutoBackupConfig(t.db)).retention == BackupRetention(30); }},
        {"rail", [&] { return r.setNavSidebarCollapsed(t.db, true); },
         [&] { return runTask(r.getNavSidebarCollapsed(t.db)); }},
        {"cta cte", [&] { return r.setShowRevertedDeletedCtaCte(t.db, true); },
         [&] { return runTask(r.getShowRevertedDeletedCtaCte(t.db)); }},
        {"pagos", [&] { return r.setShowRevertedDeletedPagos(t.db, true); },
         [&] { return runTask(r.getShowRevertedDeletedPagos(t.db)); }},
        {"devengamientos", [&] { return r.setShowRevertedDeletedDevengamientos(t.db, true); },
         [&] { return runTask(r.getShowRevertedDeletedDevengamientos(t.db)); }},
        {"arca", [&] { return r.setArcaProductionEnabled(t.db, true); },
         [&] { return runTask(r.getArcaProductionEnabled(t.db)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Also clears what the previous case wrote, so the cases do not depend on their order.
        t.exec(QStringLiteral("DELETE FROM app_preferences"));
        runTask(c.write());
        EXPECT_EQ(rowCount(), 1);
        EXPECT_TRUE(c.readsBack());
        // The written column changed; everything else is at its default.
        const db::QueryResult row = t.query(QStringLiteral(
            "SELECT ui_size, theme_mode, palette, vault_auto_lock_seconds, enable_subcategorias, "
            "enable_client_groups, documents_module_seen_v1, auto_backup_retention, nav_sidebar_collapsed, "
            "show_reverted_deleted_cta_cte, show_reverted_deleted_pagos, show_reverted_deleted_devengamientos, "
            "enable_arca_production, show_reverted_deleted FROM app_preferences WHERE id = 1"));
        // Listed in the order of the SELECT above, and a new column must be added to both. Flags
        // are spelled as qint64 because the comparison covers the stored type as well as the
        // value. The last column, show_reverted_deleted, has no case of its own and must stay 0.
        const std::vector<db::SqlValue> defaults = {
            QStringLiteral("medium"), QStringLiteral("system"), QStringLiteral("warm"), qint64(600), qint64(1),
            qint64(0), qint64(0), qint64(14), qint64(0), qint64(0), qint64(0), qint64(0), qint64(0), qint64(0)};
        int differing = 0;
        for (std::size_t i = 0; i < defaults.size(); ++i)
            differing += row.rows[0][i] != defaults[i] ? 1 : 0;
        // For the "ui size" case only index 0 differs, large against medium, which gives 1. A
        // result of 2 would mean the setter also disturbed another column, and readsBack has
        // already shown that the intended one changed.
        EXPECT_EQ(differing, 1);
    }
}

// Five writes go to five columns of one row, and all are read only afterwards. A setter that
// rewrote the whole row with defaults would lose the values saved before it.
TEST_F(AppPreferencesRepositoryTest, WritesKeepTheOtherColumnsOfAnExistingRow)
{
    runTask(repo.setPalette(t.db, Palette::cool));
    runTask(repo.setShowRevertedDeletedPagos(t.db, true));
    runTask(repo.setThemeMode(t.db, ThemeModeChoice::light));
    runTask(repo.setNavSidebarCollapsed(t.db, true));
    runTask(repo.setUiSize(t.db, UiSize::small));

    EXPECT_EQ(runTask(repo.getPalette(t.db)), Palette::cool);
    EXPECT_TRUE(runTask(repo.getShowRevertedDeletedPagos(t.db)));
    EXPECT_EQ(runTask(repo.getThemeMode(t.db)), ThemeModeChoice::light);
    EXPECT_TRUE(runTask(repo.getNavSidebarCollapsed(t.db)));
    EXPECT_EQ(runTask(repo.getUiSize(t.db)), UiSize::small);
    // The sibling switch was never written, so this shows that the per-tab switches do not share a
    // column.
    EXPECT_FALSE(runTask(repo.getShowRevertedDeletedCtaCte(t.db)));
    // Also covers turning a stored flag off again, not just on.
    runTask(repo.setNavSidebarCollapsed(t.db, false));
    EXPECT_FALSE(runTask(repo.getNavSidebarCollapsed(t.db)));
}

// Through a caller's transaction the writes are seen inside it and commit or roll back with it.
TEST_F(AppPreferencesRepositoryTest, WritesJoinTheCallersTransaction)
{
    SqliteAppPreferencesRepository* store = &repo;
    // The delete runs outside the transaction, so both rounds start from an empty table and a
    // rollback returns to zero rows, not to the earlier row.
    for (const bool fail : {true, false}) {
        SCOPED_TRACE(fail ? "rolled back" : "committed");
        t.exec(QStringLiteral("DELETE FROM app_preferences"));
        // A plain lambda that hands its captures to the coroutine as arguments. The pointer and
        // the flag are copied into the coroutine's own frame, so it does not rely on the lambda
        // staying alive.
        auto body = [store, fail](db::Executor& tx) { return writeAndReadBack(store, tx, fail); };
        if (fail) {
            EXPECT_THROW(runTask(db::inTransaction(t.db, body)), StateError);
            // The row that setPalette recreated inside the transaction has to vanish with it, not
            // merely lose its values.
            EXPECT_EQ(rowCount(), 0);
            expectDefaults(readAll(repo, t.db));
        } else {
            EXPECT_TRUE(runTask(db::inTransaction(t.db, body)));
            EXPECT_EQ(runTask(repo.getPalette(t.db)), Palette::cool);
            EXPECT_TRUE(runTask(repo.getShowRevertedDeletedPagos(t.db)));
            EXPECT_TRUE(runTask(repo.getArcaProductionEnabled(t.db)));
        }
    }
}

TEST_F(AppPreferencesRepositoryTest, UpdatedAtIsStampedInWholeSecondsByTypedWritesAndTheProductionSwitchOnly)
{
    // Plants a recognisable stamp, so an unwanted update shows up as anything other than 5.
    t.exec(QStringLiteral("UPDATE app_preferences SET updated_at = 5"));
    runTask(repo.setShowRevertedDeletedCtaCte(t.db, true));
    runTask(repo.setNavSidebarCollapsed(t.db, true));
    // The per-tab switch and the rail are saved without touching the stamp.
    EXPECT_EQ(column(QStringLiteral("updated_at")), db::SqlValue(qint64(5)));

    runTask(repo.setArcaProductionEnabled(t.db, true));
    // Read after the write, which works because the test clock moves only when told to.
    const qint64 first = t.clock->nowUtc().toSecsSinceEpoch();
    EXPECT_EQ(column(QStringLiteral("updated_at")), db::SqlValue(first));
    EXPECT_EQ(runTask(repo.getUiSize(t.db)), UiSize::medium); // typed reads still map the row

    // Moves the clock so that the typed write has to produce a new stamp, first + 90, instead of
    // passing on the one left by the production switch.
    t.clock->advanceSeconds(90);
    runTask(repo.setEnableClientGroups(t.db, true));
    EXPECT_EQ(column(QStringLiteral("updated_at")), db::SqlValue(first + 90));
}

TEST_F(AppPreferencesRepositoryTest, LastAutoBackupRoundTripsToTheMillisecondAlsoBefore1970)
{
    // The 987 ms would be lost if the value were cut to seconds. The second instant is 1.5 seconds
    // before the epoch, so it is stored as the negative number -1500.
    for (const QDateTime& instant : {QDateTime(QDate(2026, 2, 28), QTime(23, 59, 59, 987), Qt::UTC),
                                     QDateTime::fromMSecsSinceEpoch(-1500, Qt::UTC)}) {
        SCOPED_TRACE(instant.toString(Qt::ISODateWithMs).toStdString());
        // Passed in at UTC+1, where the first instant already reads 00:59:59.987 on 1 March. The
        // stored number must follow the instant, not the local date and time.
        runTask(repo.setLastAutoBackupAt(t.db, instant.toTimeZone(QTimeZone(3600))));
        // This column holds milliseconds, unlike updated_at, which holds seconds.
        EXPECT_EQ(column(QStringLiteral("last_auto_backup_at")), db::SqlValue(instant.toMSecsSinceEpoch()));
        const AutoBackupConfig config = runTask(repo.readAutoBackupConfig(t.db));
        ASSERT_TRUE(config.lastAutoBackupAt.has_value());
        EXPECT_EQ(*config.lastAutoBackupAt, instant);
        // Comparing two QDateTime values compares the instants, so the UTC result needs a check of
        // its own.
        EXPECT_EQ(config.lastAutoBackupAt->timeSpec(), Qt::UTC);
    }
}

TEST_F(AppPreferencesRepositoryTest, RetentionOutsideTheRangeReadsAsFourteenWithAWarning)
{
    // One below and one above the accepted range of 3 to 90. Raw SQL is needed to store them
    // because BackupRetention refuses to hold such a number.
    for (const qint64 stored : {qint64(2), qint64(91)}) {
        SCOPED_TRACE(stored);
        t.exec(QStringLiteral("UPDATE app_preferences SET auto_backup_retention = ?"), {stored});
        // Created after the update and anew for each value, so it holds the records of one read.
        ScopedLogCapture capture;
        EXPECT_EQ(runTask(repo.readAutoBackupConfig(t.db)).retention, BackupRetention(14));
        const QList<LogRecord> records = capture.recordsOf(QStringLiteral("tallyra.settings.app_preferences_repo"));
        // Stops the test here if the count is wrong, because the lines below index the first
        // record.
        ASSERT_EQ(records.size(), 1);
        EXPECT_EQ(records[0].level, LogLevel::warning);
        EXPECT_EQ(records[0].message, QStringLiteral("failed to read app_preferences row (auto_backup_retention=%1 "
                                                     "out of range; falling back to 14)")
                                          .arg(stored));
        EXPECT_TRUE(records[0].hasError());
    }
}

TEST_F(AppPreferencesRepositoryTest, PlainColumnsHoldingOddValues)
{
    // Text in a per-tab switch is a fault the caller sees; the production switch reads it as off.
    t.exec(QStringLiteral("UPDATE app_preferences SET show_reverted_deleted_pagos = 'yes', "
                          "enable_arca_production = 'yes', show_reverted_deleted_cta_cte = 7"));
    EXPECT_THROW(runTask(repo.getShowRevertedDeletedPagos(t.db)), PreferenceValueTypeError);
    EXPECT_FALSE(runTask(repo.getArcaProductionEnabled(t.db)));
    // A number other than 0 or 1 still counts as on; here 7 does.
    EXPECT_TRUE(runTask(repo.getShowRevertedDeletedCtaCte(t.db)));

    // A file without the rail's column still opens with the rail expanded.
    t.exec(QStringLiteral("ALTER TABLE app_preferences DROP COLUMN nav_sidebar_collapsed"));
    // Only the read tolerates the missing column. Saving to it must raise the database error, so
    // the user's choice is not dropped silently.
    EXPECT_FALSE(runTask(repo.getNavSidebarCollapsed(t.db)));
    EXPECT_THROW(runTask(repo.setNavSidebarCollapsed(t.db, true)), db::SqliteException);
}

// Sets strict parsing against lenient parsing. uiSizeFromCode and themeModeFromCode throw on an
// unknown code, while themeModeFromCodeOrSystem and paletteFromStoredCode fall back to system and
// warm.
TEST(PreferenceDomainTypes, CodesAndRetention)
{
    EXPECT_EQ(uiSizeFromCode(u"large"), UiSize::large);
    try {
        uiSizeFromCode(u"huge");
        ADD_FAILURE() << "no error";
    } catch (const ArgumentValueError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("unknown UiSize"));
        EXPECT_EQ(e.argumentName(), QStringLiteral("code"));
        EXPECT_EQ(e.invalidValue(), QStringLiteral("huge"));
    }
    EXPECT_EQ(themeModeFromCode(u"dark"), ThemeModeChoice::dark);
    // Codes are case-sensitive: "dark" is accepted and "Dark" is not.
    EXPECT_THROW(themeModeFromCode(u"Dark"), FormatException);
    try {
        themeModeFromCode(u"blue");
    } catch (const FormatException& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Invalid theme mode: blue"));
    }
    EXPECT_EQ(themeModeFromCodeOrSystem(u"blue"), ThemeModeChoice::system);
    EXPECT_EQ(paletteFromStoredCode(u"cool"), Palette::cool);
    EXPECT_EQ(paletteFromStoredCode(u"neon"), Palette::warm);

    // Covers empty text, the numbers just outside the range, a word, a fraction and a negative
    // number. Each yields no value instead of an exception.
    for (const char* text : {"", "2", "91", "abc", "3.5", "-5"})
        EXPECT_FALSE(BackupRetention::tryParse(QString::fromLatin1(text)).has_value()) << text;
    // Both ends of the range, 3 and 90, are themselves valid.
    for (const int value : {3, 14, 90})
        EXPECT_EQ(BackupRetention::tryParse(QString::number(value)), BackupRetention(value));
    try {
        BackupRetention(2);
        ADD_FAILURE() << "no error";
    } catch (const BackupRetentionOutOfRange& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Retention must be between 3 and 90 (got: 2)"));
        EXPECT_EQ(e.typeName(), QStringLiteral("BackupRetentionOutOfRange"));
    }
    EXPECT_EQ(BackupRetention(30).toString(), QStringLiteral("BackupRetention(30)"));
    EXPECT_EQ((AutoBackupConfig{std::nullopt, BackupRetention()}).toString(),
              QStringLiteral("AutoBackupConfig(lastAutoBackupAt: null, retention: BackupRetention(14))"));
}
