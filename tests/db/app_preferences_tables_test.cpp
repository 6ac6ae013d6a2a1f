/*
 * Checks the single-row app_preferences table: its typed columns and defaults, the values SQLite
 * refuses, and typed access once further columns have been added. Typed operations go through
 * file.db(), while raw statements go through file.sql() to reach what the companion cannot
 * express. Most tests depend on the row with id 1, the only id the table accepts, which either
 * row1() or a raw INSERT supplies.
 */
#include "single_table_file.h"
#include "settings/schema/app_preferences_table.h"

#include <QDateTime>

using namespace tallyra;
using namespace tallyra::test::table_file;
using tallyra::test::runTask;

namespace {

// insert() takes no arguments because no column is required. The id is set explicitly so that an
// upsert has a key on which to find the existing row.
AppPreferencesCompanion row1()
{
    AppPreferencesCompanion values = AppPreferencesCompanion::insert();
    values.id = qint64(1);
    return values;
}

const char* const kPlainColumns[] = {"show_reverted_deleted_cta_cte", "show_reverted_deleted_devengamientos",
                                     "show_reverted_deleted_pagos", "enable_arca_production",
                                     "nav_sidebar_collapsed"};

} // namespace

TEST(AppPreferencesTables, DeclaresOnlyTheTwelveTypedColumnsWithTheIdAsTableKey)
{
    TableFile file(appPreferencesTable());
    // Defaults are compared as SQL text, which is why those of text columns carry their own single
    // quotes and the numeric ones do not.
    file.expectColumns(QStringLiteral("app_preferences"),
                       {
                           {"id", "INTEGER", true, std::nullopt, true},
                           {"ui_size", "TEXT", true, QStringLiteral("'medium'"), false},
                           {"last_auto_backup_at", "INTEGER", false, std::nullopt, false},
                           {"auto_backup_retention", "INTEGER", true, QStringLiteral("14"), false},
                           {"theme_mode", "TEXT", true, QStringLiteral("'system'"), false},
                           {"vault_auto_lock_seconds", "INTEGER", true, QStringLiteral("600"), false},
                           {"documents_module_seen_v1", "INTEGER", true, QStringLiteral("0"), false},
                           {"show_reverted_deleted", "INTEGER", true, QStringLiteral("0"), false},
                           {"enable_client_groups", "INTEGER", true, QStringLiteral("0"), false},
                           {"enable_subcategorias", "INTEGER", true, QStringLiteral("1"), false},
                           {"palette", "TEXT", true, QStringLiteral("'warm'"), false},
                           {"updated_at", "INTEGER", true, kNow, false},
                       });
    // A companion with nothing set is a valid insert: the columns have a default, allow null, or,
    // in the case of id, are an integer key that SQLite can fill.
    EXPECT_TRUE(appPreferencesTable().faults(appPreferencesTable().slotsOf(AppPreferencesCompanion::insert()), true)
                    .isEmpty());
}

TEST(AppPreferencesTables, TheChecksRefuseOtherRowsCodesAndSwitchValues)
{
    TableFile file(appPreferencesTable());
    struct Case {
        const char* column;
        db::SqlValue value;
        bool accepted;
    };
    // Refused values sit beside accepted ones for the same column, so a constraint that is too
    // strict fails as surely as one that is too loose. The empty SqlValue is a null: writing null
    // explicitly does not bring in the default, so NOT NULL refuses it.
    const std::vector<Case> cases = {
        {"id", qint64(2), false},
        {"ui_size", QStringLiteral("huge"), false},
        {"ui_size", QStringLiteral("small"), true},
        {"ui_size", QStringLiteral("large"), true},
        {"theme_mode", QStringLiteral("blue"), false},
        {"theme_mode", QStringLiteral("dark"), true},
        {"theme_mode", QStringLiteral("light"), true},
        {"palette", QStringLiteral("neon"), false},
        {"palette", QStringLiteral("cool"), true},
        {"ui_size", db::SqlValue{}, false},
        {"documents_module_seen_v1", qint64(2), false},
        {"show_reverted_deleted", qint64(-1), false},
        {"enable_client_groups", qint64(2), false},
        {"enable_subcategorias", qint64(2), false},
        {"enable_subcategorias", qint64(0), true},
    };
    for (const Case& c : cases) {
        // Adds the column name to any failure in this round; without it the loop would not tell
        // which case failed.
        SCOPED_TRACE(c.column);
        // An accepted case leaves row 1 behind. Without this delete the next insert would hit the
        // duplicate key, so accepted cases would fail and refused ones would pass for the wrong
        // reason.
        file.sql().execute(QStringLiteral("DELETE FROM app_preferences"));
        // The id case needs its own statement, since the general form would list id twice. The
        // column name is spliced into the text because an SQL parameter can stand for a value but
        // not for an identifier; the value itself is bound.
        const QString sql = QLatin1String(c.column) == QLatin1String("id")
            ? QStringLiteral("INSERT INTO app_preferences (id) VALUES (?)")
            : QStringLiteral("INSERT INTO app_preferences (id, %1) VALUES (1, ?)").arg(QLatin1String(c.column));
        if (c.accepted)
            EXPECT_NO_THROW(file.sql().execute(sql, {c.value}));
        else
            EXPECT_THROW(file.sql().execute(sql, {c.value}), db::SqliteException);
    }
}

TEST(AppPreferencesTables, RowOneInsertedAloneReadsTheDocumentedDefaults)
{
    TableFile file(appPreferencesTable());
    // The save time comes from the column default during the insert, so it is checked against a
    // range instead of a fixed value.
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    runTask(db::insertRow(file.db(), appPreferencesTable(), row1()));
    const qint64 after = QDateTime::currentSecsSinceEpoch();

    const std::vector<AppPreferencesRow> rows = runTask(db::selectAll(file.db(), appPreferencesTable()));
    ASSERT_EQ(rows.size(), 1u);
    // updatedAt is copied from the row just read, which lets the other eleven fields be compared
    // in one step. That field therefore proves nothing here and is checked by the two bounds
    // below.
    const AppPreferencesRow expected{1,
                                     QStringLiteral("medium"),
                                     std::nullopt,
                                     14,
                                     QStringLiteral("system"),
                                     600,
                                     false,
                                     false,
                                     false,
                                     true,
                                     QStringLiteral("warm"),
                                     rows[0].updatedAt};
    EXPECT_EQ(rows[0], expected);
    EXPECT_GE(rows[0].updatedAt.toSecsSinceEpoch(), before);
    EXPECT_LE(rows[0].updatedAt.toSecsSinceEpoch(), after);
}

// The upgrade steps append five plain columns after the declared ones; typed reads and writes
// must neither need nor disturb them.
TEST(AppPreferencesTables, TypedReadsAndWritesIgnoreThePlainColumnsAppendedByUpgrades)
{
    const auto& table = appPreferencesTable();
    TableFile file(table);
    runTask(db::insertRow(file.db(), table, row1()));
    // The row already exists when the columns are added. SQLite allows a new NOT NULL column only
    // with a non-null default, and the existing row then reads 0 in each of them.
    for (const char* column : kPlainColumns)
        file.sql().execute(QStringLiteral("ALTER TABLE app_preferences ADD COLUMN %1 INTEGER NOT NULL DEFAULT 0")
                               .arg(QLatin1String(column)));
    // Two columns are moved away from their default 0. If the typed write deleted and reinserted
    // the row, they would fall back to 0 and the last check would notice.
    file.sql().execute(QStringLiteral("UPDATE app_preferences SET nav_sidebar_collapsed = 1, "
                                      "show_reverted_deleted_pagos = 1 WHERE id = 1"));

    // A typed write of one preference: id, the changed field and the save time.
    AppPreferencesCompanion change = row1();
    change.palette = QStringLiteral("cool");
    change.lastAutoBackupAt = std::optional<qint64>(1772359200123);
    // The column keeps whole seconds, so the chosen time has no fraction that could be lost on the
    // way back.
    change.updatedAt = QDateTime::fromSecsSinceEpoch(1772359200, Qt::UTC);
    // Row 1 exists, so the conflict on id turns the insert into an update of that row, and the
    // count below stays at one.
    runTask(db::upsertRow(file.db(), table, change, {QStringLiteral("id")}));

    const std::vector<AppPreferencesRow> rows = runTask(db::selectAll(file.db(), table));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].palette, QStringLiteral("cool"));
    EXPECT_EQ(rows[0].lastAutoBackupAt, std::optional<qint64>(1772359200123)); // milliseconds, as given
    EXPECT_EQ(rows[0].updatedAt, QDateTime::fromSecsSinceEpoch(1772359200, Qt::UTC));
    // uiSize and enableSubcategorias were absent from the change and must still hold the values
    // they got at the first insert.
    EXPECT_EQ(rows[0].uiSize, QStringLiteral("medium"));
    EXPECT_TRUE(rows[0].enableSubcategorias);

    // The typed table does not declare these columns, so only a raw query can read them.
    const db::QueryResult plain = file.sql().query(
        QStringLiteral("SELECT show_reverted_deleted_cta_cte, show_reverted_deleted_devengamientos, "
                       "show_reverted_deleted_pagos, enable_arca_production, nav_sidebar_collapsed "
                       "FROM app_preferences WHERE id = 1"));
    ASSERT_EQ(plain.size(), 1u);
    // Values follow the order of the SELECT: the third is show_reverted_deleted_pagos and the
    // fifth nav_sidebar_collapsed, the two set to 1 above.
    const std::vector<db::SqlValue> expectedPlain = {qint64(0), qint64(0), qint64(1), qint64(0), qint64(1)};
    EXPECT_EQ(plain.rows[0], expectedPlain);
}
